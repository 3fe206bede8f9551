/*
 * Tries to take a lock file named after the application and turns a failure into a result and a
 * text for the user; the path is fixed in the constructor, so the application name must be set
 * before an object is made.
 */
#include "core/startup/singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

SingleInstanceLock::SingleInstanceLock()
    : m_path(QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
                 .filePath(QCoreApplication::applicationName() + u".lock"_s))
    , m_lock(std::make_unique<QLockFile>(m_path))
{
    // Held for the whole run, however long: only a dead holder makes it stale.
    m_lock->setStaleLockTime(0);
}

SingleInstanceLock::~SingleInstanceLock() = default;

SingleInstanceLock::Result SingleInstanceLock::acquire(QString *message)
{
    // A timeout of 0 fails at once instead of waiting for the holder to exit.
    if (m_lock->tryLock(0))
        return Result::Acquired;
    if (m_lock->error() == QLockFile::LockFailedError) {
        // Stays 0 when the holder's details cannot be read; the text then leaves out the process
        // part.
        qint64 pid = 0;
        QString host;
        QString app;
        m_lock->getLockInfo(&pid, &host, &app);
        *message = QCoreApplication::applicationName() + u" is already running"_s
                   + (pid > 0 ? u" (process "_s + QString::number(pid) + u')' : QString())
                   + u"; only one copy may use its database. Lock file: "_s + m_path;
        return Result::HeldElsewhere;
    }
    *message = u"cannot create the lock file "_s + m_path;
    return Result::Unavailable;
}
