#include "player/danmaku/danmakutracklayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kDanmakuFreeLane = std::numeric_limits<double>::max();

// Logical pixels per millisecond of a comment `width` wide crossing a view `viewWidth` wide.
double danmakuSpeed(double viewWidth, double width, qint64 durationMs)
{
    return (viewWidth + width) / static_cast<double>(std::max<qint64>(1, durationMs));
}

} // namespace

double DanmakuTrackLayout::laneHeight() const
{
    return std::max(1.0, std::ceil(m_option.fontSize * m_option.lineHeight));
}

int DanmakuTrackLayout::laneCount() const
{
    if (m_size.height() <= 0)
        return 0;
    const double band = m_size.height() * std::clamp(m_option.area, 0.0, 1.0);
    return std::max(1, static_cast<int>(std::floor(band / laneHeight())));
}

double DanmakuTrackLayout::laneY(DanmakuItemType type, int lane) const
{
    if (type != DanmakuItemType::Bottom)
        return lane * laneHeight();
    const double bandBottom = laneCount() * laneHeight();
    return bandBottom - (lane + 1) * laneHeight();
}

DanmakuTrackLayout::Lanes &DanmakuTrackLayout::lanesOf(DanmakuItemType type)
{
    switch (type) {
    case DanmakuItemType::Top:
        return m_top;
    case DanmakuItemType::Bottom:
        return m_bottom;
    case DanmakuItemType::Scroll:
        break;
    }
    return m_scroll;
}

double DanmakuTrackLayout::scrollRoom(const std::vector<Entry> &lane, double width, qint64 now, qint64 duration) const
{
    const double viewWidth = m_size.width();
    const double speed = danmakuSpeed(viewWidth, width, duration);
    double room = kDanmakuFreeLane;
    for (const Entry &e : lane) {
        const qint64 end = e.start + e.duration;
        if (end <= now)
            continue;
        const double ahead = danmakuSpeed(viewWidth, e.width, e.duration);
        // The comment ahead must have come in fully, with the gap behind it.
        room = std::min(room, ahead * static_cast<double>(now - e.start) - e.width - gap());
        // A faster comment must not reach it before it has left at the left edge.
        if (speed > ahead)
            room = std::min(room, viewWidth - speed * static_cast<double>(end - now) - gap());
    }
    return room;
}

double DanmakuTrackLayout::fixedRoom(const std::vector<Entry> &lane, qint64 now)
{
    double room = kDanmakuFreeLane;
    for (const Entry &e : lane) {
        const qint64 end = e.start + e.duration;
        if (end > now)
            room = std::min(room, -static_cast<double>(end - now));
    }
    return room;
}

std::optional<DanmakuTrackLayout::Placement> DanmakuTrackLayout::place(quint64 id, DanmakuItemType type, double width,
                                                                       qint64 nowMs, qint64 durationMs)
{
    const int count = laneCount();
    if (count <= 0)
        return std::nullopt;
    Lanes &lanes = lanesOf(type);
    if (static_cast<int>(lanes.size()) < count)
        lanes.resize(static_cast<size_t>(count));
    // Scrolling and top comments count their lanes from the top of the band. A lane a top comment
    // shows in is its own: scrolling comments pass it by, and a top comment takes a lane no
    // scrolling comment crosses when there is one (those already crossing the lane it gets
    // finish, no new one enters).
    const auto topHolds = [this, nowMs](int i) {
        return i < static_cast<int>(m_top.size()) && fixedRoom(m_top[static_cast<size_t>(i)], nowMs) < 0;
    };
    const auto scrollCrosses = [this, nowMs](int i) {
        return i < static_cast<int>(m_scroll.size()) && fixedRoom(m_scroll[static_cast<size_t>(i)], nowMs) < 0;
    };
    if (type == DanmakuItemType::Top) {
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < count; ++i) {
                std::vector<Entry> &lane = lanes[static_cast<size_t>(i)];
                if (fixedRoom(lane, nowMs) < 0 || (pass == 0 && scrollCrosses(i)))
                    continue;
                std::erase_if(lane, [nowMs](const Entry &e) { return e.start + e.duration <= nowMs; });
                lane.push_back(Entry{id, width, nowMs, std::max<qint64>(1, durationMs)});
                return Placement{i, laneY(type, i), false};
            }
        }
    }
    int best = 0;
    double bestScore = -kDanmakuFreeLane;
    size_t bestSize = 0;
    for (int i = 0; i < count; ++i) {
        std::vector<Entry> &lane = lanes[static_cast<size_t>(i)];
        // Entries that have left are forgotten here, so a lane never grows without end.
        std::erase_if(lane, [nowMs](const Entry &e) { return e.start + e.duration <= nowMs; });
        if (type == DanmakuItemType::Scroll && topHolds(i))
            continue;
        const double room = type == DanmakuItemType::Scroll ? scrollRoom(lane, width, nowMs, durationMs)
                                                            : fixedRoom(lane, nowMs);
        if (room >= 0) {
            lane.push_back(Entry{id, width, nowMs, std::max<qint64>(1, durationMs)});
            return Placement{i, laneY(type, i), false};
        }
        // Over full lanes, the newest comment of each decides: the one furthest in (or nearest
        // its end) makes room first, and the comment laid over it becomes the newest there, so
        // a burst spreads over every lane instead of piling into one (ties go to the lane
        // holding fewer).
        const Entry &newest = lane.back();
        const double score = type == DanmakuItemType::Scroll
                                 ? danmakuSpeed(m_size.width(), newest.width, newest.duration)
                                           * static_cast<double>(nowMs - newest.start)
                                       - newest.width
                                 : -static_cast<double>(newest.start + newest.duration - nowMs);
        if (score > bestScore || (score == bestScore && lane.size() < bestSize)) {
            best = i;
            bestScore = score;
            bestSize = lane.size();
        }
    }
    if (!m_option.massiveMode)
        return std::nullopt;
    lanes[static_cast<size_t>(best)].push_back(Entry{id, width, nowMs, std::max<qint64>(1, durationMs)});
    return Placement{best, laneY(type, best), true};
}

void DanmakuTrackLayout::remove(quint64 id, DanmakuItemType type, int lane)
{
    Lanes &lanes = lanesOf(type);
    if (lane < 0 || lane >= static_cast<int>(lanes.size()))
        return;
    std::erase_if(lanes[static_cast<size_t>(lane)], [id](const Entry &e) { return e.id == id; });
}

void DanmakuTrackLayout::clear()
{
    m_scroll.clear();
    m_top.clear();
    m_bottom.clear();
}

double DanmakuTrackLayout::scrollX(double viewWidth, double width, qint64 startMs, qint64 durationMs, qint64 nowMs)
{
    return viewWidth - danmakuSpeed(viewWidth, width, durationMs) * static_cast<double>(nowMs - startMs);
}
