/*
 * Asks the channel once and reduces its reply to a bool, logging the result.
 */
#include "core/platform/tvmode.h"

#include "core/log/applogger.h"
#include "core/platform/nativechannel.h"

using namespace Qt::StringLiterals;

QCoro::Task<bool> detectTvMode(NativeChannel &channel)
{
    bool tv = false;
    const NativeChannel::Reply reply = co_await channel.invoke(u"isTV"_s);
    // An Ok reply with a value of another type gives false without an error line, and so does
    // NotImplemented, the usual case without a handler.
    if (reply.status == NativeChannel::Status::Ok && reply.value.typeId() == QMetaType::Bool)
        tv = reply.value.toBool();
    else if (reply.status == NativeChannel::Status::HostError)
        AppLogger::error(u"TV检测失败: "_s + reply.errorMessage);
    AppLogger::debug(u"TV检测=> "_s + (tv ? u"true"_s : u"false"_s));
    co_return tv;
}
