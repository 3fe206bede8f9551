#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <vector>

// One step of the service start: creates a service, registers it, and runs its start.
// It may fail by throwing; runServiceInit turns that into a log line.
struct ServiceInit
{
    QString name;
    std::function<QCoro::Task<>()> run;
};

// Runs one initialiser and waits for it. A failure is logged as "服务初始化失败 " and the error;
// it never passes a failure on.
QCoro::Task<> runServiceInit(ServiceInit init);

// Phase 1 runs one initialiser after another; phase 2 starts every initialiser in order (each
// running until it first waits) and then waits for all of them. One failing cancels none.
QCoro::Task<> initServices(std::vector<ServiceInit> phase1, std::vector<ServiceInit> phase2);
