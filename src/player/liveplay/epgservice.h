#pragma once

#include "core/epg/epgguidebean.h"
#include "core/settings/settingbeans.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>

class EpgGuideStream;
class HttpClientFactory;
class SettingService;

// Programme guides for live TV, from the XMLTV sources under "epg_apis". Guides load lazily on
// the first lookup after start or after the sources change; every source is fetched at once and
// read as it downloads, off the UI thread (no body is held whole). Guides are kept in the order
// their loads finished.
class EpgService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
public:
    struct Deps
    {
        SettingService *settings = nullptr;
        HttpClientFactory *http = nullptr;
        // Guide bodies beyond this are refused.
        qint64 maxGuideBytes = 256LL * 1024 * 1024;
        // Inactivity limit of a guide download; the client's own when unset.
        std::optional<int> timeoutMs;
        // Called on the parsing thread once a guide's whole body is in, before its parse reads to
        // the end (tests watch where parses run). A body refused on the way never gets here.
        std::function<void()> onParse;
        // Called on the parsing thread when such a parse ends, with its error (empty when it
        // succeeded).
        std::function<void(const QString &error)> onParsed;
    };

    // Without services: no sources and no downloads.
    explicit EpgService(QObject *parent = nullptr);
    explicit EpgService(Deps deps, QObject *parent = nullptr);
    ~EpgService() override;

    bool loading() const { return m_loading; }
    const QList<EpgApiBean> &sources() const { return m_sources; }
    const QList<EpgGuideBean> &guides() const { return m_guides; }

    // Drops every source and guide and reads the sources again. Guides of a load still running
    // are dropped when they arrive.
    QCoro::Task<> reloadApis();
    // The first channel, guides in load order and channels in file order, whose display name or
    // else id equals `name` exactly. With no guide loaded it starts a load (unless one runs) and
    // answers nothing.
    std::optional<EpgChannelBean> findChannel(const QString &name);
    // Fetches every source at once; completes when each has been tried.
    QCoro::Task<> loadAllEpg();
    // Downloads one source (status 200 only), parses it on a worker as it arrives and appends
    // its guide.
    QCoro::Task<> fetchGuide(EpgApiBean source);

Q_SIGNALS:
    void loadingChanged();
    void guidesChanged();

private:
    struct ChannelRef
    {
        qsizetype guide = 0;
        qsizetype channel = 0;
    };
    void setLoading(bool loading);
    void appendGuide(EpgGuideBean guide);

    Deps m_deps;
    QList<EpgApiBean> m_sources;
    QList<EpgGuideBean> m_guides;
    // Display names and ids to the first channel carrying them, in lookup order.
    QHash<QString, ChannelRef> m_index;
    bool m_loading = false;
    // Bumped by every reload; a fetch started under an older value adds nothing.
    quint64 m_generation = 0;
    // The guides being read; stopped at destruction, so that a parse still running ends at its next
    // element instead of being waited for.
    QSet<EpgGuideStream *> m_streams;
    QThreadPool m_parsers;
};
