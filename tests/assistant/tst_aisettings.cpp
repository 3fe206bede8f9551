/*
 * Opens the assistant's settings page on a temporary rig and checks what it shows, what a save
 * writes and where the key ends up. One class works against the session's credential store, the
 * other removes the bus address first and so runs without a store. A test usually puts a raw
 * record in place, opens the page, saves through it and then compares the settings file, the
 * store, the toasts and the captured log. The store is shared by the tests of the first class, so
 * a test that leaves a key there has to remove it.
 */
#include "aisettingrig.h"
#include "pages/home/homectr.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QTest>

using namespace Qt::StringLiterals;

// The assistant's settings against the session's gnome-keyring: what the page reads from what is
// stored, what a save writes to the settings file and the keyring, and the move of a key that an
// older version wrote in the clear.
class AiSettingKeyringTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Skipping here skips all tests of the class. Only the bus address is looked at; whether a
    // store answers on that bus shows in the tests themselves.
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a D-Bus session with a credential store");
    }

    void pageReadsTheStoredRecord_data()
    {
        QTest::addColumn<QString>("stored"); // null: nothing stored
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("damaged"); // one debug line, holding none of the stored text
        QTest::newRow("nothing stored") << QString() << false << QString() << false;
        // "yes", "Y" and the number 1 switch the assistant on. Another word such as "maybe", or a
        // missing member, leaves it off, while the rest of the record is still read.
        QTest::newRow("is_use yes") << u"{\"is_use\":\"yes\",\"ai_url\":\"https://x/v1\"}"_s << true
                                    << u"https://x/v1"_s << false;
        QTest::newRow("is_use 1") << u"{\"is_use\":1,\"ai_url\":\"https://x/v1\"}"_s << true << u"https://x/v1"_s
                                  << false;
        QTest::newRow("is_use Y") << u"{\"is_use\":\"Y\"}"_s << true << QString() << false;
        QTest::newRow("is_use maybe") << u"{\"is_use\":\"maybe\",\"ai_url\":\"https://x/v1\"}"_s << false
                                      << u"https://x/v1"_s << false;
        QTest::newRow("is_use missing") << u"{\"ai_model\":\"m\"}"_s << false << QString() << false;
        // Valid JSON, but not an object, so it counts as damaged just like broken text.
        QTest::newRow("an array") << u"[]"_s << false << QString() << true;
        // The broken text holds a key on purpose, so that the log check below has something to
        // find if the text were printed.
        QTest::newRow("broken JSON") << u"{broken \"ai_key\":\"sk-TEST-123\""_s << false << QString() << true;
    }
    void pageReadsTheStoredRecord()
    {
        QFETCH(QString, stored);
        QFETCH(bool, on);
        QFETCH(QString, url);
        QFETCH(bool, damaged);
        AiSettingRig rig;
        // A null string means that nothing is stored, which is different from storing an empty
        // text.
        if (!stored.isNull())
            rig.storeRaw(stored);
        LogCapture log;
        auto ctr = rig.open();
        QVERIFY(ctr);
        QCOMPARE(ctr->enable(), on);
        QCOMPARE(ctr->urlController()->text(), url);
        // The key field is empty in every row, also in the one whose broken text holds a key:
        // nothing is picked out of a damaged record.
        QCOMPARE(ctr->keyController()->text(), QString());
        QVERIFY(!ctr->keyVisible());
        QCOMPARE(rig.settings.aiUse(), on);
        QCOMPARE(log.count(u"getAiSetting error: "_s, LogLevel::Debug), damaged ? 1 : 0);
        if (damaged) {
            QVERIFY(!log.contains(stored));
            QVERIFY(!log.contains(u"sk-TEST-123"_s));
            // A damaged record reads as a default one, not as a half-filled one.
            QCOMPARE(rig.settings.aiSetting(), AiSettingBean{});
        }
        // The eye shows the key and hides it again.
        ctr->toggleKeyVisible();
        QVERIFY(ctr->keyVisible());
        ctr->toggleKeyVisible();
        QVERIFY(!ctr->keyVisible());
    }

    // With the switch on every field must hold a value: blanks count as empty and nothing is written.
    void switchedOnWithBlanksStoresNothing_data()
    {
        // Each row after the first leaves out a different field, so a check that forgot one of the
        // three would let its row through.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("model");
        QTest::newRow("all blank") << u"  "_s << u" "_s << u"\t"_s;
        QTest::newRow("no key") << u"https://x/v1"_s << u"   "_s << u"gpt"_s;
        QTest::newRow("no model") << u"https://x/v1"_s << u"sk-TEST-123"_s << QString();
        QTest::newRow("no address") << QString() << u"sk-TEST-123"_s << u"gpt"_s;
    }
    void switchedOnWithBlanksStoresNothing()
    {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QFETCH(QString, model);
        AiSettingRig rig;
        // The old record is switched off and has no key. A refused save must leave both facts as
        // they are.
        rig.storeRaw(u"{\"is_use\":false,\"ai_url\":\"https://old/v1\",\"ai_model\":\"old\"}"_s);
        auto ctr = rig.open();
        QVERIFY(ctr);
        // Taken after the page is opened, so that the comparison covers the save alone.
        const QByteArray before = rig.iniFile();
        // True does not mean that something was stored: the save is refused here, which the toast
        // and the unchanged file show.
        QVERIFY(AiSettingRig::save(*ctr, true, url, key, model));
        QCOMPARE(rig.toasts, QStringList{u"启用AI助手前请填写接口地址、秘钥和模型"_s});
        QCOMPARE(rig.iniFile(), before);
        QVERIFY(!rig.settings.aiUse());
        QCOMPARE(rig.pageReloads, 0);
        // Looked up through the application's store and through the desktop's tool, so a key
        // written under the same name would be noticed by either.
        QCOMPARE(QCoro::waitFor(rig.secrets->read(u"ai_key"_s)).status, SecretStore::Status::NotFound);
        QCOMPARE(rig.secretToolLookup(u"ai_key"_s), std::nullopt);
        // The page keeps what was typed.
        QVERIFY(ctr->enable());
        QCOMPARE(ctr->keyController()->text(), key);
    }

    void aSaveKeepsTheKeyInTheKeyringOnly()
    {
        AiSettingRig rig;
        LogCapture log;
        // The home page gets the same settings object, so it has to learn of a save made on the
        // settings page through that object.
        HomeCtr::Deps homeDeps;
        homeDeps.settings = &rig.settings;
        HomeCtr home(homeDeps);
        QSignalSpy homeChanged(&home, &HomeCtr::aiUseChanged);
        {
            // The block ends the first page's life before the second is opened, so the second
            // cannot take its values from the first one's fields.
            auto ctr = rig.open();
            QVERIFY(ctr);
            QVERIFY(AiSettingRig::save(*ctr, true, u" https://x/v1 "_s, u" sk-TEST-123 "_s, u" gpt-4.1-mini "_s));
            QCOMPARE(rig.toasts, QStringList{u"保存成功"_s});
            QCOMPARE(rig.pageReloads, 1);
        }
        // Compared as exact text: the values are trimmed, the members keep this order and there is
        // no "ai_key" among them.
        QCOMPARE(rig.storedJson(), u"{\"is_use\":true,\"ai_url\":\"https://x/v1\",\"ai_model\":\"gpt-4.1-mini\"}"_s);
        const SecretStore::ReadResult kept = QCoro::waitFor(rig.secrets->read(u"ai_key"_s));
        QCOMPARE(kept.status, SecretStore::Status::Ok);
        QCOMPARE(kept.value, u"sk-TEST-123"_s);
        // The desktop's own tool reads it there too.
        QCOMPARE(rig.secretToolLookup(u"ai_key"_s), std::optional<QString>(u"sk-TEST-123"_s));
        QVERIFY(home.aiUse());
        // Only asks for at least one signal; the stricter count comes after the spy is cleared
        // further down.
        QVERIFY(!homeChanged.isEmpty());

        // A second page reads it all back.
        auto again = rig.open();
        QVERIFY(again);
        QVERIFY(again->enable());
        QCOMPARE(again->keyController()->text(), u"sk-TEST-123"_s);
        QVERIFY(!again->keyVisible());
        QVERIFY(again->urlPlainHttp() == false);

        // Off with empty fields: stored as it is, and the home page drops the assistant at once.
        again->setEnable(false);
        again->urlController()->clear();
        again->keyController()->clear();
        again->modelController()->clear();
        // Drops the signals of the first save, so that the count below belongs to switching off
        // alone.
        homeChanged.clear();
        // Set up before save(), as the signal may come during the call or later.
        QSignalSpy saved(again.get(), &AiSettingCtr::saved);
        again->save();
        // Read straight after save() returns and before the wait, so the switch has to change at
        // once and not when the store has answered.
        QVERIFY(!home.aiUse());
        QCOMPARE(homeChanged.size(), 1);
        // The first half covers a signal that has already come, since wait() looks only for a new
        // one and would otherwise run into its 10 seconds.
        QVERIFY(!saved.isEmpty() || saved.wait(10000));
        QCOMPARE(rig.storedJson(), u"{\"is_use\":false,\"ai_url\":\"\",\"ai_model\":\"\"}"_s);
        // Saving an empty key removes the entry instead of storing an empty value, which also
        // leaves the store empty for the other tests.
        QCOMPARE(QCoro::waitFor(rig.secrets->read(u"ai_key"_s)).status, SecretStore::Status::NotFound);
        QCOMPARE(rig.toasts.last(), u"保存成功"_s);

        // Checked at the end, so it covers the first save, the second page and the switching off
        // together.
        QCOMPARE(rig.filesHolding("sk-TEST-123"), QStringList());
        QVERIFY(!log.contains(u"sk-TEST-123"_s));
    }

    void anOldKeyMovesIntoTheKeyring()
    {
        AiSettingRig rig;
        LogCapture log;
        rig.storeRaw(u"{\"is_use\":true,\"ai_url\":\"https://x/v1\",\"ai_key\":\"sk-OLD\",\"ai_model\":\"m\"}"_s);
        // Opening the page is enough to move the key; no save takes place in this test.
        auto ctr = rig.open();
        QVERIFY(ctr);
        QCOMPARE(ctr->keyController()->text(), u"sk-OLD"_s);
        QCOMPARE(rig.settings.aiSetting().aiKey, u"sk-OLD"_s);
        QVERIFY(rig.settings.aiSetting().isComplete());
        QCOMPARE(QCoro::waitFor(rig.secrets->read(u"ai_key"_s)).value, u"sk-OLD"_s);
        // The other members stay as they were; only the key has left the record.
        QCOMPARE(rig.storedJson(), u"{\"is_use\":true,\"ai_url\":\"https://x/v1\",\"ai_model\":\"m\"}"_s);
        QVERIFY(!rig.iniFile().contains("ai_key"));
        QCOMPARE(rig.filesHolding("sk-OLD"), QStringList());
        QVERIFY(!log.contains(u"sk-OLD"_s));
        // The warning belongs to a missing store, so it must not appear when the move works.
        QCOMPARE(log.count(u"凭据存储不可用"_s), 0);
        // The store outlives this rig, and switchedOnWithBlanksStoresNothing() expects to find no
        // key in it.
        QCoro::waitFor(rig.secrets->remove(u"ai_key"_s));
    }

    void aPlainHttpAddressToAnotherHostIsNamed_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("plain");
        QTest::newRow("https") << u"https://ai.example/v1"_s << false;
        QTest::newRow("http to a host") << u"http://ai.example/v1"_s << true;
        // Scheme and blanks do not hide a plain address, and a private network address is still
        // another host.
        QTest::newRow("HTTP upper case") << u" HTTP://192.168.1.5:8080/v1 "_s << true;
        QTest::newRow("loopback 127.0.0.1") << u"http://127.0.0.1:11434/v1"_s << false;
        // The whole 127 block counts as this machine, not just its usual first address.
        QTest::newRow("loopback 127.8.9.10") << u"http://127.8.9.10/v1"_s << false;
        QTest::newRow("loopback ::1") << u"http://[::1]:8080/v1"_s << false;
        QTest::newRow("localhost") << u"http://LocalHost:8080/v1"_s << false;
        // The host has to be "localhost" itself; merely containing the word is not enough.
        QTest::newRow("a name ending in localhost") << u"http://evil-localhost.example/v1"_s << true;
        QTest::newRow("no address") << QString() << false;
    }
    void aPlainHttpAddressToAnotherHostIsNamed()
    {
        QFETCH(QString, url);
        QFETCH(bool, plain);
        AiSettingRig rig;
        auto ctr = rig.open();
        QVERIFY(ctr);
        // Set up after opening, while the address is empty and the flag is false. A harmless
        // address leaves it false and must send no signal; a plain one changes it once.
        QSignalSpy changed(ctr.get(), &AiSettingCtr::urlPlainHttpChanged);
        ctr->urlController()->setText(url);
        QCOMPARE(ctr->urlPlainHttp(), plain);
        QCOMPARE(changed.size(), plain ? 1 : 0);
        // Saving stays allowed.
        QVERIFY(AiSettingRig::save(*ctr, true, url.isEmpty() ? u"http://h/v1"_s : url, u"sk-TEST-123"_s, u"m"_s));
        // Also holds for the row without an address, which is saved with a plain-http one because
        // switching on needs all three fields.
        QCOMPARE(rig.toasts, QStringList{u"保存成功"_s});
        QCoro::waitFor(rig.secrets->remove(u"ai_key"_s));
    }
};

