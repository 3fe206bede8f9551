/*
 * Emits a message at once if toastRequested has a listener, else queues it until takePending()
 * empties the queue.
 */
#include "ui/shell/toastservice.h"

#include <QMetaMethod>

#include <utility>

namespace {
constexpr qsizetype kMaxPending = 8;
}

void ToastService::showToast(const QString &message)
{
    if (isSignalConnected(QMetaMethod::fromSignal(&ToastService::toastRequested))) {
        Q_EMIT toastRequested(message);
        return;
    }
    // A full queue drops its oldest message.
    if (m_pending.size() == kMaxPending)
        m_pending.removeFirst();
    m_pending.append(message);
}

QStringList ToastService::takePending()
{
    return std::exchange(m_pending, {});
}
