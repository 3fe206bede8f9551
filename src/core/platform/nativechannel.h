#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>

// The method channel through which the program asks its host about the machine. On a desktop
// there is no host: every method is missing unless a handler was installed (tests do).
class NativeChannel
{
public:
    enum class Status { Ok, HostError, NotImplemented };
    struct Reply
    {
        Status status = Status::NotImplemented;
        QVariant value;
        QString errorMessage; // for HostError
    };
    using Handler = std::function<Reply()>;

    explicit NativeChannel(QString name);

    const QString &name() const { return m_name; }
    void setHandler(const QString &method, Handler handler);

    // Answers on a later event-loop turn, as a host would.
    QCoro::Task<Reply> invoke(const QString &method);

private:
    QString m_name;
    std::map<QString, Handler> m_handlers;
};

// The channel name the program uses.
inline QString nativeChannelName()
{
    return QStringLiteral("com.moskel.tavolen/native");
}
