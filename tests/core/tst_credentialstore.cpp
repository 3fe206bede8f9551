#include "core/db/appdatabase.h"
#include "core/db/databasekeystore.h"
#include "core/db/databaseservice.h"
#include "core/platform/secretstore.h"
#include "core/settings/settingservice.h"
#include "support/fakesecretservice.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <qt6keychain/keychain.h>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kFileKey = QByteArray(32, '\x5a').toHex();
const QByteArray kStoreKey = QByteArray(32, '\x17').toHex();

// Short, so the suite does not wait long, yet long enough for the fake store to answer the reads
// it does not hold on a loaded machine; held answers wait it out.
constexpr int kTimeoutMs = 1000;

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

DatabaseService::Options options(const QTemporaryDir &dir)
{
    DatabaseService::Options o;
    o.directory = dir.path();
    o.keychainKey = u"test-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    o.storeTimeoutMs = kTimeoutMs;
    return o;
}

QString keyFile(const DatabaseService::Options &o)
{
    return QDir(o.directory).filePath(u"tavolen.db.key"_s);
}

QString dbFile(const DatabaseService::Options &o)
{
    return QDir(o.directory).filePath(u"tavolen.db"_s);
}

// What the credential store holds under the database key's entry; empty when nothing.
QByteArray storedKey(const DatabaseService::Options &o)
{
    QKeychain::ReadPasswordJob job(o.keychainService);
    job.setAutoDelete(false);
    job.setKey(o.keychainKey);
    job.start();
    QCoro::waitFor(qCoro(static_cast<QKeychain::Job *>(&job), &QKeychain::Job::finished));
    return job.error() == QKeychain::NoError ? job.binaryData() : QByteArray();
}

bool storeKey(const DatabaseService::Options &o, const QByteArray &key)
{
    QKeychain::WritePasswordJob job(o.keychainService);
    job.setAutoDelete(false);
    job.setKey(o.keychainKey);
    job.setBinaryData(key);
    job.start();
    QCoro::waitFor(qCoro(static_cast<QKeychain::Job *>(&job), &QKeychain::Job::finished));
    return job.error() == QKeychain::NoError;
}

// Runs the service's start; true when the database opened.
bool start(DatabaseService &service)
{
    return QCoro::waitFor([&service]() -> QCoro::Task<bool> {
        try {
            co_await service.init();
        } catch (const std::runtime_error &) {
            co_return false;
        }
        co_return true;
    }());
}

int libraryCount(DatabaseService &service)
{
    const auto rows = QCoro::waitFor(service.libraryDao().queryAllLibraries());
    return rows.ok() ? static_cast<int>(rows.value().size()) : -1;
}

LibraryRow library(const QString &name)
{
    LibraryRow r;
    r.name = name;
    r.url = u"http://"_s + name;
    r.type = 3;
    return r;
}

// A database that holds one library, encrypted with `key`.
void makeDatabase(const DatabaseService::Options &o, const QByteArray &key)
{
    AppDatabase db;
    QVERIFY(QCoro::waitFor(db.open(dbFile(o), key)).ok());
    QVERIFY(QCoro::waitFor(db.libraryDao().insertLibrary(library(u"a"_s))).ok());
    db.close();
}

} // namespace

// The database key against a credential store that answers late, holds another key, or none.
// The store is a fake Secret Service on the session bus that holds its answers on request.
class DatabaseKeyStoreTest : public QObject
{
    Q_OBJECT
    FakeSecretService m_store;

