#include "aisettingrig.h"
#include "support/fakesecretservice.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QTest>

using namespace Qt::StringLiterals;

// The assistant's settings against a Secret Service that does not answer a write in time: the
// file keeps a key an older version wrote there until a store has taken it.
class AiSettingLateKeyringTest : public QObject
{
    Q_OBJECT
    FakeSecretService m_store;

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_store.start(&error), qPrintable(error));
    }

    void init() { m_store.reset(); }

    void cleanup()
    {
        m_store.release(u"CreateItem"_s);
        QTRY_COMPARE(SecretStore::jobsInFlight(), 0);
    }

    void aLateWriteLeavesTheFileAsItWas()
    {
        AiSettingRig rig(std::chrono::milliseconds(1000));
        LogCapture log;
        const QString old = u"{\"is_use\":true,\"ai_url\":\"https://x/v1\",\"ai_key\":\"sk-OLD\",\"ai_model\":\"m\"}"_s;
        rig.storeRaw(old);
        m_store.hold(u"CreateItem"_s);
        auto ctr = rig.open();
        QVERIFY(ctr);
        QVERIFY(m_store.waitForEvent(u"held CreateItem"_s));
        QCOMPARE(rig.storedJson(), old);
        QCOMPARE(ctr->keyController()->text(), u"sk-OLD"_s);
        QCOMPARE(rig.settings.aiSetting().aiKey, u"sk-OLD"_s);
        QVERIFY(!rig.settings.secretStoreAvailable());
        QCOMPARE(log.count(u"凭据存储不可用"_s, LogLevel::Warning), 1);

        // A save that changes only the model keeps the key where it is.
        QVERIFY(AiSettingRig::save(*ctr, true, u"https://x/v1"_s, u"sk-OLD"_s, u"m2"_s));
        QCOMPARE(rig.toasts, QStringList{u"保存成功"_s});
        QCOMPARE(rig.storedJson(),
                 u"{\"is_use\":true,\"ai_url\":\"https://x/v1\",\"ai_key\":\"sk-OLD\",\"ai_model\":\"m2\"}"_s);

        // A new key leaves none in the file and serves this run.
        QVERIFY(AiSettingRig::save(*ctr, true, u"https://x/v1"_s, u"sk-NEW-456"_s, u"m2"_s));
        QCOMPARE(rig.toasts.last(), u"凭据存储不可用，秘钥仅在本次运行中有效"_s);
        QCOMPARE(rig.storedJson(), u"{\"is_use\":true,\"ai_url\":\"https://x/v1\",\"ai_model\":\"m2\"}"_s);
        QCOMPARE(rig.settings.aiSetting().aiKey, u"sk-NEW-456"_s);
        QCOMPARE(rig.filesHolding("sk-NEW-456"), QStringList());
        QCOMPARE(log.count(u"凭据存储不可用"_s, LogLevel::Warning), 1);
        QVERIFY(!log.contains(u"sk-OLD"_s));
        QVERIFY(!log.contains(u"sk-NEW-456"_s));

        // The store answers at last; the jobs that waited for it end.
        m_store.release(u"CreateItem"_s);
        QVERIFY(m_store.waitForEvent(u"answered CreateItem"_s));
        QTRY_COMPARE(SecretStore::jobsInFlight(), 0);
    }
};

TEST_CLASS_DBUS(AiSettingLateKeyringTest);
#include "tst_aisettingslate.moc"
