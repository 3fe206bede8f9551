/*
 * Packs comment images into pages by rows. `allocate` tries the open pages oldest first and falls
 * back to `openPage`; both cut their piece out of a row's free spans with `takeFromRow`, and
 * `release` puts it back. A slot holds no pointer, only a page id and a rectangle, so `release`
 * finds the row again by its y and the gap by its x. The `taken` counts of row and page decide
 * when a row is open to lower comments and when a page is dropped.
 */
#include "player/danmaku/danmakuatlas.h"

#include <algorithm>

DanmakuAtlas::DanmakuAtlas(QSize pageSize)
{
    setPageSize(pageSize);
}

void DanmakuAtlas::setPageSize(QSize size)
{
    m_pageSize = QSize(std::max(1, size.width()), std::max(1, size.height()));
}

bool DanmakuAtlas::takeFromRow(Row &row, int width, int &x)
{
    // The first span wide enough wins, and the piece is cut from its left end: width 300 out of
    // {0, 2048} gives x = 0 and leaves {300, 1748}. `x` is untouched when no span fits.
    for (auto it = row.free.begin(); it != row.free.end(); ++it) {
        if (it->width < width)
            continue;
        x = it->x;
        it->x += width;
        it->width -= width;
        // Erasing ends the use of `it`, which the return below makes harmless to the loop.
        if (it->width == 0)
            row.free.erase(it);
        ++row.taken;
        return true;
    }
    return false;
}

DanmakuAtlas::Slot DanmakuAtlas::allocate(QSize size)
{
    const int w = std::max(1, size.width());
    const int h = std::max(1, size.height());
    // Such a page is filled completely by its one slot, so it takes no second comment and goes
    // when that slot is released.
    if (w > m_pageSize.width() || h > m_pageSize.height())
        return openPage(QSize(w, h), QSize(w, h));
    for (Page &page : m_pages) {
        // Pages differ in size after `setPageSize` or when one was opened for an oversized
        // comment, so each is checked on its own.
        if (w > page.size.width() || h > page.size.height())
            continue;
        // The first pass takes rows up to a quarter higher than needed: for h = 40, rows of 40 to
        // 50. Without that limit, low comments would use up the space of much higher rows.
        int x = 0;
        // A row of about this height first: packed along it, holes of earlier comments included.
        for (Row &row : page.rows)
            if (row.height >= h && row.height <= h + h / 4 && takeFromRow(row, w, x)) {
                ++page.taken;
                return Slot{page.id, QRect(x, row.y, w, h)};
            }
        // Then an empty row of any greater height.
        for (Row &row : page.rows)
            if (row.taken == 0 && row.height >= h && takeFromRow(row, w, x)) {
                ++page.taken;
                return Slot{page.id, QRect(x, row.y, w, h)};
            }
        // Then a new row below the others.
        if (page.bottom + h <= page.size.height()) {
            Row row;
            row.y = page.bottom;
            row.height = h;
            row.free.push_back(Span{0, page.size.width()});
            // Cannot fail: the row is new and w was checked against the page's width.
            takeFromRow(row, w, x);
            page.rows.push_back(std::move(row));
            page.bottom += h;
            ++page.taken;
            return Slot{page.id, QRect(x, page.rows.back().y, w, h)};
        }
    }
    return openPage(m_pageSize, QSize(w, h));
}

DanmakuAtlas::Slot DanmakuAtlas::openPage(QSize pageSize, QSize size)
{
    Page page;
    // Ids start at 1 and are not reused, so 0 stays free to mean "no slot".
    page.id = m_nextPage++;
    page.size = pageSize;
    Row row;
    row.height = size.height();
    row.free.push_back(Span{0, pageSize.width()});
    int x = 0;
    takeFromRow(row, size.width(), x);
    page.rows.push_back(std::move(row));
    page.bottom = size.height();
    page.taken = 1;
    m_pages.push_back(std::move(page));
    return Slot{m_pages.back().id, QRect(QPoint(0, 0), size)};
}

void DanmakuAtlas::release(const Slot &slot)
{
    const auto page = std::find_if(m_pages.begin(), m_pages.end(), [&](const Page &p) { return p.id == slot.page; });
    if (page == m_pages.end())
        return;
    const auto row = std::find_if(page->rows.begin(), page->rows.end(),
                                  [&](const Row &r) { return r.y == slot.rect.y(); });
    if (row == page->rows.end() || row->taken == 0)
        return;
    // Back into the free list in x order, joined with the free space on either side.
    std::vector<Span> &free = row->free;
    // `next` is the first free span to the right of the slot. With {0, 100} and {300, 200} free,
    // releasing x = 100, width 200 joins the right one to make {100, 400}, then the left one to
    // make {0, 500}.
    auto next = std::lower_bound(free.begin(), free.end(), slot.rect.x(), [](const Span &s, int x) { return s.x < x; });
    Span span{slot.rect.x(), slot.rect.width()};
    if (next != free.end() && span.x + span.width == next->x) {
        span.width += next->width;
        next = free.erase(next);
    }
    if (next != free.begin()) {
        auto before = std::prev(next);
        if (before->x + before->width == span.x) {
            before->width += span.width;
            // Width 0 marks the span as already merged, so it is not inserted a second time.
            span.width = 0;
        }
    }
    if (span.width > 0)
        free.insert(next, span);
    --row->taken;
    if (--page->taken == 0) {
        // Erasing invalidates `page` and `row`, so nothing below may run for a dropped page.
        m_pages.erase(page);
        return;
    }
    // Empty rows at the bottom give their height back.
    while (!page->rows.empty() && page->rows.back().taken == 0) {
        // Only rows at the end can go; an empty row between others keeps its y and height.
        page->bottom = page->rows.back().y;
        page->rows.pop_back();
    }
}

void DanmakuAtlas::clear()
{
    // `m_nextPage` runs on, so a slot from before the clear matches no later page and its release
    // does nothing.
    m_pages.clear();
}

std::vector<quint64> DanmakuAtlas::pages() const
{
    std::vector<quint64> out;
    out.reserve(m_pages.size());
    for (const Page &page : m_pages)
        out.push_back(page.id);
    return out;
}

QSize DanmakuAtlas::sizeOf(quint64 page) const
{
    for (const Page &p : m_pages)
        if (p.id == page)
            return p.size;
    return QSize();
}

int DanmakuAtlas::slotsIn(quint64 page) const
{
    for (const Page &p : m_pages)
        if (p.id == page)
            return p.taken;
    return 0;
}
