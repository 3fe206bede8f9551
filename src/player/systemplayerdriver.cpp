#include "player/systemplayerdriver.h"

using namespace Qt::StringLiterals;

QString SystemPlayerDriver::readyLine(std::optional<KDuration>) const
{
    return u"exo准备就绪"_s;
}

void SystemPlayerDriver::onInitializeFailed(const QString &error)
{
    // The open answers false; the owner hears of it through onError instead of waiting.
    reportError(error.isEmpty() ? u"the system player could not start"_s : error);
}
