#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the lines written to Qt's message output (qDebug, QML's console) while it lives; they
// still reach the handler that was there before. One at a time, on the main thread.
class ConsoleCapture
{
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    const QStringList &lines() const { return m_lines; }
    bool contains(const QString &line) const { return m_lines.contains(line); }

private:
    static void keep(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};