// Without a session bus there is no credential store (and no plain-file stand-in): a key an older
// version left in the file stays there as the only copy, a new key serves this run only.
class AiSettingNoStoreTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Takes effect for the whole process, and before the first rig is built, so no store is
    // reached through an earlier connection of this class.
    void initTestCase() { qunsetenv("DBUS_SESSION_BUS_ADDRESS"); }

    void theKeyStaysWhereItIs()
    {
        AiSettingRig rig;
        LogCapture log;
        // The same kind of record as in anOldKeyMovesIntoTheKeyring(), but this time the key has
        // nowhere to go.
        rig.storeRaw(u"{\"is_use\":true,\"ai_url\":\"https://x/v1\",\"ai_key\":\"sk-OLD\",\"ai_model\":\"m\"}"_s);
        auto ctr = rig.open();
        QVERIFY(ctr);
        QCOMPARE(ctr->keyController()->text(), u"sk-OLD"_s);
        QCOMPARE(rig.settings.aiSetting().aiKey, u"sk-OLD"_s);
        // Removing the key from the file before another place holds it would lose it, so the
        // failed move has to leave the record alone.
        QVERIFY(rig.storedJson().contains(u"\"ai_key\":\"sk-OLD\""_s));
        QCOMPARE(log.count(u"凭据存储不可用"_s, LogLevel::Warning), 1);

        // Only the model changes: the key stays in the file, the only place that holds it.
        QVERIFY(AiSettingRig::save(*ctr, true, u"https://x/v1"_s, u"sk-OLD"_s, u"m2"_s));
        QCOMPARE(rig.toasts, QStringList{u"保存成功"_s});
        QCOMPARE(rig.storedJson(),
                 u"{\"is_use\":true,\"ai_url\":\"https://x/v1\",\"ai_key\":\"sk-OLD\",\"ai_model\":\"m2\"}"_s);
        // Read again after the save, so the value is the one kept in the file and not just what
        // the page shows.
        QCOMPARE(QCoro::waitFor(rig.settings.getAiSetting()).aiKey, u"sk-OLD"_s);

        // A new key never goes into the file: it serves this run from memory.
        QVERIFY(AiSettingRig::save(*ctr, true, u"https://x/v1"_s, u"sk-NEW-456"_s, u"m2"_s));
        QCOMPARE(rig.toasts.last(), u"凭据存储不可用，秘钥仅在本次运行中有效"_s);
        // The old key leaves the file as well: it has been replaced, and keeping it would bring it
        // back in the next run.
        QCOMPARE(rig.storedJson(), u"{\"is_use\":true,\"ai_url\":\"https://x/v1\",\"ai_model\":\"m2\"}"_s);
        // The awaited read and the direct one below must agree on the key in memory, although the
        // file no longer has one.
        QCOMPARE(QCoro::waitFor(rig.settings.getAiSetting()).aiKey, u"sk-NEW-456"_s);
        QCOMPARE(rig.settings.aiSetting().aiKey, u"sk-NEW-456"_s);
        // A new page gets the key too, so it is kept by the settings and not by the page that
        // saved it.
        auto reopened = rig.open();
        QVERIFY(reopened);
        QCOMPARE(reopened->keyController()->text(), u"sk-NEW-456"_s);
        QCOMPARE(rig.filesHolding("sk-NEW-456"), QStringList());

        // Once per run.
        QCOMPARE(log.count(u"凭据存储不可用"_s, LogLevel::Warning), 1);
        QVERIFY(!log.contains(u"sk-OLD"_s));
        QVERIFY(!log.contains(u"sk-NEW-456"_s));
    }
};

// The two classes are registered in different ways because the first needs a session bus and the
// second must do without one.
TEST_CLASS_DBUS(AiSettingKeyringTest);
TEST_CLASS(AiSettingNoStoreTest);
#include "tst_aisettings.moc"
