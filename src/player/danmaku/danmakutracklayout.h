#pragma once

#include "player/danmaku/danmakuoption.h"

#include <QSizeF>
#include <QtGlobal>

#include <optional>
#include <vector>

// The lanes of the danmaku view. The band of the view that comments may use is the top `area`
// share of its height, cut into lanes of font size x line height. Scrolling and top comments
// take lanes from the top of the band, bottom comments from its lower edge upwards; a lane a top
// comment shows in takes no scrolling comment, and a top comment prefers a lane none crosses. A scrolling
// comment crosses the view in `duration` seconds (wider ones move faster); it goes into the first
// lane where it neither touches the comment ahead when it enters nor catches up with it before
// that one has left. A fixed comment goes into the first lane no fixed comment of its kind
// holds. With every lane taken, massive mode puts the comment over the lane with the most room;
// without it the comment is dropped.
class DanmakuTrackLayout
{
public:
    struct Placement
    {
        int lane = 0;
        double y = 0;
        // Put over another comment because every lane was taken (massive mode).
        bool overlapped = false;
    };

    void setViewport(QSizeF size) { m_size = size; }
    QSizeF viewport() const { return m_size; }
    void setOption(const DanmakuOption &option) { m_option = option; }
    const DanmakuOption &option() const { return m_option; }

    // Whole logical pixels, at least 1.
    double laneHeight() const;
    int laneCount() const;
    // The top of lane `lane` of a kind.
    double laneY(DanmakuItemType type, int lane) const;
    // The room kept between two scrolling comments of one lane.
    double gap() const { return laneHeight() / 2; }

    // Places comment `id`, `width` wide, that starts at `nowMs` and shows for `durationMs`.
    std::optional<Placement> place(quint64 id, DanmakuItemType type, double width, qint64 nowMs, qint64 durationMs);
    void remove(quint64 id, DanmakuItemType type, int lane);
    void clear();

    // The left edge of a scrolling comment `width` wide in a view `viewWidth` wide.
    static double scrollX(double viewWidth, double width, qint64 startMs, qint64 durationMs, qint64 nowMs);

private:
    struct Entry
    {
        quint64 id = 0;
        double width = 0;
        qint64 start = 0;
        qint64 duration = 1;
    };
    using Lanes = std::vector<std::vector<Entry>>;

    Lanes &lanesOf(DanmakuItemType type);
    // How far the lane is from taking a scrolling comment now: >= 0 when it fits.
    double scrollRoom(const std::vector<Entry> &lane, double width, qint64 now, qint64 duration) const;
    static double fixedRoom(const std::vector<Entry> &lane, qint64 now);

    QSizeF m_size;
    DanmakuOption m_option;
    Lanes m_scroll;
    Lanes m_top;
    Lanes m_bottom;
};
