#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>

namespace QKeychain {
class Job;
}

// Secrets in the platform credential store (the Secret Service on Linux), one entry per key under
// the program's service name. Never falls back to a plain file by itself.
class SecretStore
{
public:
    enum class Status { Ok, NotFound, Unavailable };
    struct ReadResult
    {
        Status status = Status::Unavailable;
        QString value;
        QString error;
    };

    // A store that has not answered within `timeout` counts as unavailable for that call.
    explicit SecretStore(QString service = QStringLiteral("tavolen"),
                         std::chrono::milliseconds timeout = kDefaultTimeout);

    QCoro::Task<ReadResult> read(const QString &key) const;
    // Ok, or Unavailable with the store's error text in `error`.
    QCoro::Task<Status> write(const QString &key, const QString &value, QString *error = nullptr) const;
    QCoro::Task<Status> remove(const QString &key) const;

    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

    // What one credential-store job answered.
    struct JobAnswer
    {
        bool answered = false; // false: no answer within the time-out
        int error = 0;         // QKeychain::Error
        QString errorString;
        QByteArray data; // what a read job found
    };

    // Starts `job` (taking it over) and waits at most `timeout` for its answer. A job that has not
    // answered by then stays alive and deletes itself when it really ends, so a late answer from
    // the store reaches a live object; only the caller stops waiting. Never uses a plain file.
    static QCoro::Task<JobAnswer> runJob(QKeychain::Job *job, std::chrono::milliseconds timeout);

    // Jobs started and not yet ended, across the process.
    static int jobsInFlight();

private:
    QString m_service;
    std::chrono::milliseconds m_timeout;
};
