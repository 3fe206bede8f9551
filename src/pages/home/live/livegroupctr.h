#pragma once

#include "core/util/pagestatebean.h"
#include "library/records/librarybean.h"
#include "library/records/livelistbean.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class DriverManager;

// The channels of one group of one live library, shown as the group's page of the live tab.
// Registered under tagOf(library id, group position) while that page exists.
class LiveGroupCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the live tab")
    Q_PROPERTY(PageStateBean state READ state NOTIFY stateChanged)
    // The refresh list's loading-more flag: the whole group is one page, so it stays false.
    Q_PROPERTY(bool loading READ loading CONSTANT)
    Q_PROPERTY(QVariantList channels READ channels NOTIFY channelsChanged)
    Q_PROPERTY(int groupIndex READ groupIndex CONSTANT)
    Q_PROPERTY(QString tag READ tag CONSTANT)
public:
    struct Deps
    {
        DriverManager *drivers = nullptr;
        // Shows a translated message as a toast.
        std::function<void(const QString &message)> toast;
        // Opens the live player on (group, channel) of the list; answers whether the page opened.
        std::function<bool(int groupIndex, int channelIndex, const LiveListBean &list)> openLivePlayer;
    };

    LiveGroupCtr(Deps deps, LibraryBean library, int groupIndex, QObject *parent = nullptr);

    // "live=<library id>&group=<group position>".
    static QString tagOf(qint64 libraryId, int groupIndex);

    // Run by the registry when registered.
    void onStart() { onInit(); }
    // The first load of the channels.
    void onInit();
    // Reads the group from the driver's channel list (kept since the tab's load; nothing is
    // downloaded): MAIN with channels, EMPTY without, ERROR when the group is not there.
    Q_INVOKABLE void loadChannels();
    // Opens the live player on channel `channelIndex` of this group, with the whole list. When the
    // list cannot be had the failure shows as a toast and nothing opens.
    Q_INVOKABLE void openChannel(int channelIndex);

    PageStateBean state() const { return m_state; }
    bool loading() const { return false; }
    QVariantList channels() const;
    const QList<LiveChannelBean> &channelList() const { return m_channels; }
    int groupIndex() const { return m_groupIndex; }
    const LibraryBean &library() const { return m_library; }
    QString tag() const { return tagOf(m_library.idValue(), m_groupIndex); }

Q_SIGNALS:
    void stateChanged();
    void channelsChanged();
    // loadChannels ended.
    void channelsLoaded();
    // openChannel ended; `opened` tells whether the player page opened.
    void channelOpened(bool opened);

private:
    void setState(PageStateBean state);

    Deps m_deps;
    LibraryBean m_library;
    int m_groupIndex = 0;
    PageStateBean m_state = PageStateBean::loading();
    QList<LiveChannelBean> m_channels;
};
