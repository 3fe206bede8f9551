#include "support/consolecapture.h"

namespace {
ConsoleCapture *g_consoleCapture = nullptr;
}

ConsoleCapture::ConsoleCapture()
{
    Q_ASSERT(!g_consoleCapture);
    g_consoleCapture = this;
    m_previous = qInstallMessageHandler(&ConsoleCapture::keep);
}

ConsoleCapture::~ConsoleCapture()
{
    qInstallMessageHandler(m_previous);
    g_consoleCapture = nullptr;
}

void ConsoleCapture::keep(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    ConsoleCapture *capture = g_consoleCapture;
    if (!capture)
        return;
    capture->m_lines.append(message);
    if (capture->m_previous)
        capture->m_previous(type, context, message);
}
