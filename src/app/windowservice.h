#pragma once

#include <QCoroTask>
#include <QSize>

// The desktop window: its start size, applied when the root view is shown.
class WindowService
{
public:
    QCoro::Task<> init();
    QSize startSize() const { return m_startSize; }

private:
    QSize m_startSize{1280, 800};
};
