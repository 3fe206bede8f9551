#pragma once

#include <QCoroTask>

// The tray icon and its menu; nothing is shown where no tray host runs.
class TrayService
{
public:
    QCoro::Task<> init();
};
