/*
 * Turns the rows of a settings drawer into bounded steps on the controller's setting holder and
 * reads the shown values back from it. No value is cached here: the getters ask the holder anew
 * and fall back to default beans when there is none. A press enters at step(), which tests the
 * row's limits, works out the next value and passes it to apply(), which picks the setter. The
 * holder's settingsChanged comes back out as changed(), so bound properties are read again after a
 * write.
 */
#include "player/videoplay/playersettingpanelstate.h"

#include "core/async/background.h"
#include "player/videoplay/videoplayctr.h"
#include "player/videoplay/videoplayersettingholder.h"

#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// A step row's limits: plus acts while the value is below `plusBelow`, minus while it is above
// `minusAbove`; `oneDecimal` rows are written with one decimal and read back.
struct SettingStepRule
{
    double step = 1;
    double plusBelow = 0;
    double minusAbove = 0;
    bool oneDecimal = false;
};

// The limits are compared with the value before the step, not with the result: speed 9.5 is below
// 10 and moves to 10, where plus stops. The skip rows have no rule here because step() handles
// them before asking.
std::optional<SettingStepRule> settingStepRule(int row)
{
    using R = PlayerSettingPanelState;
    switch (row) {
    case R::Speed:
        return SettingStepRule{0.5, 10, 0.5, false};
    case R::SubtitleFontSize:
        return SettingStepRule{1, 80, 20, false};
    case R::LetterSpacing:
    case R::WordSpacing:
        return SettingStepRule{0.2, 4, 0.1, true};
    case R::DanmakuArea:
        // The holder rounds and clamps the area itself.
        return SettingStepRule{0.1, 1, 0, false};
    case R::DanmakuFontSize:
        return SettingStepRule{1, 50, 10, false};
    case R::DanmakuOpacity:
        return SettingStepRule{0.1, 1, 0, true};
    case R::DanmakuFontWeight:
        return SettingStepRule{1, 8, 1, false};
    case R::DanmakuDuration:
        return SettingStepRule{1, 20, 1, false};
    default:
        return std::nullopt;
    }
}

// Adding decimal steps in binary leaves a tail: 0.1 + 0.2 gives 0.30000000000000004. Printing one
// decimal and parsing it back yields the double nearest to 0.3, which decimalText() then shows as
// 0.3.
double settingOneDecimal(double value)
{
    return QString::number(value, 'f', 1).toDouble();
}

} // namespace

PlayerSettingPanelState::PlayerSettingPanelState(QObject *parent)
    : QObject(parent)
{
}

VideoPlayCtr *PlayerSettingPanelState::controller() const
{
    return m_ctr;
}

void PlayerSettingPanelState::setController(VideoPlayCtr *ctr)
{
    if (ctr == m_ctr)
        return;
    // This drops the connections whose sender is the old controller. The holder is a sender of its
    // own, so its connection is kept in m_holderConnection and dropped in follow().
    if (m_ctr)
        disconnect(m_ctr, nullptr, this, nullptr);
    m_ctr = ctr;
    // The holder is made with the player; follow the one the controller has.
    const auto follow = [this] {
        disconnect(m_holderConnection);
        if (VideoPlayerSettingHolder *h = holder())
            m_holderConnection = connect(h, &VideoPlayerSettingHolder::settingsChanged, this,
                                         &PlayerSettingPanelState::changed);
        // Emitted without a holder too, since the shown values then fall back to the defaults.
        Q_EMIT changed();
    };
    if (ctr)
        connect(ctr, &VideoPlayCtr::playerChanged, this, follow);
    // Runs once now for a player that already exists or a null controller. A holder made later is
    // picked up through playerChanged, which initPlayer() emits after creating it.
    follow();
    Q_EMIT controllerChanged();
}

// Null without a controller, and callers test for it. m_ctr is a QPointer, so a destroyed
// controller reads as null as well.
VideoPlayerSettingHolder *PlayerSettingPanelState::holder() const
{
    return m_ctr ? m_ctr->settingHolder() : nullptr;
}

QString PlayerSettingPanelState::decimalText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // A whole number such as 16 becomes 16.0. Exponent forms, nan and inf contain one of the
    // tested letters and stay as they are.
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += u".0"_s;
    return text;
}

// Missing subtitle or danmaku parts are replaced by default beans, so a row has a value before
// anything was stored. An unknown row gives 0.
double PlayerSettingPanelState::value(int row) const
{
    const VideoPlayerSettingHolder *h = holder();
    const VideoPlayerSettingBean settings = h ? h->settings() : VideoPlayerSettingBean{};
    const SubtitleSettingBean subtitle = settings.subtitle.value_or(SubtitleSettingBean{});
    const DanmakuSettingBean danmaku = settings.danMu.value_or(DanmakuSettingBean{});
    switch (row) {
    case Speed:
        return settings.speed;
    case SubtitleFontSize:
        return subtitle.fontSize;
    case LetterSpacing:
        return subtitle.letterSpacing;
    case WordSpacing:
        return subtitle.wordSpacing;
    case SkipIntro:
        return settings.jumpStart;
    case SkipOutro:
        return settings.jumpEnd;
    case DanmakuArea:
        return danmaku.area;
    case DanmakuFontSize:
        return danmaku.fontSize;
    case DanmakuOpacity:
        return danmaku.opacity;
    case DanmakuFontWeight:
        return danmaku.fontWeight;
    case DanmakuDuration:
        return danmaku.duration;
    default:
        return 0;
    }
}

