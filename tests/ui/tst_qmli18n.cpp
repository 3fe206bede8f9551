/*
 * Loads QML probes with a LanguageService at hand and reads their text properties back as strings.
 * One test switches the language while its probe lives and expects the bound texts to follow, one
 * loads a document whose text must stay as written, and one destroys the engine before the
 * language changes. The service starts in Chinese here, so the first expected texts need no
 * setLanguage call.
 */
#include "core/i18n/languageservice.h"
#include "core/i18n/translate.h"
#include "support/testregistry.h"
#include "ui/i18n/qmlretranslator.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class QmlLanguageTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void boundTextsFollowTheLanguage()
    {
        LanguageService language(nullptr);
        QQmlEngine engine;
        QmlRetranslator retranslator(language, engine);
        QQmlComponent component(&engine, QUrl(u"qrc:/Tavolen/Tests/LanguageProbe.qml"_s));
        std::unique_ptr<QObject> probe(component.createWithInitialProperties({{u"language"_s,
                                                                               QVariant::fromValue(&language)}}));
        QVERIFY2(probe, qPrintable(component.errorString()));
        QCOMPARE(probe->property("retryText").toString(), u"重试"_s);
        QCOMPARE(probe->property("totalText").toString(), u"共12个资源"_s);

        language.setLanguage(u"en_US"_s);
        // Polled, since the switch may reach the bindings through the event loop rather than
        // inside setLanguage.
        QTRY_COMPARE(probe->property("retryText").toString(), u"Retry"_s);
        QTRY_COMPARE(probe->property("totalText").toString(), u"12 resources"_s);

        probe->setProperty("count", 3); // the placeholder binding still follows its own inputs
        QCOMPARE(probe->property("totalText").toString(), u"3 resources"_s);

        language.setLanguage(u"fr_FR"_s); // unknown: back to Chinese
        // The count is still 3 from the assignment above, so the retranslated text has to keep the
        // live value, not the first 12.
        QTRY_COMPARE(probe->property("totalText").toString(), u"共3个资源"_s);
    }

    // A document that is not one of ours keeps its own texts, even where our tables hold the key.
    void foreignDocumentsKeepTheirTexts()
    {
        LanguageService language(nullptr);
        QQmlEngine engine;
        QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR "/qml/ForeignProbe.qml")));
        std::unique_ptr<QObject> probe(component.create());
        QVERIFY2(probe, qPrintable(component.errorString()));
        QCOMPARE(probe->property("text").toString(), u"Connect"_s);
        QCOMPARE(translate(u"Connect"_s), u"连接"_s);
    }

    // The retranslator outlives the engine it was given, so the language change must not reach the
    // destroyed engine; finishing without a crash is the real check.
    void outlivesItsEngine()
    {
        LanguageService language(nullptr);
        auto engine = std::make_unique<QQmlEngine>();
        QmlRetranslator retranslator(language, *engine);
        engine.reset();
        language.setLanguage(u"en_US"_s);
        QCOMPARE(language.locale(), u"en_US"_s);
    }
};

TEST_CLASS(QmlLanguageTest);
#include "tst_qmli18n.moc"
