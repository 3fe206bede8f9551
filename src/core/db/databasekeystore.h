#pragma once

#include "core/db/dbresult.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

// Finds or makes the database key: a random 256-bit key kept in the platform credential store.
// Where no credential store answers, the key lives in a file of mode 0600 beside the database.
class DatabaseKeyStore
{
public:
    struct Options
    {
        QString service = QStringLiteral("Tavolen");
        QString key = QStringLiteral("database_key");
        QString keyFile;              // the fallback file
        bool useCredentialStore = true;
        int storeTimeoutMs = 30000;   // a store that stays silent this long counts as absent
    };

    explicit DatabaseKeyStore(Options options);

    // The key as 64 lower-case hex digits. Fails when the store refuses access or holds a key that
    // is not one of ours (nothing is replaced then).
    QCoro::Task<DbResult<QByteArray>> loadOrCreate();

    // Where the key came from in the last loadOrCreate().
    enum class Source { None, CredentialStore, KeyFile };
    Source source() const { return m_source; }

    static QByteArray newKey();
    static bool isValidKey(const QByteArray &key);

private:
    DbResult<QByteArray> fromKeyFile();

    Options m_options;
    Source m_source = Source::None;
};
