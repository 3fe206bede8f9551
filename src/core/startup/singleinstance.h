#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// One copy of the program per user: a second one would write the same database. The lock is a
// file in the runtime directory, held while this object lives; the system releases it when the
// process ends, however it ends.
class SingleInstanceLock
{
public:
    SingleInstanceLock();
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    enum class Result { Acquired, HeldElsewhere, Unavailable };
    // Takes the lock. HeldElsewhere: another copy runs; Unavailable: the lock file cannot be made.
    // `message` says why when the lock was not taken.
    Result acquire(QString *message);

    QString path() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
