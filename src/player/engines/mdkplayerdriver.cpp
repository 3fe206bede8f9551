/*
 * Supplies what the MDK engine adds to the plugin driver: the options it registers with, its rule
 * for completion and its handling of a failed start.
 */
#include "player/engines/mdkplayerdriver.h"

#include "core/log/applogger.h"

#include <QVariantMap>

#include <chrono>

using namespace Qt::StringLiterals;

MdkOptionMap MdkPlayerDriver::optionMap(bool hardwareDecoding)
{
    const QVariantMap global{{u"log"_s, u"off"_s}, {u"log.status"_s, u"1"_s}, {u"videoout.buffer_frames"_s, u"6"_s}};
    const QVariantMap player{{u"continue_at_end"_s, u"1"_s},  {u"background_play"_s, u"1"_s},
                             {u"avio.reconnect"_s, u"1"_s},   {u"avio.reconnect_delay_max"_s, u"7"_s},
                             {u"buffer"_s, u"20000+60000"_s}, {u"demux.buffer.ranges"_s, u"1"_s}};
    return {
        {u"global"_s, global},
        {u"player"_s, player},
        {u"video.hwAcceleration"_s, hardwareDecoding ? 1 : 0},
        {u"video.skipFrame"_s, 1},
        {u"lowLatency"_s, 0},
        {u"avformat.fpsprobesize"_s, u"0"_s},
        {u"subtitleFontFile"_s, u"assets/fonts/HarmonyOS_Sans_SC_Regular.ttf"_s},
    };
}

bool MdkPlayerDriver::isCompleted(const KControllerState &state)
{
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    // Whole seconds, cut off: 59.4 s of 59.9 s compares as 59 and 59 and counts as completed. The
    // minimum of one keeps an unopened media, with both at zero, from counting.
    const qint64 position = duration_cast<seconds>(state.position).count();
    const qint64 duration = duration_cast<seconds>(state.duration).count();
    return state.completed || (position >= 1 && position == duration);
}

QCoro::Task<> MdkPlayerDriver::initialize()
{
    // Without a plugin nothing is registered and no error is raised. Hardware decoding is on
    // unless the options say otherwise.
    if (plugin())
        plugin()->registerMdk(optionMap(options().hardwareDecoding.value_or(true)));
    co_return;
}

QString MdkPlayerDriver::readyLine(std::optional<KDuration> start) const
{
    return u"fvp准备就绪 "_s + QString::number(start.value_or(KDuration(0)).count()) + u"ms"_s;
}

void MdkPlayerDriver::onInitializeFailed(const QString &error)
{
    AppLogger::error(u"FVP初始化异常: "_s + error);
    Q_EMIT toastRequested(u"decoder_fail"_s);
    // The fallback text keeps the reported error from being empty.
    reportError(error.isEmpty() ? u"the decoder could not start"_s : error);
}
