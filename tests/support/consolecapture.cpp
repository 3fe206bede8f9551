#include "support/consolecapture.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace {
ConsoleCapture *g_consoleCapture = nullptr;
// Read by other threads, which must not reach into a capture the main thread may be deleting.
std::atomic<QtMessageHandler> g_previous{nullptr};
} // namespace

ConsoleCapture::ConsoleCapture()
{
    Q_ASSERT(!g_consoleCapture);
    g_consoleCapture = this;
    m_previous = qInstallMessageHandler(&ConsoleCapture::keep);
    g_previous.store(m_previous);
}

ConsoleCapture::~ConsoleCapture()
{
    qInstallMessageHandler(m_previous);
    g_consoleCapture = nullptr;
}

void ConsoleCapture::keep(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Lines from other threads are handed on but not kept: the list is the main thread's.
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread() && g_consoleCapture)
        g_consoleCapture->m_lines.append(message);
    if (const QtMessageHandler previous = g_previous.load())
        previous(type, context, message);
}
