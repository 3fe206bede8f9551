/*
 * Coalesces saves of one file and writes them off the calling thread. schedule keeps only the
 * latest producer and starts the timer; startWrite hands that producer to a one-thread pool, and
 * onWriteDone reports the result and starts a new window if another save came in. flush cuts this
 * cycle short and finishes on the calling thread. The members are touched only outside the worker,
 * which gets its own copies.
 */
#include "core/settings/deferredfilewriter.h"

#include "core/log/applogger.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QSaveFile>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace {

// Called on the worker by startWrite and on the calling thread by flush.
bool produceAndWrite(const QString &path, const DeferredFileWriter::Producer &produce)
{
    QString error;
    if (DeferredFileWriter::writeWhole(path, produce(), &error))
        return true;
    AppLogger::error(u"保存文件失败 => "_s + QFileInfo(path).fileName() + u": "_s + error);
    return false;
}

} // namespace

DeferredFileWriter::DeferredFileWriter(QString path, std::chrono::milliseconds window, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(window);
    connect(&m_timer, &QTimer::timeout, this, &DeferredFileWriter::startWrite);
    // Writes one after another, in the order of their saves.
    m_pool.setMaxThreadCount(1);
}

DeferredFileWriter::~DeferredFileWriter()
{
    flush();
}

void DeferredFileWriter::schedule(Producer produce)
{
    m_pending = std::move(produce);
    // A running timer is not restarted, so steady saves cannot put off the write: with a window of
    // 500 ms, saves at 0, 200 and 400 give one write at 500 with the last content. During a write,
    // onWriteDone starts the timer instead.
    if (!m_timer.isActive() && !m_writing)
        m_timer.start();
}

bool DeferredFileWriter::isBusy() const
{
    return m_writing || m_timer.isActive() || m_pending;
}

void DeferredFileWriter::startWrite()
{
    if (m_writing || !m_pending)
        return;
    Producer produce = std::move(m_pending);
    // A moved-from std::function need not be empty, and m_pending is tested as a flag.
    m_pending = nullptr;
    m_writing = true;
    // Ties the watcher's later signal to this write.
    const quint64 serial = ++m_serial;
    m_running = QtConcurrent::run(&m_pool, [path = m_path, produce = std::move(produce)] {
        return produceAndWrite(path, produce);
    });
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, serial] {
        watcher->deleteLater();
        onWriteDone(serial);
    });
    watcher->setFuture(m_running);
}

void DeferredFileWriter::onWriteDone(quint64 serial)
{
    // The signal can arrive after flush has reported the write, even with a newer one running:
    // serial 1 then meets m_serial 2 and is ignored.
    if (!m_writing || serial != m_serial)
        return; // flush() took this result already
    m_writing = false;
    const bool ok = m_running.isValid() && m_running.result();
    // A slot may call schedule here and start the timer itself, hence the isActive check below.
    Q_EMIT written(ok);
    // A save that came during the write waits out a window of its own.
    if (m_pending && !m_timer.isActive())
        m_timer.start();
}

void DeferredFileWriter::flush()
{
    m_timer.stop();
    if (m_writing) {
        m_running.waitForFinished();
        // Cleared before the signal, so that the watcher's handler does not report this write
        // again.
        m_writing = false;
        Q_EMIT written(m_running.result());
    }
    // Comes after the wait above, so the newest content reaches the file last.
    if (m_pending) {
        Producer produce = std::move(m_pending);
        m_pending = nullptr;
        Q_EMIT written(produceAndWrite(m_path, produce));
    }
}

// `error` must not be null; it is set only on failure.
bool DeferredFileWriter::writeWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // The temporary file is the one that becomes `path`: its mode is the file's.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write counts as a failure too, and `path` keeps its old content.
    if (file.write(bytes) != bytes.size()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // Only here does the temporary file take the place of `path`.
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
