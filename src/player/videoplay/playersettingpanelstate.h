#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class VideoPlayCtr;
class VideoPlayerSettingHolder;

// What the player settings drawer shows and changes: the page controller's setting holder, one
// step at a time. Every step is applied and saved at once by the holder (the speed through the
// controller, which also sets it on the player). A button whose limit is reached does nothing;
// values that came from the store outside the limits are only moved towards them.
class PlayerSettingPanelState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("player/videoplay/videoplayctr.h")
    Q_PROPERTY(VideoPlayCtr *controller READ controller WRITE setController NOTIFY controllerChanged)
    // The shown value of each step row, indexed by Row.
    Q_PROPERTY(QStringList texts READ texts NOTIFY changed)
    Q_PROPERTY(double jumpStart READ jumpStart NOTIFY changed)
    Q_PROPERTY(double jumpEnd READ jumpEnd NOTIFY changed)
    Q_PROPERTY(bool massiveMode READ massiveMode NOTIFY changed)
    Q_PROPERTY(bool showTop READ showTop NOTIFY changed)
    Q_PROPERTY(bool showBottom READ showBottom NOTIFY changed)
    Q_PROPERTY(bool showScroll READ showScroll NOTIFY changed)
public:
    enum Row {
        Speed,
        SubtitleFontSize,
        LetterSpacing,
        WordSpacing,
        SkipIntro,
        SkipOutro,
        DanmakuArea,
        DanmakuFontSize,
        DanmakuOpacity,
        DanmakuFontWeight,
        DanmakuDuration,
        RowCount
    };
    Q_ENUM(Row)

    // The whole length of the skip slider, in seconds.
    static constexpr double kSkipRange = 600;

    explicit PlayerSettingPanelState(QObject *parent = nullptr);

    VideoPlayCtr *controller() const;
    void setController(VideoPlayCtr *controller);

    QStringList texts() const;
    double jumpStart() const;
    double jumpEnd() const;
    bool massiveMode() const;
    bool showTop() const;
    bool showBottom() const;
    bool showScroll() const;

    // The row's current value.
    Q_INVOKABLE double value(int row) const;
    // One plus (direction > 0) or minus step; answers whether the value changed.
    Q_INVOKABLE bool step(int row, int direction);
    // The skip slider: the start thumb and the end thumb (600 - jumpEnd), in seconds.
    Q_INVOKABLE void setSkipRange(double startThumb, double endThumb);
    Q_INVOKABLE void setMassiveMode(bool on);
    Q_INVOKABLE void setShowTop(bool shown);
    Q_INVOKABLE void setShowBottom(bool shown);
    Q_INVOKABLE void setShowScroll(bool shown);

    // The shortest decimal form with at least one decimal: 1.0, 0.6, 16.0.
    static QString decimalText(double value);

Q_SIGNALS:
    void controllerChanged();
    void changed();

private:
    VideoPlayerSettingHolder *holder() const;
    void apply(int row, double value);

    QPointer<VideoPlayCtr> m_ctr;
    QMetaObject::Connection m_holderConnection;
};
