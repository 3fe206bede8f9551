#pragma once

#include "core/db/dbresult.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

// The database key: a random 256-bit key kept in the platform credential store. Where the store
// does not keep it, the key lives in a file of mode 0600 beside the database. There is one key per
// database, ever: a key is made only for a database that holds no encrypted data yet, and it is
// kept (in the store, or in the file) before anything is encrypted with it.
class DatabaseKeyStore
{
public:
    struct Options
    {
        QString service = QStringLiteral("Tavolen");
        QString key = QStringLiteral("database_key");
        QString keyFile; // the fallback file
        bool useCredentialStore = true;
        int storeTimeoutMs = 30000; // a store that stays silent this long counts as absent
    };

    enum class Store { Off, Found, Missing, Refused, Absent };

    // What the credential store and the key file hold.
    struct Found
    {
        Store store = Store::Off;
        QByteArray storeKey; // set when the store holds a valid key
        QString storeError;  // why the store gave no usable key
        bool keyFileExists = false;
        QByteArray fileKey; // set when the key file holds a valid key
        QString fileError;  // why an existing key file cannot be used

        // The keys worth trying on an existing database: the store's first, each once.
        QList<QByteArray> candidates() const;
        // Why no key was found, for the error a caller reports.
        QString whyNone() const;
        // A store that refused, a store entry or key file we cannot read: making a new key would
        // hide the problem, so none is made.
        bool forbidsNewKey() const;
    };

    explicit DatabaseKeyStore(Options options);

    QCoro::Task<Found> find();

    // The one key of a new database. It is offered to the store when the store answered; when
    // the store does not confirm it in time, the same key goes to the key file. The key is
    // returned only once it is kept somewhere.
    QCoro::Task<DbResult<QByteArray>> create(Found found);

    // `proven` opened the database. The store gets it where it holds another key or none (unless
    // it was offered already in this start), and the key file goes once the store holds `proven`.
    QCoro::Task<> settle(Found found, QByteArray proven);

    static QByteArray newKey();
    static bool isValidKey(const QByteArray &key);
    // Writes `key` to a temporary file of mode 0600, syncs it, renames it to `path` and syncs the
    // directory, so the key is on disk before the call returns.
    static DbResult<bool> writeKeyFile(const QString &path, const QByteArray &key);

private:
    Options m_options;
    QByteArray m_offered; // the key offered to the store in this start
};
