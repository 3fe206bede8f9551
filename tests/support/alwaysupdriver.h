#pragma once

#include "library/driver/basedriver.h"

#include <QCoroTimer>
#include <QTimer>

// A driver that finds every server up, on a later turn as a server would, without a request.
class AlwaysUpDriver : public BaseDriver
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return QStringLiteral("AlwaysUpDriver"); }
    QCoro::Task<DriverResult<QVariant>> checkAvailable() override
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(1);
        co_await timer;
        co_return DriverResult<QVariant>::ok(QVariant(true));
    }
};
