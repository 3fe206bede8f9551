#pragma once

#include <QCoroTask>
#include <QString>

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

    explicit SecretStore(QString service = QStringLiteral("tavolen"));

    QCoro::Task<ReadResult> read(const QString &key) const;
    // Ok, or Unavailable with the store's error text in `error`.
    QCoro::Task<Status> write(const QString &key, const QString &value, QString *error = nullptr) const;
    QCoro::Task<Status> remove(const QString &key) const;

private:
    QString m_service;
};
