#pragma once

#include "library/driver/basedriver.h"
#include "library/driver/operationsets.h"

// The driver of local folders: no HTTP client, no headers.
class LocalDriver : public BaseDriver, public FileDriver
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return QStringLiteral("LocalDriver"); }
};
