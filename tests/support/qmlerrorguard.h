#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Fails the running test when QML reports a runtime error (a TypeError or ReferenceError, a call of
// something that is not a function, a write to a read-only property, a property read off null or
// undefined). testmain puts one in front of Qt Test's message handler for every test class, so no
// class opts in. Errors on other threads are handed to the main thread and fail the test running
// there; errors outside any test function (a test object's construction or teardown) are kept for
// takeUnreported().
class QmlErrorGuard
{
public:
    QmlErrorGuard();
    ~QmlErrorGuard();
    QmlErrorGuard(const QmlErrorGuard &) = delete;
    QmlErrorGuard &operator=(const QmlErrorGuard &) = delete;

    // Whether `message` (one line of Qt's message output) is a QML runtime error.
    static bool isQmlError(const QString &message);
    // What the guard does with each warning it sees, for errors that reach the test another way
    // (a QML engine's warnings signal): a runtime error that no ExpectQmlError claims fails the
    // running test function, or is kept for takeUnreported() when none runs.
    static void check(const QString &message, const char *file = nullptr, int line = 0);
    // The errors that reached no test function since the last call.
    static QStringList takeUnreported();

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QtMessageHandler m_previous = nullptr;
    QtMessageHandler m_outer = nullptr;
};

// While it lives, QML runtime errors whose text contains `text` are expected: they are printed and
// counted, and fail nothing. For tests of error handling only.
class ExpectQmlError
{
public:
    explicit ExpectQmlError(QString text);
    ~ExpectQmlError();
    ExpectQmlError(const ExpectQmlError &) = delete;
    ExpectQmlError &operator=(const ExpectQmlError &) = delete;

    // How many matching errors arrived so far (from any thread).
    int count() const;

private:
    QString m_text;
};
