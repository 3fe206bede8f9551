#pragma once

#include <QCoroTask>

// Holds the opened database. No database until init() has opened it.
class DatabaseService
{
public:
    QCoro::Task<> init();
    bool isOpen() const { return m_open; }

private:
    bool m_open = false;
};
