#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QQuickWindow>

#include <vector>

// The frame swaps of a window from the recorder's making on, timed where they happen (the render
// thread with the threaded loop); the connection goes with the recorder.
class FrameSwapRecorder
{
public:
    explicit FrameSwapRecorder(QQuickWindow *window)
    {
        m_clock.start();
        m_connection = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                QMutexLocker locked(&m_lock);
                m_swaps.push_back(double(m_clock.nsecsElapsed()) / 1e6);
            },
            Qt::DirectConnection);
    }
    ~FrameSwapRecorder() { QObject::disconnect(m_connection); }
    FrameSwapRecorder(const FrameSwapRecorder &) = delete;
    FrameSwapRecorder &operator=(const FrameSwapRecorder &) = delete;

    // Milliseconds since the recorder was made.
    qint64 elapsedMs() const { return m_clock.elapsed(); }
    // The same, to the nanosecond: a start point on the swaps' clock.
    double nowMs() const { return double(m_clock.nsecsElapsed()) / 1e6; }
    // When the last swap so far happened (on the recorder's clock), -1 before the first.
    double lastSwapMs() const
    {
        QMutexLocker locked(&m_lock);
        return m_swaps.empty() ? -1 : m_swaps.back();
    }
    int frames() const
    {
        QMutexLocker locked(&m_lock);
        return int(m_swaps.size());
    }
    // The intervals between the swaps so far, in ms.
    std::vector<double> intervals() const
    {
        QMutexLocker locked(&m_lock);
        std::vector<double> out;
        for (size_t i = 1; i < m_swaps.size(); ++i)
            out.push_back(m_swaps[i] - m_swaps[i - 1]);
        return out;
    }

private:
    mutable QMutex m_lock;
    std::vector<double> m_swaps;
    QElapsedTimer m_clock;
    QMetaObject::Connection m_connection;
};
