#pragma once

#include "core/db/appdatabase.h"

#include <QCoroTask>
#include <QString>

// Holds the opened database for the whole run. When the open failed the service stays registered,
// every call on its DAOs fails with error(), and the file is left as it was.
class DatabaseService
{
public:
    struct Options
    {
        QString directory; // empty: the application data directory
        QString keychainService = QStringLiteral("Tavolen");
        QString keychainKey = QStringLiteral("database_key");
        bool useCredentialStore = true;
        int storeTimeoutMs = 30000; // a credential store silent this long counts as absent
    };

    DatabaseService();
    explicit DatabaseService(Options options);

    // Finds the key and opens the database. Throws std::runtime_error when it cannot be opened
    // (the start-up wrapper logs it); the service keeps the reason in error().
    QCoro::Task<> init();
    // Stores every write issued so far and closes the database before it returns.
    void onClose();

    bool isOpen() const { return m_database.isOpen(); }
    QString error() const { return m_error; }
    QString path() const;
    QString keyFilePath() const;

    AppDatabase &database() { return m_database; }
    const AppDatabase &database() const { return m_database; }
    LibraryDao libraryDao() const { return m_database.libraryDao(); }
    VideoHistoryDao videoHistoryDao() const { return m_database.videoHistoryDao(); }

private:
    QString directory() const;
    [[noreturn]] void fail(const QString &error);

    Options m_options;
    AppDatabase m_database;
    QString m_error = QStringLiteral("database not open");
};
