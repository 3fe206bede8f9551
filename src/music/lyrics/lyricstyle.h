#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// How a lyrics view lays out, colours, highlights and scrolls its lines. Panels declare one with
// bindings to the theme, so a theme change reaches the view at once (`changed`).
class LyricStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QFont otherFont MEMBER m_otherFont NOTIFY changed)
    Q_PROPERTY(QColor otherColor MEMBER m_otherColor NOTIFY changed)
    Q_PROPERTY(QFont currentFont MEMBER m_currentFont NOTIFY changed)
    Q_PROPERTY(QColor currentColor MEMBER m_currentColor NOTIFY changed)
    // Translation lines never occur in the lyrics given; kept for the style's completeness.
    Q_PROPERTY(QFont translationFont MEMBER m_translationFont NOTIFY changed)
    Q_PROPERTY(QColor translationColor MEMBER m_translationColor NOTIFY changed)
    Q_PROPERTY(qreal translationGap MEMBER m_translationGap NOTIFY changed)
    // Text centred within a line, and lines centred in the view (else both at the start).
    Q_PROPERTY(bool centred MEMBER m_centred NOTIFY changed)
    Q_PROPERTY(qreal paddingLeft MEMBER m_paddingLeft NOTIFY changed)
    Q_PROPERTY(qreal paddingTop MEMBER m_paddingTop NOTIFY changed)
    Q_PROPERTY(qreal paddingRight MEMBER m_paddingRight NOTIFY changed)
    Q_PROPERTY(qreal paddingBottom MEMBER m_paddingBottom NOTIFY changed)
    Q_PROPERTY(qreal lineGap MEMBER m_lineGap NOTIFY changed)
    // Share of the view height, from the top, where the current line's middle sits.
    Q_PROPERTY(qreal anchor MEMBER m_anchor NOTIFY changed)
    // Share of the view height where the chosen line's middle sits while choosing.
    Q_PROPERTY(qreal selectionAnchor MEMBER m_selectionAnchor NOTIFY changed)
    Q_PROPERTY(bool onlyCurrent MEMBER m_onlyCurrent NOTIFY changed)
    // Drag to choose a line.
    Q_PROPERTY(bool touch MEMBER m_touch NOTIFY changed)
    // The sung part: a gradient from the first colour to the second, left to right.
    Q_PROPERTY(QColor highlightFrom MEMBER m_highlightFrom NOTIFY changed)
    Q_PROPERTY(QColor highlightTo MEMBER m_highlightTo NOTIFY changed)
    // The highlight's leading edge fades to transparent over this many px (0: a hard edge).
    Q_PROPERTY(qreal softEdge MEMBER m_softEdge NOTIFY changed)
    // The view fades to transparent over this many px at its top and bottom edges.
    Q_PROPERTY(qreal fade MEMBER m_fade NOTIFY changed)
    // Scrolls jump instead of gliding along the curve.
    Q_PROPERTY(bool scrollImmediate MEMBER m_scrollImmediate NOTIFY changed)
    Q_PROPERTY(int snapDelayMs MEMBER m_snapDelayMs NOTIFY changed)
    Q_PROPERTY(int returnDelayMs MEMBER m_returnDelayMs NOTIFY changed)
    Q_PROPERTY(bool lineSwitch MEMBER m_lineSwitch NOTIFY changed)
    Q_PROPERTY(QColor chosenColor MEMBER m_chosenColor NOTIFY changed)
public:
    using QObject::QObject;

    QFont otherFont() const { return m_otherFont; }
    QColor otherColor() const { return m_otherColor; }
    QFont currentFont() const { return m_currentFont; }
    QColor currentColor() const { return m_currentColor; }
    bool centred() const { return m_centred; }
    qreal paddingLeft() const { return m_paddingLeft; }
    qreal paddingTop() const { return m_paddingTop; }
    qreal paddingRight() const { return m_paddingRight; }
    qreal paddingBottom() const { return m_paddingBottom; }
    qreal lineGap() const { return m_lineGap; }
    qreal anchor() const { return m_anchor; }
    qreal selectionAnchor() const { return m_selectionAnchor; }
    bool onlyCurrent() const { return m_onlyCurrent; }
    bool touch() const { return m_touch; }
    QColor highlightFrom() const { return m_highlightFrom; }
    QColor highlightTo() const { return m_highlightTo; }
    qreal softEdge() const { return m_softEdge; }
    qreal fade() const { return m_fade; }
    bool scrollImmediate() const { return m_scrollImmediate; }
    int snapDelayMs() const { return m_snapDelayMs; }
    int returnDelayMs() const { return m_returnDelayMs; }
    bool lineSwitch() const { return m_lineSwitch; }
    QColor chosenColor() const { return m_chosenColor; }

    // The duration of a scroll over `distance` px: 240 ms, 500 ms from 500 px, 1000 ms from 1000 px.
    static int scrollDurationMs(qreal distance);

Q_SIGNALS:
    void changed();

private:
    QFont m_otherFont;
    QColor m_otherColor{Qt::white};
    QFont m_currentFont;
    QColor m_currentColor{Qt::white};
    QFont m_translationFont;
    QColor m_translationColor{Qt::white};
    qreal m_translationGap = 10;
    bool m_centred = false;
    qreal m_paddingLeft = 0;
    qreal m_paddingTop = 0;
    qreal m_paddingRight = 0;
    qreal m_paddingBottom = 0;
    qreal m_lineGap = 0;
    qreal m_anchor = 0.5;
    qreal m_selectionAnchor = 0.5;
    bool m_onlyCurrent = false;
    bool m_touch = false;
    QColor m_highlightFrom{Qt::white};
    QColor m_highlightTo{Qt::white};
    qreal m_softEdge = 0;
    qreal m_fade = 0;
    bool m_scrollImmediate = false;
    int m_snapDelayMs = 320;
    int m_returnDelayMs = 3000;
    bool m_lineSwitch = false;
    QColor m_chosenColor{Qt::white};
};
