#pragma once

#include <QColor>
#include <QMetaType>
#include <QString>

// The danmaku renderer's options. The defaults are the renderer's own until the player settings
// are loaded. QML hands it from the setting holder to the view as a whole.
struct DanmakuOption
{
    Q_GADGET
public:
    double fontSize = 16;
    int fontWeight = 4; // index into the weights 100 .. 900
    double area = 1;
    double duration = 10; // seconds on screen
    double opacity = 1;
    double strokeWidth = 1.5;
    double lineHeight = 1.6;
    bool hideScroll = false;
    bool hideTop = false;
    bool hideBottom = false;
    bool massiveMode = false;

    bool operator==(const DanmakuOption &) const = default;
};
Q_DECLARE_METATYPE(DanmakuOption)

// Where a comment shows: flying across, or held at the top or bottom.
enum class DanmakuItemType { Scroll, Top, Bottom };

// One comment handed to the renderer.
struct DanmakuContentItem
{
    QString text;
    QColor color = Qt::white;
    DanmakuItemType type = DanmakuItemType::Scroll;
};
