/*
 * Runs each credential-store operation as a QKeychain job and lets a coroutine wait for it with a
 * time limit. read, write and remove build a job, pass it to runJob and translate the JobAnswer
 * into a Status. In runJob the finished handler and a timer share one PendingAnswer, whose promise
 * wakes the coroutine. The wait and the job end separately, so a job may outlive the call that
 * started it.
 */
#include "core/platform/secretstore.h"

#include <QCoroFuture>
#include <QPromise>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Raised before a job starts and lowered only in its finished handler. A time-out does not lower
// it, so it can stay above zero after callers have gone on.
std::atomic<int> g_jobsInFlight{0};

// The meeting point of a job's answer and its time-out: whichever comes first settles the wait.
// Owned jointly by the waiting coroutine and the job's finished handler.
struct PendingAnswer
{
    QPromise<SecretStore::JobAnswer> promise;
    QTimer timer;
    bool settled = false;

    // Only the first call counts, since the promise may be finished just once. With a limit of
    // 30000 ms, an answer at 31000 ms finds `settled` set and is dropped.
    void settle(SecretStore::JobAnswer answer)
    {
        if (settled)
            return;
        settled = true;
        timer.stop();
        promise.addResult(std::move(answer));
        promise.finish();
    }
};

} // namespace

SecretStore::SecretStore(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service))
    , m_timeout(timeout)
{
}

int SecretStore::jobsInFlight()
{
    return g_jobsInFlight.load();
}

QCoro::Task<SecretStore::JobAnswer> SecretStore::runJob(QKeychain::Job *job, std::chrono::milliseconds timeout)
{
    // The finished handler reads the job and then deletes it itself, so the job must not do so on
    // its own.
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // never a plain file
    auto pending = std::make_shared<PendingAnswer>();
    QFuture<JobAnswer> future = pending->promise.future();
    pending->promise.start();
    ++g_jobsInFlight;
    // The store's backend calls back into the job whenever it answers: the job lives until then.
    QObject::connect(job, &QKeychain::Job::finished, job, [pending, job] {
        JobAnswer answer{true, job->error(), job->errorString(), {}};
        // Only a read job carries data; for the others `data` stays empty.
        if (const auto *read = qobject_cast<const QKeychain::ReadPasswordJob *>(job))
            answer.data = read->binaryData();
        pending->settle(std::move(answer));
        --g_jobsInFlight;
        job->deleteLater();
    });
    pending->timer.setSingleShot(true);
    // A raw pointer, because a shared one held by the timer's own connection would keep the
    // PendingAnswer that contains the timer alive forever. It is valid whenever the timer fires,
    // as the timer is a member of it.
    QObject::connect(&pending->timer, &QTimer::timeout, &pending->timer, [p = pending.get()] {
        p->settle(JobAnswer{false, QKeychain::OtherError, u"no answer from the credential store"_s, {}});
    });
    pending->timer.start(timeout);
    job->start();
    JobAnswer answer = co_await future;
    co_return answer;
}

// `key` and the members are used only before the wait; afterwards just the answer is read.
QCoro::Task<SecretStore::ReadResult> SecretStore::read(const QString &key) const
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    auto running = runJob(job, m_timeout);
    const JobAnswer answer = co_await std::move(running);
    if (answer.answered && answer.error == QKeychain::NoError)
        co_return ReadResult{Status::Ok, QString::fromUtf8(answer.data), {}};
    if (answer.answered && answer.error == QKeychain::EntryNotFound)
        co_return ReadResult{Status::NotFound, {}, {}};
    // A time-out ends here too: it comes with `answered` false and its own error text.
    co_return ReadResult{Status::Unavailable, {}, answer.errorString};
}

// `error` is written after the wait, so it must stay valid until the task ends. It is left
// untouched on success.
QCoro::Task<SecretStore::Status> SecretStore::write(const QString &key, const QString &value, QString *error) const
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    auto running = runJob(job, m_timeout);
    const JobAnswer answer = co_await std::move(running);
    if (answer.answered && answer.error == QKeychain::NoError)
        co_return Status::Ok;
    if (error)
        *error = answer.errorString;
    co_return Status::Unavailable;
}

QCoro::Task<SecretStore::Status> SecretStore::remove(const QString &key) const
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    auto running = runJob(job, m_timeout);
    const JobAnswer answer = co_await std::move(running);
    if (answer.answered && answer.error == QKeychain::NoError)
        co_return Status::Ok;
    // Kept apart from Unavailable, so the caller can tell an entry that was already gone from a
    // store that failed.
    if (answer.answered && answer.error == QKeychain::EntryNotFound)
        co_return Status::NotFound;
    co_return Status::Unavailable;
}
