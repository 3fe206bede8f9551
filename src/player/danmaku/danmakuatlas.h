#pragma once

#include <QRect>
#include <QSize>
#include <QtGlobal>

#include <vector>

// Space for the danmaku view's comment images: pages of one size (each becomes one texture),
// cut into rows from the top down. All comments of one font are one lane high, so a row is as
// high as the first comment that opened it, and comments are packed along it from the left.
// Released space goes back to its row and is taken again by later comments; a row that empties
// can be taken by any comment no higher than it, and empty rows at the bottom of a page are given
// back so another height can open a row there. When no page has room a new page is opened; a page
// that empties is dropped. A comment wider or higher than a page gets a page of its own size.
//
// It only does the arithmetic: the view makes, fills and drops the textures.
class DanmakuAtlas
{
public:
    struct Slot
    {
        quint64 page = 0; // 0: no slot
        QRect rect;       // in the page's pixels
        bool isValid() const { return page != 0; }
        bool operator==(const Slot &) const = default;
    };

    explicit DanmakuAtlas(QSize pageSize = QSize(2048, 2048));

    QSize pageSize() const { return m_pageSize; }
    // The size of the pages opened from now on.
    void setPageSize(QSize size);
    // A rectangle of `size` (each side at least 1).
    Slot allocate(QSize size);
    // Gives a slot of `allocate` back; a page left empty is dropped.
    void release(const Slot &slot);
    // Drops every page.
    void clear();

    int pageCount() const { return static_cast<int>(m_pages.size()); }
    // The ids of the pages open now, oldest first.
    std::vector<quint64> pages() const;
    // The size of page `page` (empty for a page that is not open).
    QSize sizeOf(quint64 page) const;
    // How many slots page `page` holds.
    int slotsIn(quint64 page) const;

private:
    struct Span
    {
        int x = 0;
        int width = 0;
    };
    struct Row
    {
        int y = 0;
        int height = 0;
        int taken = 0;
        std::vector<Span> free; // sorted by x, never touching
    };
    struct Page
    {
        quint64 id = 0;
        QSize size;
        int bottom = 0; // where the next row opens
        int taken = 0;
        std::vector<Row> rows; // sorted by y
    };

    static bool takeFromRow(Row &row, int width, int &x);
    Slot openPage(QSize pageSize, QSize size);

    QSize m_pageSize;
    std::vector<Page> m_pages;
    quint64 m_nextPage = 1;
};
