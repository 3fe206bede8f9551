#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A Secret Service of our own on the session bus (tests/support/fake_secret_service.py) that can
// hold the answers of chosen methods, so the store answers after the client's time-out.
//
// start() points the process's credential-store client (libsecret) at it through
// SECRET_SERVICE_BUS_NAME. libsecret keeps its connection to the service for the life of the
// process, so start it before the first credential-store call and keep one for the whole class.
class FakeSecretService
{
public:
    FakeSecretService() = default;
    ~FakeSecretService();
    FakeSecretService(const FakeSecretService &) = delete;
    FakeSecretService &operator=(const FakeSecretService &) = delete;

    bool start(QString *error);

    // Keeps the answers of `method` ("CreateItem", "SearchItems", "Delete") until release().
    void hold(const QString &method);
    // Answers every held call of `method` and stops holding it.
    void release(const QString &method);
    // Forgets every stored item and every hold.
    void reset();

    // Runs the event loop until the service printed `event` ("held CreateItem") since the last
    // reset, or `timeoutMs` passed.
    bool waitForEvent(const QString &event, int timeoutMs = 10000);
    // Every event printed since the last reset.
    QStringList events();

private:
    bool command(const QString &line);
    void readLines();

    QProcess m_process;
    QStringList m_events;
    QStringList m_held;
    QByteArray m_partial;
};
