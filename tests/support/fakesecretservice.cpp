/*
 * Runs a Python script as a child process and steers it with lines of text: commands go to its
 * standard input, and its standard output comes back as events. Events pile up in a list until
 * `reset`, and waiting means looking for an exact line in that list. `start` has to succeed before
 * the commands are of use.
 */
#include "support/fakesecretservice.h"

#include <QCoreApplication>
#include <QTest>

using namespace Qt::StringLiterals;

FakeSecretService::~FakeSecretService()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel(); // the service ends when its input ends
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
}

bool FakeSecretService::start(QString *error)
{
    // `error` is written without a null check on each failing path, so callers must pass a valid
    // pointer.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        *error = u"no session bus"_s;
        return false;
    }
    // The process id keeps test programs running at the same time on one bus from claiming the
    // same name.
    const QString name = u"org.tavolen.test.Secrets.p"_s + QString::number(QCoreApplication::applicationPid());
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
    // The system interpreter: the Debian packages of its D-Bus bindings belong to it.
    m_process.start(u"/usr/bin/python3"_s, {QStringLiteral(FAKE_SECRET_SERVICE_PY), name});
    if (!m_process.waitForStarted(10000)) {
        *error = m_process.errorString();
        return false;
    }
    if (!waitForEvent(u"ready"_s)) {
        *error = u"the fake Secret Service did not start: "_s + QString::fromUtf8(m_process.readAllStandardError());
        return false;
    }
    // Set after "ready", so a failed start leaves the environment as it was.
    qputenv("SECRET_SERVICE_BUS_NAME", name.toUtf8());
    return true;
}

void FakeSecretService::readLines()
{
    m_partial += m_process.readAllStandardOutput();
    qsizetype end = 0;
    // Output can arrive cut anywhere: "held Cre" stays in `m_partial` until "ateItem\n" completes
    // the event.
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_events << QString::fromUtf8(m_partial.left(end));
        m_partial.remove(0, end + 1);
    }
}

QStringList FakeSecretService::events()
{
    m_process.waitForReadyRead(0);
    readLines();
    return m_events;
}

bool FakeSecretService::waitForEvent(const QString &event, int timeoutMs)
{
    // The wait also ends when the process exits, to avoid sitting out the time-out; the second
    // look at the list then decides the result.
    return QTest::qWaitFor(
               [&] {
                   readLines();
                   return m_events.contains(event) || m_process.state() == QProcess::NotRunning;
               },
               timeoutMs)
           && m_events.contains(event);
}

bool FakeSecretService::command(const QString &line)
{
    m_process.write(line.toUtf8() + '\n');
    return waitForEvent(u"ok "_s + line);
}

void FakeSecretService::hold(const QString &method)
{
    m_held << method;
    command(u"hold "_s + method);
}

void FakeSecretService::release(const QString &method)
{
    m_held.removeAll(method);
    command(u"release "_s + method);
}

void FakeSecretService::reset()
{
    // Iterates over a copy because `release` removes from `m_held`.
    for (const QString &method : QStringList(m_held))
        release(method);
    command(u"clear"_s);
    // Cleared last, so the acknowledgements of the commands above are dropped too.
    m_events.clear();
}
