/*
 * Checks that keys and signing values end in the credential store and not in the settings file or,
 * where LogCapture runs, in the log. Each test opens a SecretStore under a random name and hands
 * it to one or more SettingService objects in turn. The outcome is looked up in three places: the
 * service's getters, the store through read(), and the file through fileText. Values of an older
 * form are set directly in the settings, and the first awaited getter moves them. The credential
 * store lies outside TempXdg, so a test that leaves an entry there removes it at its end.
 */
#include "core/platform/secretstore.h"
#include "core/settings/settingservice.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {
// Returns the settings file as raw bytes, with pending changes written first. A file that cannot
// be opened gives empty bytes, so where a test must know that there is content it pairs the "not
// contained" check with a positive one.
QByteArray fileText(SettingService &s)
{
    s.store()->sync();
    QFile f(s.store()->fileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Runs inside a D-Bus session with an unlocked gnome-keyring.
class SettingSecretsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this slot before the others, and a skip here skips the whole class.
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a D-Bus session with a credential store");
    }

    void savedKeyLivesOnlyInTheCredentialStore()
    {
        TempXdg xdg;
        // The random name keeps tests and repeated runs apart in a store that the whole session
        // shares. Id128 writes the UUID as plain hex digits without braces or dashes. The pointer
        // is shared because the store must outlive the first service and serve the second.
        auto secrets = std::make_shared<SecretStore>(u"tavolen-test-"_s + QUuid::createUuid().toString(QUuid::Id128));
        {
            SettingService s(secrets);
            // True means that the key has been stored.
            QVERIFY(QCoro::waitFor(s.saveAiSetting({true, u"https://ai.example/v1"_s, u"sk-live-123"_s, u"gpt"_s})));
            QVERIFY(!fileText(s).contains("sk-live-123"));
        }
        // Asks the store itself, so that a copy in the service's memory cannot answer.
        const SecretStore::ReadResult r = QCoro::waitFor(secrets->read(u"ai_key"_s));
        // Checked before the value, as a missing entry and an empty one would look alike by value.
        QCOMPARE(r.status, SecretStore::Status::Ok);
        QCOMPARE(r.value, u"sk-live-123"_s);

        SettingService reopened(secrets);
        // For the AI record init() is enough to bring the key back; the TMDB key further down
        // needs its own awaited getter.
        QCoro::waitFor(reopened.init());
        QCOMPARE(reopened.aiSetting().aiKey, u"sk-live-123"_s);
        QVERIFY(reopened.aiSetting().isComplete());
        QCoro::waitFor(secrets->remove(u"ai_key"_s));
    }

    // An older record holds the key inside its JSON text. One call of getAiSetting() returns the
    // complete record, puts the key into the credential store and takes it out of the file.
    void anOldRecordsKeyIsMovedIntoTheStore()
    {
        TempXdg xdg;
        LogCapture log;
        auto secrets = std::make_shared<SecretStore>(u"tavolen-test-"_s + QUuid::createUuid().toString(QUuid::Id128));
        SettingService s(secrets);
        // Set through the service's own store object, so the service sees it without a sync.
        s.store()->setValue(
            u"ai_setting"_s,
            u"{\"is_use\":\"yes\",\"ai_url\":\"https://x\",\"ai_key\":\"sk-old\",\"ai_model\":\"m\"}"_s);
        const AiSettingBean read = QCoro::waitFor(s.getAiSetting());
        QVERIFY(read.isUse);
        QCOMPARE(read.aiKey, u"sk-old"_s);
        QVERIFY(!fileText(s).contains("sk-old"));
        QCOMPARE(QCoro::waitFor(secrets->read(u"ai_key"_s)).value, u"sk-old"_s);
        QVERIFY(!log.contains(u"sk-old"_s));
        QCoro::waitFor(secrets->remove(u"ai_key"_s));
    }

    // Follows one key through its life: saved with spaces around it, read back trimmed from the
    // store, fetched by a second service, then emptied and looked for by a third.
    void savedTmdbKeyLivesOnlyInTheCredentialStore()
    {
        TempXdg xdg;
        LogCapture log;
        auto secrets = std::make_shared<SecretStore>(u"tavolen-test-"_s + QUuid::createUuid().toString(QUuid::Id128));
        {
            SettingService s(secrets);
            QVERIFY(QCoro::waitFor(s.saveTmdbApiKey(u" tmdb-live-123 "_s)));
            QVERIFY(s.secretStoreAvailable());
            s.saveTmdbApiBase(u"http://127.0.0.1:9"_s);
            const QByteArray file = fileText(s);
            // Shows that the file was written and readable, which gives the next check its
            // meaning.
            QVERIFY(file.contains("tmdb_api_base"));
            QVERIFY(!file.contains("tmdb-live-123"));
        }
        const SecretStore::ReadResult r = QCoro::waitFor(secrets->read(u"tmdb_api_key"_s));
        QCOMPARE(r.status, SecretStore::Status::Ok);
        QCOMPARE(r.value, u"tmdb-live-123"_s);

        SettingService reopened(secrets);
        // The plain accessor gives what is already loaded, and a new service has loaded no key
        // yet. The awaited getter below fetches it.
        QCOMPARE(reopened.tmdbApiKey(), QString());
        QCOMPARE(QCoro::waitFor(reopened.getTmdbApiKey()), u"tmdb-live-123"_s);

        // An emptied key leaves no entry behind.
        QVERIFY(QCoro::waitFor(reopened.saveTmdbApiKey(QString())));
        // NotFound and not Ok with an empty value: saving an empty key removes the entry.
        QCOMPARE(QCoro::waitFor(secrets->read(u"tmdb_api_key"_s)).status, SecretStore::Status::NotFound);
        // A fresh service, so that the empty answer comes from the store and not from what the
        // previous one remembers.
        SettingService emptied(secrets);
        QCOMPARE(QCoro::waitFor(emptied.getTmdbApiKey()), QString());
        QVERIFY(!log.contains(u"tmdb-live-123"_s));
    }

    // The key's way from the file to the store, triggered by the first getTmdbApiKey(). The image
    // host beside it is a plain setting and must stay where it is.
    void anOldTmdbKeyIsMovedIntoTheStore()
    {
        TempXdg xdg;
        LogCapture log;
        auto secrets = std::make_shared<SecretStore>(u"tavolen-test-"_s + QUuid::createUuid().toString(QUuid::Id128));
        SettingService s(secrets);
        s.store()->setValue(u"tmdb_api_key"_s, u"tmdb-old-key"_s);
        s.store()->setValue(u"tmdb_image_host"_s, u"http://127.0.0.1:8"_s);
        QCOMPARE(QCoro::waitFor(s.getTmdbApiKey()), u"tmdb-old-key"_s);
        const QByteArray file = fileText(s);
        QVERIFY(!file.contains("tmdb-old-key"));
        // The name has to go too; an entry left with an empty value would not do.
        QVERIFY(!file.contains("tmdb_api_key"));
        QVERIFY(file.contains("tmdb_image_host"));
        QCOMPARE(QCoro::waitFor(secrets->read(u"tmdb_api_key"_s)).value, u"tmdb-old-key"_s);

        // The file no longer holds the key, so a second service can get it just from the store.
        SettingService next(secrets);
        QCOMPARE(QCoro::waitFor(next.getTmdbApiKey()), u"tmdb-old-key"_s);
        QVERIFY(!log.contains(u"tmdb-old-key"_s));
        QCoro::waitFor(secrets->remove(u"tmdb_api_key"_s));
    }

    // The build's key serves while the user has stored none: a stored key replaces it, an
    // emptied one brings it back, and it is never written to the file or the store.
    void buildTmdbKeyServesWhileNoneIsStored()
    {
        TempXdg xdg;
        LogCapture log;
        auto secrets = std::make_shared<SecretStore>(u"tavolen-test-"_s + QUuid::createUuid().toString(QUuid::Id128));
        const QString built = u"0123456789abcdef0123456789abcdef"_s;
        {
            SettingService s(secrets);
            s.setTmdbApiKeyDefault(built);
            QCOMPARE(QCoro::waitFor(s.getTmdbApiKey()), built);
            QCOMPARE(s.tmdbApiKey(), built);
            // Using the build's key must not store a copy, or it would later pass for one the user
            // had chosen.
            QCOMPARE(QCoro::waitFor(secrets->read(u"tmdb_api_key"_s)).status, SecretStore::Status::NotFound);
            QVERIFY(!fileText(s).contains(built.toUtf8()));

            QVERIFY(QCoro::waitFor(s.saveTmdbApiKey(u"users-own-key"_s)));
            QCOMPARE(s.tmdbApiKey(), u"users-own-key"_s);
        }
        {
            // The second service gets the same default, but the key stored by the first block
            // wins.
            SettingService s(secrets);
            s.setTmdbApiKeyDefault(built);
            QCOMPARE(QCoro::waitFor(s.getTmdbApiKey()), u"users-own-key"_s);
            QSignalSpy changed(&s, &SettingService::tmdbApiKeyChanged);
            // Spaces are trimmed away, so this counts as emptying the key and removes the stored
            // entry.
            QVERIFY(QCoro::waitFor(s.saveTmdbApiKey(u"  "_s)));
            QCOMPARE(s.tmdbApiKey(), built);
            // One change, one signal, and it carries the key now in force, which is the build's,
            // not the empty text that was saved.
            QCOMPARE(changed.size(), 1);
            QCOMPARE(changed.at(0).at(0).toString(), built);
            QCOMPARE(QCoro::waitFor(secrets->read(u"tmdb_api_key"_s)).status, SecretStore::Status::NotFound);
        }
        // A build without a key: nothing stored reads empty.
        SettingService none(secrets);
        QCOMPARE(QCoro::waitFor(none.getTmdbApiKey()), QString());
        QVERIFY(!log.contains(built));
        QVERIFY(!log.contains(u"users-own-key"_s));
    }

    // The FeiNiu signing values go the TMDB key's way: a value an older version left in the file
    // moves into the store; a saved one lives only there; none reaches the log.
    void feiNiuSigningValuesLiveInTheStore_data()
    {
        // The same text serves as the settings key and as the entry's name in the credential
        // store.
        QTest::addColumn<QString>("key");
        QTest::newRow("signing secret") << u"feiniu_sign_secret"_s;
        QTest::newRow("application key") << u"feiniu_app_key"_s;
    }
    void feiNiuSigningValuesLiveInTheStore()
    {
        QFETCH(QString, key);
        TempXdg xdg;
        LogCapture log;
        auto secrets = std::make_shared<SecretStore>(u"tavolen-test-"_s + QUuid::createUuid().toString(QUuid::Id128));
        // Selects which pair of methods this row drives. Both pairs have to pass the same steps,
        // so the body is written once.
        const bool secret = key == u"feiniu_sign_secret"_s;
        const auto get = [secret](SettingService &s) {
            return QCoro::waitFor(secret ? s.getFeiNiuSignSecret() : s.getFeiNiuAppKey());
        };
        {
            SettingService s(secrets);
            s.store()->setValue(key, u"fn-old-value"_s);
            // The first read returns the old value and moves it; the two checks below find it gone
            // from the file and present in the store.
            QCOMPARE(get(s), u"fn-old-value"_s);
            QVERIFY(!fileText(s).contains("fn-old-value"));
            QCOMPARE(QCoro::waitFor(secrets->read(key)).value, u"fn-old-value"_s);
            // Saved over the value just moved, with spaces that have to be trimmed.
            QVERIFY(QCoro::waitFor(secret ? s.saveFeiNiuSignSecret(u" fn-new-value "_s)
                                          : s.saveFeiNiuAppKey(u" fn-new-value "_s)));
            QCOMPARE(secret ? s.feiNiuSignSecret() : s.feiNiuAppKey(), u"fn-new-value"_s);
            QVERIFY(!fileText(s).contains("fn-new-value"));
        }
        SettingService reopened(secrets);
        // Empty until the awaited getter has run, as with the TMDB key.
        QCOMPARE(secret ? reopened.feiNiuSignSecret() : reopened.feiNiuAppKey(), QString());
        QCOMPARE(get(reopened), u"fn-new-value"_s);
        QVERIFY(!log.contains(u"fn-old-value"_s));
        QVERIFY(!log.contains(u"fn-new-value"_s));
        QCoro::waitFor(secrets->remove(key));
    }
};

TEST_CLASS_DBUS(SettingSecretsTest);
#include "tst_settingsecrets.moc"
