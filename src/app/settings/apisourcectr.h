#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class EpgService;
class SettingService;
class ToastService;

// One entry of a source list page. `userAgent` is used by the CMS-parse list only, `type` by
// the danmaku and EPG lists (1 for an entry made here; 0 cannot be opened on the page).
struct ApiSourceEntry
{
    QString name;
    QString url;
    QString userAgent;
    qint64 type = 1;
    bool operator==(const ApiSourceEntry &) const = default;
};

// The rows of a source list page. Made once by its controller, never replaced.
class ApiSourceListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ApiSourceListModel comes from a source list controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { NameRole = Qt::UserRole + 1, UrlRole, UserAgentRole, OpenableRole };
    Q_ENUM(Role)

    // `typed`: rows of type 0 cannot be opened (danmaku and EPG lists).
    explicit ApiSourceListModel(bool typed, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    const QList<ApiSourceEntry> &entries() const { return m_rows; }
    bool isOpenable(int row) const;
    void setEntries(const QList<ApiSourceEntry> &entries);
    void append(const ApiSourceEntry &entry);
    void replace(int row, const ApiSourceEntry &entry);
    void removeAt(int row);
    // Takes the row out of `from` and puts it at `to` (both valid rows); false when nothing moves.
    bool move(int from, int to);

Q_SIGNALS:
    void countChanged();

private:
    bool m_typed;
    QList<ApiSourceEntry> m_rows;
};

// The shared controller of the three source list pages: loads the page's list once, and stores
// the whole list after every add, change, delete or move. The edit dialog works on a row index
// (-1 for a new entry) and changes nothing until its "sure" passes.
class ApiSourceCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A source list controller is made by its route")
    Q_PROPERTY(ApiSourceListModel *apis READ apis CONSTANT)
    Q_PROPERTY(bool hasUserAgent READ hasUserAgent CONSTANT)
    Q_PROPERTY(bool reorderable READ reorderable CONSTANT)
public:
    enum class Kind { DanMu, Epg, CmsParse };
    struct Deps
    {
        SettingService *settings = nullptr;
        ToastService *toast = nullptr;
        // Re-reads its sources after each change of the EPG list.
        EpgService *epg = nullptr;
    };

    Kind kind() const { return m_kind; }
    ApiSourceListModel *apis() { return &m_apis; }
    const QList<ApiSourceEntry> &entries() const { return m_apis.entries(); }
    bool hasUserAgent() const { return m_kind == Kind::CmsParse; }
    bool reorderable() const { return m_kind == Kind::CmsParse; }

    // Replaces the rows by the stored list.
    Q_INVOKABLE void loadApis();
    // Whether a tap on the row opens the edit dialog.
    Q_INVOKABLE bool canOpen(int index) const;
    // The texts the edit dialog starts from: name, url, userAgent (empty for a new entry).
    Q_INVOKABLE QVariantMap entryAt(int index) const;
    // The translated complaint about a field's text, or an empty text.
    Q_INVOKABLE QString validateName(const QString &text) const;
    Q_INVOKABLE QString validateServiceUrl(const QString &text) const;
    // The dialog's "sure" for the row `index` (-1: a new entry): checks both fields, cleans the
    // address (danmaku and EPG: trailing "/" removed, then trimmed; CMS-parse: trimmed) and the
    // user agent (trimmed), keeps the name as typed, then addOrUpdate. False, changing nothing,
    // when a field fails.
    Q_INVOKABLE bool saveEntry(int index, const QString &name, const QString &url, const QString &userAgent);
    // The dialog's "delete": remove.
    Q_INVOKABLE void removeAt(int index);
    // A dragged or keyboard-moved CMS-parse entry: stored in its new place, no toast.
    Q_INVOKABLE void move(int from, int to);

    // Puts `entry` in place of the first entry with the same url, else appends it; `editedIndex`
    // is the row the entry was opened from (-1: none), which it leaves when another row with its
    // url took it. Stores the list and toasts "add_success".
    void addOrUpdate(const ApiSourceEntry &entry, int editedIndex = -1);
    // Removes the row, stores the list and toasts "delete_success".
    void remove(int index);

    void onStart() { loadApis(); }

protected:
    ApiSourceCtr(Kind kind, Deps deps, QObject *parent);

private:
    void store();
    void toast(const QString &key);

    Kind m_kind;
    Deps m_deps;
    ApiSourceListModel m_apis;
};

// "/danMuApi": danmaku API sources.
class DanMuApiCtr : public ApiSourceCtr
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("DanMuApiCtr is made by its route")
public:
    explicit DanMuApiCtr(Deps deps, QObject *parent = nullptr)
        : ApiSourceCtr(Kind::DanMu, deps, parent)
    {
    }
};

// "/epgApi": programme-guide sources; the guide service re-reads them after every change.
class EpgApiCtr : public ApiSourceCtr
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("EpgApiCtr is made by its route")
public:
    explicit EpgApiCtr(Deps deps, QObject *parent = nullptr)
        : ApiSourceCtr(Kind::Epg, deps, parent)
    {
    }
};

// "/cmsParseApi": CMS-parse services, in the order they are tried.
class CmsParseApiCtr : public ApiSourceCtr
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("CmsParseApiCtr is made by its route")
public:
    explicit CmsParseApiCtr(Deps deps, QObject *parent = nullptr)
        : ApiSourceCtr(Kind::CmsParse, deps, parent)
    {
    }
};
