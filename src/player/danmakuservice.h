#pragma once

#include "core/util/pagestatebean.h"

#include <QObject>

// Danmaku search and comments for the video player.
class DanmakuService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const PageStateBean &state() const { return m_state; }
    int matchCount() const { return m_matchCount; }
    int commentCount() const { return m_commentCount; }

private:
    PageStateBean m_state; // LOADING
    int m_matchCount = 0;
    int m_commentCount = 0;
};
