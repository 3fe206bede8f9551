#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

class QPropertyAnimation;

// Moves keyboard focus with the arrow keys to the nearest focusable control in that direction.
// It acts on arrow presses that no item took (a text field keeps Left and Right while its caret
// can move). With a popup open, focus stays inside the popup.
//
// Focus never leaves the screen: a control that gets focus inside a Flickable, ListView, GridView
// or ScrollView is scrolled fully into view (the nearest edge), and in a list or grid the arrow
// reaches the next cell even when the view has not made it yet. A control scrolled out of its
// view is reached only from inside that view. A view with a true `paged` property (a pager of
// whole pages) is never scrolled here: its pages move only as its own controller says.
class SpatialNavigator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    // Scrolls glide (200 ms) when true; false for users who asked for reduced motion.
    Q_PROPERTY(bool animated READ animated WRITE setAnimated NOTIFY animatedChanged)
public:
    enum class Direction { Left, Right, Up, Down };
    Q_ENUM(Direction)

    using QObject::QObject;
    ~SpatialNavigator() override;

    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);
    bool animated() const { return m_animated; }
    void setAnimated(bool animated);
    // A glide it started is still on its way.
    bool scrolling() const;

    // The control focus would move to from `from` (nullptr: the first control of the window);
    // with `within`, only a control inside that item.
    static QQuickItem *findNext(QQuickWindow *window, QQuickItem *from, Direction direction,
                                const QQuickItem *within = nullptr);
    // Moves the window's focus; answers whether it moved.
    Q_INVOKABLE bool move(Direction direction);
    // Whether an arrow from the focused control of `scope`'s window would stay inside `scope`
    // (a cell of a list or grid not made yet counts). Frames use it to leave an area by an arrow
    // only at its edge. Needs no window of its own.
    Q_INVOKABLE bool staysInside(QQuickItem *scope, Direction direction) const;
    // Moves focus to the nearest control inside `scope` that lies the arrow's way from the focused
    // one (which may lie outside it); answers whether it moved. Frames use it where an arrow
    // that would leave an area should rather enter it (Down from a bar above a page). Needs no
    // window of its own.
    Q_INVOKABLE bool moveInside(QQuickItem *scope, Direction direction);
    // Puts the focus on the first control of `scope` (the one nearest its top left corner) unless
    // it already lies on a visible control there or a popup is open; answers whether it moved.
    // Pages call it when they open, so that focus shows from the start.
    Q_INVOKABLE bool focusFirstControl(QQuickItem *scope);
    // Whether the active focus of `scope`'s window is `scope` or lies inside it.
    Q_INVOKABLE bool focusIsInside(QQuickItem *scope) const;
    // Whether it lies on a visible control inside `scope`, where the user sees it.
    Q_INVOKABLE bool focusShowsIn(QQuickItem *scope) const;
    // Closes the topmost dialog, popover, drawer or sheet of the window (any popup that takes
    // input); answers false when none is open.
    Q_INVOKABLE bool closeTopPopup();
    // Every control the arrows choose among now: those of the topmost popup that takes input when
    // one is open, else those of the window outside its popups (visible, enabled, reached by Tab,
    // not empty), in the order of the item tree. Checks that every control can be reached by keys
    // start from it.
    static QList<QQuickItem *> controls(QQuickWindow *window);
    // The item of the topmost open popup of `window` that takes input (dialog, popover, drawer,
    // sheet), or nullptr.
    static QQuickItem *topInputPopup(QQuickWindow *window);

    // Scrolls every view around `item` until the item lies fully inside it.
    Q_INVOKABLE void reveal(QQuickItem *item);

Q_SIGNALS:
    void windowChanged();
    void animatedChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Scrolls `view` so that `rect` (in the view's coordinates) lies inside it along
    // `orientation`; answers how far the content moves.
    double scrollBy(QQuickItem *view, const QRectF &rect, Qt::Orientation orientation);
    // Ends running scrolls at their targets.
    void finishScrolling();

    QPointer<QQuickWindow> m_window;
    bool m_animated = true;
    QList<QPointer<QPropertyAnimation>> m_scrolls;
};
