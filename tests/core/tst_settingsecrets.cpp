#include "core/platform/secretstore.h"
#include "core/settings/settingservice.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QFile>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {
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
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a D-Bus session with a credential store");
    }

    void savedKeyLivesOnlyInTheCredentialStore()
    {
        TempXdg xdg;
        auto secrets = std::make_shared<SecretStore>(u"tavolen-test-"_s + QUuid::createUuid().toString(QUuid::Id128));
        {
            SettingService s(secrets);
            QVERIFY(QCoro::waitFor(s.saveAiSetting({true, u"https://ai.example/v1"_s, u"sk-live-123"_s, u"gpt"_s})));
            QVERIFY(!fileText(s).contains("sk-live-123"));
        }
        const SecretStore::ReadResult r = QCoro::waitFor(secrets->read(u"ai_key"_s));
        QCOMPARE(r.status, SecretStore::Status::Ok);
        QCOMPARE(r.value, u"sk-live-123"_s);

        SettingService reopened(secrets);
        QCoro::waitFor(reopened.init());
        QCOMPARE(reopened.aiSetting().aiKey, u"sk-live-123"_s);
        QVERIFY(reopened.aiSetting().isComplete());
        QCoro::waitFor(secrets->remove(u"ai_key"_s));
    }

    void anOldRecordsKeyIsMovedIntoTheStore()
    {
        TempXdg xdg;
        LogCapture log;
        auto secrets = std::make_shared<SecretStore>(u"tavolen-test-"_s + QUuid::createUuid().toString(QUuid::Id128));
        SettingService s(secrets);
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
            QVERIFY(file.contains("tmdb_api_base"));
            QVERIFY(!file.contains("tmdb-live-123"));
        }
        const SecretStore::ReadResult r = QCoro::waitFor(secrets->read(u"tmdb_api_key"_s));
        QCOMPARE(r.status, SecretStore::Status::Ok);
        QCOMPARE(r.value, u"tmdb-live-123"_s);

        SettingService reopened(secrets);
        QCOMPARE(reopened.tmdbApiKey(), QString());
        QCOMPARE(QCoro::waitFor(reopened.getTmdbApiKey()), u"tmdb-live-123"_s);

        // An emptied key leaves no entry behind.
        QVERIFY(QCoro::waitFor(reopened.saveTmdbApiKey(QString())));
        QCOMPARE(QCoro::waitFor(secrets->read(u"tmdb_api_key"_s)).status, SecretStore::Status::NotFound);
        SettingService emptied(secrets);
        QCOMPARE(QCoro::waitFor(emptied.getTmdbApiKey()), QString());
        QVERIFY(!log.contains(u"tmdb-live-123"_s));
    }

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
        QVERIFY(!file.contains("tmdb_api_key"));
        QVERIFY(file.contains("tmdb_image_host"));
        QCOMPARE(QCoro::waitFor(secrets->read(u"tmdb_api_key"_s)).value, u"tmdb-old-key"_s);

        SettingService next(secrets);
        QCOMPARE(QCoro::waitFor(next.getTmdbApiKey()), u"tmdb-old-key"_s);
        QVERIFY(!log.contains(u"tmdb-old-key"_s));
        QCoro::waitFor(secrets->remove(u"tmdb_api_key"_s));
    }
};

TEST_CLASS_DBUS(SettingSecretsTest);
#include "tst_settingsecrets.moc"
