/*
 * Links the play list sheet to the music player's queue, checking rows and ids before they are
 * used and clearing the queue without making the sheet wait.
 */
#include "music/qml/musicplaylistsheetstate.h"

#include "core/async/background.h"

void MusicPlayListSheetState::setService(MusicPlayerService *service)
{
    if (m_service == service)
        return;
    m_service = service;
    Q_EMIT serviceChanged();
}

int MusicPlayListSheetState::initialRow() const
{
    if (!m_service || !m_service->currentMusic())
        return 0;
    // indexOfId answers -1 for a song that is not in the queue, which becomes row 0.
    return std::max(0, m_service->playListModel().indexOfId(m_service->currentMusic()->idText()));
}

void MusicPlayListSheetState::playRow(int row)
{
    if (!m_service || row < 0 || row >= m_service->playListModel().count())
        return;
    m_service->playMusic(m_service->playListModel().at(row), false);
}

void MusicPlayListSheetState::clearPlayList()
{
    if (!m_service)
        return;
    runInBackground([service = m_service]() -> QCoro::Task<> {
        if (service) {
            auto clearing = service->clearPlayList();
            co_await std::move(clearing);
        }
    });
}
