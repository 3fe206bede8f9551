#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <QScopeGuard>
#include <QtGlobal>

#include <memory>

// Tells the requests that wait for a running sign-in that it has ended.
class LoginFlightNotifier : public QObject
{
    Q_OBJECT
public:
    void finish() { Q_EMIT finished(); }
Q_SIGNALS:
    void finished();
};

// One sign-in at a time for a driver that signs in again when its server rejects a token.
// A rejection starts a sign-in only when none runs (it joins the running one) and its request was
// prepared after the last sign-in finished (an older request's rejection is already answered by
// the newer token).
class LoginFlight
{
public:
    // The number of sign-ins finished; a request remembers it when it is prepared.
    quint64 generation() const { return m_generation; }
    bool running() const { return m_running; }
    bool shouldStart(quint64 preparedAt) const { return !m_running && preparedAt == m_generation; }
    // Whether the last sign-in that finished opened a session (false before the first).
    bool lastSucceeded() const { return m_lastSucceeded; }
    // The sign-in that runs records its outcome before it ends.
    void recordResult(bool succeeded) { m_lastSucceeded = succeeded; }
    // Marks a sign-in as running until the returned guard goes; then the waiters resume.
    [[nodiscard]] auto begin()
    {
        m_running = true;
        return qScopeGuard([this] {
            m_running = false;
            ++m_generation;
            // A copy: a waiter that resumes may start the next sign-in, which must not find the
            // notifier of this one gone.
            const std::shared_ptr<LoginFlightNotifier> notifier = m_notifier;
            notifier->finish();
        });
    }
    // Resumes when the running sign-in has ended; at once when none runs.
    QCoro::Task<> waitForRunning()
    {
        if (!m_running)
            co_return;
        const std::shared_ptr<LoginFlightNotifier> notifier = m_notifier;
        co_await qCoro(notifier.get(), &LoginFlightNotifier::finished);
    }

    // Signs in again for a request prepared at `preparedAt` that the server refused: joins the
    // sign-in that runs, or answers from the one that ended since the request was prepared, or
    // starts `signIn` (a callable returning a task of a result with `success`). True when a
    // session is open afterwards.
    template<typename SignIn>
    QCoro::Task<bool> renew(quint64 preparedAt, SignIn signIn)
    {
        if (m_running) {
            auto waiting = waitForRunning();
            co_await std::move(waiting);
            co_return m_lastSucceeded;
        }
        if (preparedAt != m_generation)
            co_return m_lastSucceeded;
        auto signing = signIn();
        const auto result = co_await std::move(signing);
        co_return result.success;
    }

private:
    bool m_running = false;
    bool m_lastSucceeded = false;
    quint64 m_generation = 0;
    std::shared_ptr<LoginFlightNotifier> m_notifier = std::make_shared<LoginFlightNotifier>();
};