    // Lets the store answer the held write; the job that waited for it takes it and ends.
    bool answerHeldWrite()
    {
        m_store.release(u"CreateItem"_s);
        if (!m_store.waitForEvent(u"answered CreateItem"_s))
            return false;
        return QTest::qWaitFor([] { return SecretStore::jobsInFlight() == 0; });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_store.start(&error), qPrintable(error));
    }

    void init() { m_store.reset(); }

    void cleanup() { QTRY_COMPARE(SecretStore::jobsInFlight(), 0); }

    void aLateStoreWriteKeepsTheOfferedKey()
    {
        QTemporaryDir dir;
        const DatabaseService::Options o = options(dir);
        m_store.hold(u"CreateItem"_s);
        LogCapture log;
        {
            DatabaseService first(o);
            QVERIFY2(start(first), qPrintable(first.error()));
            QVERIFY(QCoro::waitFor(first.libraryDao().insertLibrary(library(u"a"_s))).ok());
            first.onClose();
        }
        QVERIFY(m_store.waitForEvent(u"held CreateItem"_s));
        QCOMPARE(log.count(u"凭据存储无法保存数据库密钥，改存文件 "_s, LogLevel::Warning), 1);
        const QByteArray fileKey = fileBytes(keyFile(o));
        QVERIFY(DatabaseKeyStore::isValidKey(fileKey));
        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
        QCOMPARE(QFile::permissions(keyFile(o)) | QFile::ReadUser | QFile::WriteUser, ownerOnly);
        QVERIFY(!QFile::exists(keyFile(o) + u".tmp"_s));

        // The store now takes the write it was offered: the key file's key, not a second one.
        QVERIFY(answerHeldWrite());
        QCOMPARE(storedKey(o), fileKey);

        // The next start opens the database with the store's key; the file copy is then removed.
        DatabaseService second(o);
        QVERIFY2(start(second), qPrintable(second.error()));
        QCOMPARE(libraryCount(second), 1);
        QVERIFY(!QFile::exists(keyFile(o)));
        QCOMPARE(storedKey(o), fileKey);
    }

    void aLateAnswerReachesALiveJob_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("method"); // the store's method that answers late
        QTest::newRow("database key read") << u"database"_s << u"SearchItems"_s;
        QTest::newRow("settings key read") << u"settings read"_s << u"SearchItems"_s;
        QTest::newRow("settings key write") << u"settings write"_s << u"CreateItem"_s;
    }

    void aLateAnswerReachesALiveJob()
    {
        QFETCH(QString, caller);
        QFETCH(QString, method);
        TempXdg xdg;
        QTemporaryDir dir;
        const DatabaseService::Options o = options(dir);
        m_store.hold(method);
        LogCapture log;
        if (caller == u"database"_s) {
            DatabaseService service(o);
            QVERIFY2(start(service), qPrintable(service.error()));
            // Silent store: the key went to the file.
            QCOMPARE(log.count(u"凭据存储不可用"_s, LogLevel::Warning), 1);
            QVERIFY(DatabaseKeyStore::isValidKey(fileBytes(keyFile(o))));
        } else {
            auto secrets = std::make_shared<SecretStore>(u"tavolen-test-"_s
                                                             + QUuid::createUuid().toString(QUuid::Id128),
                                                         std::chrono::milliseconds(kTimeoutMs));
            SettingService settings(secrets);
            if (caller == u"settings read"_s) {
                settings.store()->setValue(u"ai_setting"_s, u"{\"is_use\":\"yes\",\"ai_url\":\"https://x\","
                                                            "\"ai_key\":\"sk-old\",\"ai_model\":\"m\"}"_s);
                bool done = false;
                // Parameters, not captures: the closure is gone before the coroutine ends.
                auto reading = [](SettingService &s, bool &finished) -> QCoro::Task<> {
                    co_await s.getAiSetting();
                    finished = true;
                }(settings, done);
                QTRY_VERIFY2(done, "the settings waited for the silent store");
            } else {
                bool done = false;
                bool saved = true;
                auto saving = [](SettingService &s, bool &ok, bool &finished) -> QCoro::Task<> {
                    auto save = s.saveAiSetting({true, u"https://ai.example/v1"_s, u"sk-new"_s, u"m"_s});
                    ok = co_await std::move(save);
                    finished = true;
                }(settings, saved, done);
                QTRY_VERIFY2(done, "the settings waited for the silent store");
                QVERIFY(!saved);
            }
            QVERIFY(!settings.secretStoreAvailable());
        }
        QVERIFY(m_store.waitForEvent(u"held "_s + method));
        QCOMPARE(SecretStore::jobsInFlight(), 1);

        // The answer comes after the caller stopped waiting; the job takes it and ends.
        m_store.release(method);
        QVERIFY(m_store.waitForEvent(u"answered "_s + method));
        QTRY_COMPARE(SecretStore::jobsInFlight(), 0);
        QTest::qWait(50); // any stray callback into a freed job would come now
    }

    void theKeyThatOpensTheFileWins_data()
    {
        QTest::addColumn<bool>("fileKeyOpens");
        QTest::addColumn<bool>("storeConfirms"); // the store answers the write of the proven key
        QTest::newRow("file key opens") << true << true;
        QTest::newRow("file key opens, store silent") << true << false;
        QTest::newRow("store key opens") << false << true;
    }

    void theKeyThatOpensTheFileWins()
    {
        QFETCH(bool, fileKeyOpens);
        QFETCH(bool, storeConfirms);
        QTemporaryDir dir;
        const DatabaseService::Options o = options(dir);
        const QByteArray proven = fileKeyOpens ? kFileKey : kStoreKey;
        makeDatabase(o, proven);
        QVERIFY(DatabaseKeyStore::writeKeyFile(keyFile(o), kFileKey).ok());
        QVERIFY(storeKey(o, kStoreKey));
        if (!storeConfirms)
            m_store.hold(u"CreateItem"_s);

        {
            DatabaseService service(o);
            QVERIFY2(start(service), qPrintable(service.error()));
            QCOMPARE(libraryCount(service), 1);
            service.onClose();
        }
        if (storeConfirms) {
            // The other key was reconciled once the winner had opened the file.
            QCOMPARE(storedKey(o), proven);
            QVERIFY(!QFile::exists(keyFile(o)));
        } else {
            // Unconfirmed: the key file stays, since nothing else is known to hold the key.
            QCOMPARE(fileBytes(keyFile(o)), kFileKey);
            QVERIFY(answerHeldWrite());
            QCOMPARE(storedKey(o), kFileKey);
            DatabaseService again(o);
            QVERIFY2(start(again), qPrintable(again.error()));
            QCOMPARE(libraryCount(again), 1);
            QVERIFY(!QFile::exists(keyFile(o)));
        }
    }

    void noNewKeyForAnEncryptedFile()
    {
        QTemporaryDir dir;
        const DatabaseService::Options o = options(dir);
        makeDatabase(o, kFileKey);
        const QByteArray before = fileBytes(dbFile(o));
        // Neither the store nor a file holds the key: the start fails and makes no key.
        DatabaseService service(o);
        QVERIFY(!start(service));
        QVERIFY2(service.error().contains(u"no key"_s), qPrintable(service.error()));
        QVERIFY(!QFile::exists(keyFile(o)));
        QVERIFY(storedKey(o).isEmpty());
        QVERIFY(!m_store.events().contains(u"answered CreateItem"_s));
        QCOMPARE(fileBytes(dbFile(o)), before);
    }
};

TEST_CLASS_DBUS(DatabaseKeyStoreTest);
#include "tst_credentialstore.moc"
