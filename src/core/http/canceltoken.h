#pragma once

#include <QObject>
#include <QString>

#include <memory>

// Lets a caller give up on a request (a search typed over, a page closed).
class CancelToken : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool isCancelled() const { return m_cancelled; }
    // `reason` becomes the error text of the requests it ends ("cancelled" without one).
    void cancel(const QString &reason = QString())
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        m_reason = reason;
        Q_EMIT cancelled();
    }
    QString reason() const { return m_reason; }

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
    QString m_reason;
};

using CancelTokenPtr = std::shared_ptr<CancelToken>;
