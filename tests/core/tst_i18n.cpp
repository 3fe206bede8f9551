/*
 * Checks the translation code from the bottom up: the built-in tables as data, then the lookup and
 * placeholder rules on small hand-made input, then the service that applies a language to the
 * running application and stores the choice. The first two groups work on local AppTranslations
 * values or plain calls. The last one goes through process-wide translation, so which
 * LanguageService is alive decides what translate() returns, and each test keeps its service on
 * the stack so that it is gone before the next test.
 */
#include "core/i18n/apptranslations.h"
#include "core/i18n/languageservice.h"
#include "core/i18n/translate.h"
#include "core/settings/settingservice.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Returns the names inside the braces, sorted but with repeats kept: "Ep{n}.{title}" gives n,
// title and "{n}/{n}" gives n, n. A translation that drops one of two uses therefore compares as
// different.
QStringList placeholdersOf(const QString &text)
{
    static const QRegularExpression re(u"\\{([A-Za-z0-9_]+)\\}"_s);
    QStringList names;
    for (auto it = re.globalMatch(text); it.hasNext();)
        names << it.next().captured(1);
    // Languages may place the same values in a different order, so order must not count in the
    // comparison.
    names.sort();
    return names;
}

} // namespace

class TranslationTablesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bothTablesHoldTheSameKeysAndPlaceholders()
    {
        const AppTranslations t = AppTranslations::builtIn();
        // The list is compared in order. A failure here returns from the test before the table
        // pointers below are dereferenced.
        QCOMPARE(t.locales(), (QStringList{u"en_US"_s, u"zh_CN"_s}));
        const AppTranslations::Table &zh = *t.table(u"zh_CN"_s);
        const AppTranslations::Table &en = *t.table(u"en_US"_s);
        QStringList zhKeys = zh.keys();
        QStringList enKeys = en.keys();
        zhKeys.sort();
        enKeys.sort();
        QCOMPARE(enKeys, zhKeys);
        // Two empty tables would have equal keys and skip the loop, so a minimum size keeps the
        // test from passing on nothing.
        QVERIFY(zhKeys.size() > 400);
        // The key lists are known to be equal here, so walking one of them covers both tables. The
        // key is the failure message.
        for (const QString &key : std::as_const(zhKeys)) {
            QVERIFY2(!zh.value(key).trimmed().isEmpty(), qPrintable(key));
            QVERIFY2(!en.value(key).trimmed().isEmpty(), qPrintable(key));
            QVERIFY2(placeholdersOf(zh.value(key)) == placeholdersOf(en.value(key)), qPrintable(key));
        }
    }

    // Texts are compared exactly, including the trailing space in "Download failed: ". Keys are
    // matched as spelled, so "Not connected" is a key while its English text has a capital C in
    // the second word.
    void knownTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        QTest::newRow("language") << u"language"_s << u"简体中文"_s << u"English"_s;
        QTest::newRow("query_library_fail")
            << u"query_library_fail"_s << u"查询资源库失败"_s << u"Query library failed"_s;
        QTest::newRow("add_success") << u"add_success"_s << u"添加成功"_s << u"Added successfully"_s;
        QTest::newRow("total_resources") << u"total_resources"_s << u"共{n}个资源"_s << u"{n} resources"_s;
        QTest::newRow("episode_n") << u"episode_n"_s << u"第{n}集.{title}"_s << u"Ep{n}.{title}"_s;
        QTest::newRow("download_fail") << u"download_fail"_s << u"安装包下载失败:"_s << u"Download failed: "_s;
        QTest::newRow("navidrom") << u"navidrom"_s << u"Navidrom"_s << u"Navidrom"_s;
        QTest::newRow("Not connected") << u"Not connected"_s << u"未连接"_s << u"Not Connected"_s;
        QTest::newRow("weekly_popular") << u"weekly_popular"_s << u"本周热门"_s << u"Weekly Popular"_s;
    }

    void knownTexts()
    {
        QFETCH(QString, key);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        const AppTranslations t = AppTranslations::builtIn();
        QCOMPARE(t.lookup(u"zh_CN"_s, key), zh);
        QCOMPARE(t.lookup(u"en_US"_s, key), en);
    }

    // Three ways to fail: text that does not parse, valid JSON whose root is not an object, and an
    // object with a value that is not a string. In the last, the good entry "a" does not save the
    // table.
    void malformedTablesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("not json") << QByteArray("{\"a\": ");
        QTest::newRow("array") << QByteArray("[\"a\"]");
        QTest::newRow("number value") << QByteArray(R"({"a": "A", "b": 2})");
    }

    void malformedTablesAreRefused()
    {
        QFETCH(QByteArray, json);
        QString error;
        QVERIFY(!AppTranslations::parseTable(json, &error));
        QVERIFY(!error.isEmpty());
    }
};

class TranslationLookupTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The order is the locale's own table, another table of the same language, then zh_CN. For
    // "british", en_US has no entry, so en_GB answers; fr_FR has no table or sibling, so Chinese
    // answers.
    void fallsBackThroughLanguageAndChinese_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own table") << u"en_US"_s << u"both"_s << u"Both"_s;
        QTest::newRow("same language") << u"en_US"_s << u"british"_s << u"Colour"_s;
        QTest::newRow("chinese fallback") << u"en_US"_s << u"zh_only"_s << u"仅中文"_s;
        // An empty text counts as missing: en_US holds the key with no text, and the search goes
        // on to zh_CN.
        QTest::newRow("empty english text") << u"en_US"_s << u"blank_en"_s << u"空"_s;
        QTest::newRow("unknown locale") << u"fr_FR"_s << u"both"_s << u"两者"_s;
        // A null and an empty QString compare equal, so this row accepts either as the result for
        // a key found nowhere.
        QTest::newRow("unknown key") << u"en_US"_s << u"nowhere"_s << QString();
    }

    void fallsBackThroughLanguageAndChinese()
    {
        QFETCH(QString, locale);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        AppTranslations t;
        t.setTable(u"zh_CN"_s, {{u"both"_s, u"两者"_s}, {u"zh_only"_s, u"仅中文"_s}, {u"blank_en"_s, u"空"_s}});
        t.setTable(u"en_US"_s, {{u"both"_s, u"Both"_s}, {u"blank_en"_s, QString()}});
        t.setTable(u"en_GB"_s, {{u"british"_s, u"Colour"_s}});
        QCOMPARE(t.lookup(locale, key), expected);
    }

    void formatPlaceholders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QString>("expected");
        QTest::newRow("number") << u"共{n}个资源"_s << QVariantMap{{u"n"_s, 12}} << u"共12个资源"_s;
        QTest::newRow("unknown stays") << u"第{n}集.{title}"_s << QVariantMap{{u"n"_s, 3}} << u"第3集.{title}"_s;
        QTest::newRow("both") << u"Ep{n}.{title}"_s << QVariantMap{{u"n"_s, 3}, {u"title"_s, u"Pilot"_s}}
                              << u"Ep3.Pilot"_s;
        QTest::newRow("no braces") << u"Play Failed"_s << QVariantMap{{u"n"_s, 1}} << u"Play Failed"_s;
        // A name that is present with an invalid QVariant prints "null", unlike an absent name,
        // whose placeholder stays.
        QTest::newRow("value-less") << u"From: {n}"_s << QVariantMap{{u"n"_s, QVariant()}} << u"From: null"_s;
        // Replaced text is not searched again: {a} becomes the literal "{b}", and only the
        // original {b} turns into x.
        QTest::newRow("not rescanned") << u"{a}-{b}"_s << QVariantMap{{u"a"_s, u"{b}"_s}, {u"b"_s, u"x"_s}}
                                       << u"{b}-x"_s;
        QTest::newRow("repeated") << u"{n}/{n}"_s << QVariantMap{{u"n"_s, 2}} << u"2/2"_s;
        QTest::newRow("not a word") << u"{n-1} {} {n}"_s << QVariantMap{{u"n"_s, 5}} << u"{n-1} {} 5"_s;
        QTest::newRow("unclosed") << u"{n"_s << QVariantMap{{u"n"_s, 5}} << u"{n"_s;
    }

    void formatPlaceholders()
    {
        QFETCH(QString, text);
        QFETCH(QVariantMap, values);
        QFETCH(QString, expected);
        // The leading :: is needed because the test slot has the same name and would hide the free
        // function.
        QCOMPARE(::formatPlaceholders(text, values), expected);
    }
};

class LanguageServiceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void withoutServiceKeysStandForThemselves() { QCOMPARE(translate(u"retry"_s), u"retry"_s); }

    void restoresTheStoredLanguage_data()
    {
        QTest::addColumn<QString>("stored"); // empty: nothing stored
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("retry");
        QTest::newRow("first start") << QString() << u"zh_CN"_s << u"重试"_s;
        QTest::newRow("english") << u"en_US"_s << u"en_US"_s << u"Retry"_s;
        QTest::newRow("chinese") << u"zh_CN"_s << u"zh_CN"_s << u"重试"_s;
        QTest::newRow("unknown code") << u"fr_FR"_s << u"zh_CN"_s << u"重试"_s;
    }

    void restoresTheStoredLanguage()
    {
        QFETCH(QString, stored);
        QFETCH(QString, locale);
        QFETCH(QString, retry);
        TempXdg xdg;
        // The writing service is destroyed before the next one is built, so the language has to
        // come back from storage and not from a live object.
        if (!stored.isEmpty()) {
            SettingService earlier;
            earlier.saveAppLanguage(stored);
        }
        SettingService settings;
        QCoro::waitFor(settings.init());
        LogCapture log;
        LanguageService language(&settings);
        QCOMPARE(language.locale(), u"zh_CN"_s); // until the stored language is applied
        QCoro::waitFor(language.init());

        QCOMPARE(language.locale(), locale);
        // Entry 0 of the offered list is Chinese and entry 1 English; an unknown stored code ends
        // up on entry 0.
        QCOMPARE(language.current(), LanguageService::offered().at(locale == u"zh_CN"_s ? 0 : 1));
        QCOMPARE(translate(u"retry"_s), retry);
        // The log names the stored code, not the applied one: for fr_FR it says fr_FR while the
        // locale is zh_CN.
        QVERIFY(log.contains(u"缓存的语言:"_s + (stored.isEmpty() ? u"zh_CN"_s : stored)));
        // An unknown code stays stored as it was until another language is chosen.
        SettingService reread;
        QCOMPARE(reread.getAppLanguage(), stored.isEmpty() ? u"zh_CN"_s : stored);
    }

    void switchingAppliesAndStoresAtOnce()
    {
        TempXdg xdg;
        SettingService settings;
        LanguageService language(&settings);
        QCoro::waitFor(language.init());
        // The spies start after init(), so the counts below cover only the setLanguage() calls.
        QSignalSpy changed(&language, &LanguageService::currentChanged);
        QSignalSpy applied(&language, &LanguageService::languageApplied);
        QCOMPARE(translate(u"total_resources"_s, {{u"n"_s, 12}}), u"共12个资源"_s);

        language.setLanguage(u"en_US"_s);
        QCOMPARE(translate(u"total_resources"_s, {{u"n"_s, 12}}), u"12 resources"_s);
        QCOMPARE(language.current().name, u"English"_s);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(applied.size(), 1);
        // A fresh SettingService reads the value with no event loop turn in between, so
        // setLanguage() must have stored it before returning.
        QCOMPARE(SettingService().getAppLanguage(), u"en_US"_s);

        language.setLanguage(u"en_US"_s); // the same again: views still re-read, the entry stays
        QCOMPARE(changed.size(), 1);
        QCOMPARE(applied.size(), 2);

        language.setLanguage(u"zh_CN"_s);
        QCOMPARE(translate(u"total_resources"_s, {{u"n"_s, 12}}), u"共12个资源"_s);
        QCOMPARE(SettingService().getAppLanguage(), u"zh_CN"_s);
    }

    void leavesOtherTextsAlone()
    {
        // Without settings the service still switches languages, and init() is not needed for
        // that.
        LanguageService language(nullptr);
        language.setLanguage(u"en_US"_s);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), u"OK"_s);
        QCOMPARE(translate(u"no_such_key"_s), u"no_such_key"_s);
        QCOMPARE(translate(u"retry"_s), u"Retry"_s);
    }

    // Our tables hold keys that are also Qt's own texts ("Connect"): only our contexts get ours.
    void answersOnlyTheProgramsOwnContexts_data()
    {
        QTest::addColumn<QByteArray>("context");
        QTest::addColumn<QString>("expected");
        QTest::newRow("our C++ texts") << QByteArray("Tavolen") << u"连接"_s;
        QTest::newRow("a Qt widget") << QByteArray("QFileDialog") << u"Connect"_s;
        QTest::newRow("Qt's platform theme") << QByteArray("QPlatformTheme") << u"Connect"_s;
        QTest::newRow("a Qt Quick dialog") << QByteArray("FileDialog") << u"Connect"_s;
        QTest::newRow("no context") << QByteArray() << u"Connect"_s;
    }

    void answersOnlyTheProgramsOwnContexts()
    {
        QFETCH(QByteArray, context);
        QFETCH(QString, expected);
        LanguageService language(nullptr);
        // constData() of a null QByteArray points to an empty string, so the null context has to
        // be passed explicitly. The service starts in Chinese, which is why a match gives 连接.
        QCOMPARE(QCoreApplication::translate(context.isNull() ? nullptr : context.constData(), "Connect"), expected);
    }

    // The inner block ends the service's life. Afterwards the key must come back as itself, which
    // shows that the destructor takes the translations out of the application.
    void translatorLeavesWithTheService()
    {
        {
            LanguageService language(nullptr);
            QCOMPARE(translate(u"retry"_s), u"重试"_s);
        }
        QCOMPARE(translate(u"retry"_s), u"retry"_s);
    }
};

TEST_CLASS(TranslationTablesTest);
TEST_CLASS(TranslationLookupTest);
TEST_CLASS(LanguageServiceTest);
#include "tst_i18n.moc"