QStringList PlayerSettingPanelState::texts() const
{
    QStringList out;
    // The list position must equal the Row value, so rows are appended in enum order without gaps.
    // A row added to the enum needs a case in value(), or it shows 0.0.
    for (int row = 0; row < RowCount; ++row) {
        const double v = value(row);
        if (row == SkipIntro || row == SkipOutro)
            out.append(QString::number(static_cast<qint64>(std::trunc(v))) + u"s"_s);
        else if (row == DanmakuFontWeight)
            out.append(QString::number(static_cast<qint64>(v)));
        else
            out.append(decimalText(v));
    }
    return out;
}

double PlayerSettingPanelState::jumpStart() const
{
    return value(SkipIntro);
}

double PlayerSettingPanelState::jumpEnd() const
{
    return value(SkipOutro);
}

bool PlayerSettingPanelState::massiveMode() const
{
    const VideoPlayerSettingHolder *h = holder();
    return h && h->settings().danMu ? h->settings().danMu->massiveMode : DanmakuSettingBean{}.massiveMode;
}

// The stored flag says hide, so the answer is inverted. Without a holder or danmaku settings the
// comments count as shown; showBottom() and showScroll() work the same way.
bool PlayerSettingPanelState::showTop() const
{
    const VideoPlayerSettingHolder *h = holder();
    return !(h && h->settings().danMu && h->settings().danMu->hideTop);
}

bool PlayerSettingPanelState::showBottom() const
{
    const VideoPlayerSettingHolder *h = holder();
    return !(h && h->settings().danMu && h->settings().danMu->hideBottom);
}

bool PlayerSettingPanelState::showScroll() const
{
    const VideoPlayerSettingHolder *h = holder();
    return !(h && h->settings().danMu && h->settings().danMu->hideScroll);
}

bool PlayerSettingPanelState::step(int row, int direction)
{
    if (!holder() || direction == 0)
        return false;
    const double current = value(row);
    const bool plus = direction > 0;
    if (row == SkipIntro || row == SkipOutro) {
        // The skip rows test the result: intro and outro together never pass the slider's length.
        const double result = current + (plus ? 1 : -1);
        // With an outro of 60 the intro may reach 600 - 60 = 540, and a step to 541 is refused.
        // The second branch is the same test seen from the outro.
        const bool allowed = row == SkipIntro ? result >= 0 && result <= kSkipRange - jumpEnd()
                                              : result >= 0 && jumpStart() <= kSkipRange - result;
        if (!allowed)
            return false;
        apply(row, result);
        return true;
    }
    const std::optional<SettingStepRule> rule = settingStepRule(row);
    if (!rule)
        return false;
    // Written as negated comparisons so that a NaN value is refused in both directions.
    if (plus ? !(current < rule->plusBelow) : !(current > rule->minusAbove))
        return false;
    double next = current + (plus ? rule->step : -rule->step);
    if (rule->oneDecimal)
        next = settingOneDecimal(next);
    apply(row, next);
    return true;
}

void PlayerSettingPanelState::apply(int row, double v)
{
    VideoPlayerSettingHolder *h = holder();
    if (!h)
        return;
    switch (row) {
    case Speed: {
        // The task may outlive the controller, so it holds a QPointer and tests it before use.
        const QPointer<VideoPlayCtr> ctr = m_ctr;
        runInBackground([ctr, v]() -> QCoro::Task<> {
            if (!ctr)
                co_return;
            auto setting = ctr->setSpeed(v);
            co_await std::move(setting);
        });
        break;
    }
    case SubtitleFontSize:
        h->setSubtitleFontSize(v);
        break;
    case LetterSpacing:
        h->setSubtitleLetterSpacing(v);
        break;
    case WordSpacing:
        h->setSubtitleWordSpacing(v);
        break;
    case SkipIntro:
        // setSkip() takes both ends together, so the end that was not stepped is read back and
        // passed along unchanged.
        h->setSkip(v, jumpEnd());
        break;
    case SkipOutro:
        h->setSkip(jumpStart(), v);
        break;
    case DanmakuArea:
        h->setDanmakuArea(v);
        break;
    case DanmakuFontSize:
        h->setDanmakuFontSize(v);
        break;
    case DanmakuOpacity:
        h->setDanmakuOpacity(v);
        break;
    case DanmakuFontWeight:
        // The weight is set as an int; rounding keeps a value like 4.9999 at 5 where a plain cast
        // would give 4.
        h->setDanmakuFontWeight(static_cast<int>(std::lround(v)));
        break;
    case DanmakuDuration:
        h->setDanmakuDuration(v);
        break;
    default:
        break;
    }
}

void PlayerSettingPanelState::setSkipRange(double startThumb, double endThumb)
{
    if (VideoPlayerSettingHolder *h = holder())
        h->setSkip(startThumb, kSkipRange - endThumb);
}

void PlayerSettingPanelState::setMassiveMode(bool on)
{
    if (VideoPlayerSettingHolder *h = holder())
        h->setDanmakuMassiveMode(on);
}

// Inverts the switch into the stored hide flag, the counterpart of showTop(). Without a holder
// nothing happens.
void PlayerSettingPanelState::setShowTop(bool shown)
{
    if (VideoPlayerSettingHolder *h = holder())
        h->setDanmakuHideTop(!shown);
}

void PlayerSettingPanelState::setShowBottom(bool shown)
{
    if (VideoPlayerSettingHolder *h = holder())
        h->setDanmakuHideBottom(!shown);
}

void PlayerSettingPanelState::setShowScroll(bool shown)
{
    if (VideoPlayerSettingHolder *h = holder())
        h->setDanmakuHideScroll(!shown);
}
