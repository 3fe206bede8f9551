#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

// Moves keyboard focus with the arrow keys to the nearest focusable control in that direction.
// It acts on arrow presses that no item took (a text field keeps Left and Right while its caret
// can move). With a popup open, focus stays inside the popup.
class SpatialNavigator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
public:
    enum class Direction { Left, Right, Up, Down };
    Q_ENUM(Direction)

    using QObject::QObject;
    ~SpatialNavigator() override;

    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);

    // The control focus would move to from `from` (nullptr: the first control of the window).
    static QQuickItem *findNext(QQuickWindow *window, QQuickItem *from, Direction direction);
    // Moves the window's focus; answers whether it moved.
    Q_INVOKABLE bool move(Direction direction);
    // Closes the topmost dialog, popover, drawer or sheet of the window (any popup that takes
    // input); answers false when none is open.
    Q_INVOKABLE bool closeTopPopup();

Q_SIGNALS:
    void windowChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QQuickWindow> m_window;
};
