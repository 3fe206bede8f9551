#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>

#include <atomic>
#include <memory>
#include <optional>

// One programme of a guide; times are whole seconds since 1970-01-01 00:00 UTC.
struct EpgProgrammeBean
{
    Q_GADGET
    Q_PROPERTY(qint64 start MEMBER start)
    Q_PROPERTY(qint64 stop MEMBER stop)
    Q_PROPERTY(QString title MEMBER title)
public:
    qint64 start = 0;
    qint64 stop = 0;
    QString title; // empty when the programme has none
    bool operator==(const EpgProgrammeBean &) const = default;
};

// The programme is on air at `now` (seconds since the epoch): start <= now <= stop.
inline bool isCurrentProgramme(const EpgProgrammeBean &programme, qint64 now)
{
    return programme.start <= now && now <= programme.stop;
}

// One channel of a loaded guide with its programmes, sorted by start.
struct EpgChannelBean
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString displayName MEMBER displayName)
    Q_PROPERTY(QList<EpgProgrammeBean> programmes MEMBER programmes)
public:
    QString id;
    QString displayName; // the first display-name; empty when absent
    QList<EpgProgrammeBean> programmes;
    bool operator==(const EpgChannelBean &) const = default;
};

// How far one parse of a guide may go, and how its caller stops it.
struct XmltvReadLimits
{
    // Characters of the text a guide keeps (channel ids, display names, titles), all together.
    static constexpr qsizetype kTextChars = 64 * 1024 * 1024;
    // Channels and programmes together.
    static constexpr qsizetype kEntries = 4 * 1024 * 1024;

    qsizetype textChars = kTextChars;
    qsizetype entries = kEntries;
    // Polled as the document is read (from another thread): once set, the parse stops.
    const std::atomic_bool *cancel = nullptr;
};

// A parsed XMLTV guide: its channels in document order.
struct EpgGuideBean
{
    QList<EpgChannelBean> channels;

    // Reads an XMLTV document from its bytes (the encoding its declaration names, UTF-8 by
    // default), as XmltvGuideReader reads it piece by piece. Nothing on a malformed document, a document type
    // declaration with declarations of its own (an internal subset), a guide beyond `limits`, a cancelled parse, or any
    // programme whose start or stop does not read; `error` then says why. A declaration that only names an external
    // DTD, as grabbers write "xmltv.dtd", is read past: that DTD is never loaded. Programmes of a channel id without
    // channel element are dropped; channels sharing an id each get that id's programmes.
    static std::optional<EpgGuideBean> parseXmltv(const QByteArray &bytes, QString *error = nullptr,
                                                  const XmltvReadLimits &limits = {});

    // The characters one entity reference may expand to. No entity is declared in a guide that
    // is read (an internal subset is refused, an external DTD never loaded): a second guard.
    static constexpr int kEntityExpansionLimit = 4096;
    // The error of a parse stopped through XmltvReadLimits::cancel.
    static QString cancelledError();
};

// Reads an XMLTV document as its bytes arrive, building the guide on the way: pieces may be cut
// anywhere (inside a tag, inside a character), and each piece is let go once read. The guide and
// the errors are those of EpgGuideBean::parseXmltv on the whole document. Not thread-safe; it
// may move between threads between calls.
class XmltvGuideReader
{
public:
    explicit XmltvGuideReader(const XmltvReadLimits &limits = {});
    ~XmltvGuideReader();
    XmltvGuideReader(const XmltvGuideReader &) = delete;
    XmltvGuideReader &operator=(const XmltvGuideReader &) = delete;

    // Reads the next piece of the document. False once the document is refused (error() says
    // why); later pieces are then ignored.
    bool add(const QByteArray &piece);
    // The document has ended: its guide, or nothing with `error` set.
    std::optional<EpgGuideBean> finish(QString *error = nullptr);
    // Why the document was refused; empty while it reads.
    QString error() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// "yyyyMMddHHmmss +hhmm" as seconds since the epoch; out-of-range fields roll over (month 0 is
// the December before, 30 February is 1 March). Nothing on a bad form, `error` then holds
// "Invalid datetime format: ", "Invalid datetime part: " or "Invalid timezone offset: " and the text.
std::optional<qint64> parseXmltvTime(QStringView text, QString *error = nullptr);

Q_DECLARE_METATYPE(EpgProgrammeBean)
Q_DECLARE_METATYPE(EpgChannelBean)
