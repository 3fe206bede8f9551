#pragma once

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <functional>

// Keeps one private file (mode 0600) up to date with the latest of a run of saves. A save's
// bytes are made and written on a worker thread; the saves of one window are coalesced, the last
// one wins; the file is replaced whole, so a crash leaves the old or the new content, never a
// cut one. flush() (and the destructor) writes what still waits and waits for it.
class DeferredFileWriter : public QObject
{
    Q_OBJECT
public:
    // Makes the bytes to write; runs on a worker, so it must own everything it reads.
    using Producer = std::function<QByteArray()>;

    DeferredFileWriter(QString path, std::chrono::milliseconds window, QObject *parent = nullptr);
    ~DeferredFileWriter() override;

    const QString &path() const { return m_path; }
    // Queues `produce`; it replaces a save that has not started yet. The first save of a quiet
    // spell starts the window; the latest save of the window is written when it ends.
    void schedule(Producer produce);
    // Blocks until the file holds the last save: a running write ends, a waiting one runs here.
    void flush();
    // A save waits for its window or is being written.
    bool isBusy() const;

    // Writes `bytes` to `path` through a temporary file of mode 0600 that then replaces it.
    static bool writeWhole(const QString &path, const QByteArray &bytes, QString *error);

Q_SIGNALS:
    // A write ended; `ok` false when the file could not be replaced (logged).
    void written(bool ok);

private:
    void startWrite();
    void onWriteDone(quint64 serial);

    QString m_path;
    QTimer m_timer;
    QThreadPool m_pool;
    Producer m_pending;
    QFuture<bool> m_running;
    bool m_writing = false;
    quint64 m_serial = 0;
};
