#pragma once

#include <QColor>
#include <QString>

// The danmaku renderer's options. The defaults are the renderer's own until the player settings
// are loaded.
struct DanmakuOption
{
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

// Where a comment shows: flying across, or held at the top or bottom.
enum class DanmakuItemType { Scroll, Top, Bottom };

// One comment handed to the renderer.
struct DanmakuContentItem
{
    QString text;
    QColor color = Qt::white;
    DanmakuItemType type = DanmakuItemType::Scroll;
};

// The danmaku layer's controller, once the layer exists.
class DanmakuController
{
public:
    virtual ~DanmakuController() = default;
    // Removes every comment on screen.
    virtual void clear() = 0;
    // Puts one comment on screen now (it is dropped when the hide flags or the full lanes say so).
    virtual void addItem(const DanmakuContentItem &item) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void updateOption(const DanmakuOption &option) = 0;
};
