#include "support/qmlerrorguard.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

struct Expectation
{
    const ExpectQmlError *scope = nullptr;
    QString text;
    int count = 0;
};

struct Reported
{
    QString message;
    QByteArray file;
    int line = 0;
};

// The handler the innermost guard hands messages on to, and the one below the outermost guard.
std::atomic<QtMessageHandler> g_next{nullptr};
std::atomic<QtMessageHandler> g_base{nullptr};
thread_local bool t_handling = false;

QMutex g_mutex; // guards the three lists below
QList<Expectation> g_expected;
QList<Reported> g_pending; // from other threads, not yet handed to a test function
QStringList g_unreported;  // reached no test function

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool claimExpected(const QString &message)
{
    QMutexLocker lock(&g_mutex);
    for (Expectation &e : g_expected) {
        if (message.contains(e.text)) {
            ++e.count;
            return true;
        }
    }
    return false;
}

void failCurrentTest(const Reported &error)
{
    // One failure tells; the errors after it in the same test function are still printed.
    if (QTest::currentTestFailed())
        return;
    const QByteArray text = "QML runtime error: " + error.message.toUtf8();
    QTest::qFail(text.constData(), error.file.isEmpty() ? "unknown file" : error.file.constData(), error.line);
}

// On the main thread: the errors other threads reported fail the running test function, or wait
// for takeUnreported() when none runs.
void reportPending()
{
    QList<Reported> pending;
    {
        QMutexLocker lock(&g_mutex);
        pending.swap(g_pending);
        if (!QTest::currentTestFunction()) {
            for (const Reported &error : pending)
                g_unreported << error.message;
            return;
        }
    }
    for (const Reported &error : pending)
        failCurrentTest(error);
}

} // namespace

QmlErrorGuard::QmlErrorGuard()
{
    m_outer = g_next.load();
    m_previous = qInstallMessageHandler(&QmlErrorGuard::handle);
    g_next.store(m_previous);
    if (!m_outer)
        g_base.store(m_previous);
}

QmlErrorGuard::~QmlErrorGuard()
{
    qInstallMessageHandler(m_previous);
    g_next.store(m_outer);
    if (!m_outer)
        g_base.store(nullptr);
}

bool QmlErrorGuard::isQmlError(const QString &message)
{
    for (const QString &text :
         {u"TypeError"_s, u"ReferenceError"_s, u"is not a function"_s, u"Cannot assign to read-only property"_s}) {
        if (message.contains(text))
            return true;
    }
    const qsizetype read = message.indexOf(u"Cannot read property "_s);
    return read >= 0 && (message.indexOf(u" of null"_s, read) > 0 || message.indexOf(u" of undefined"_s, read) > 0);
}

QStringList QmlErrorGuard::takeUnreported()
{
    QMutexLocker lock(&g_mutex);
    QStringList errors;
    errors.swap(g_unreported);
    for (const Reported &error : std::as_const(g_pending))
        errors << error.message;
    g_pending.clear();
    return errors;
}

void QmlErrorGuard::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Qt Test hands the messages it does not log to the handler it replaced, which is a guard too.
    if (t_handling) {
        if (const QtMessageHandler base = g_base.load())
            base(type, context, message);
        return;
    }
    t_handling = true;
    if (const QtMessageHandler next = g_next.load())
        next(type, context, message);
    t_handling = false;

    if (type == QtWarningMsg || type == QtCriticalMsg)
        check(message, context.file, context.line);
}

void QmlErrorGuard::check(const QString &message, const char *file, int line)
{
    if (!isQmlError(message) || claimExpected(message))
        return;
    const Reported error{message, QByteArray(file), line};
    if (!onMainThread()) {
        // Qt Test's state belongs to the main thread: the failure is made there.
        {
            QMutexLocker lock(&g_mutex);
            g_pending << error;
        }
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] { reportPending(); }, Qt::QueuedConnection);
        return;
    }
    if (!QTest::currentTestFunction()) {
        QMutexLocker lock(&g_mutex);
        g_unreported << message;
        return;
    }
    reportPending();
    failCurrentTest(error);
}

ExpectQmlError::ExpectQmlError(QString text)
    : m_text(std::move(text))
{
    QMutexLocker lock(&g_mutex);
    g_expected.append(Expectation{this, m_text, 0});
}

ExpectQmlError::~ExpectQmlError()
{
    QMutexLocker lock(&g_mutex);
    g_expected.removeIf([this](const Expectation &e) { return e.scope == this; });
}

int ExpectQmlError::count() const
{
    QMutexLocker lock(&g_mutex);
    for (const Expectation &e : g_expected) {
        if (e.scope == this)
            return e.count;
    }
    return 0;
}
