#include "core/util/pagestatebean.h"
#include "support/testregistry.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// The state record as controllers build it, read by the page state view.
class PageStateBeanTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void namedConstructors()
    {
        QCOMPARE(PageStateBean::loading().status, KStatusType::LOADING);
        QCOMPARE(PageStateBean::loading(u"wait"_s).message, u"wait"_s);
        QVERIFY(PageStateBean::empty().isEmpty());
        QCOMPARE(PageStateBean::main().status, KStatusType::MAIN);
        // The error constructor keeps its text out of errorMessage: the view shows its default.
        const PageStateBean e = PageStateBean::error(u"boom"_s);
        QCOMPARE(e.status, KStatusType::ERROR);
        QVERIFY(!e.errorMessage);
        QCOMPARE(e.message, u"boom"_s);
        QCOMPARE(PageStateBean(KStatusType::ERROR, u""_s).errorMessage, u""_s);
        QCOMPARE(QVariant::fromValue(KStatusType::MAIN).toString(), u"MAIN"_s);
    }

    void theViewReadsTheRecord_data()
    {
        QTest::addColumn<PageStateBean>("state");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("loading") << PageStateBean::loading(u"x"_s) << 0 << u"server_error"_s;
        QTest::newRow("error without message") << PageStateBean::error(u"x"_s) << 2 << u"server_error"_s;
        QTest::newRow("error with empty message") << PageStateBean(KStatusType::ERROR, u""_s) << 2 << QString();
        QTest::newRow("error with message") << PageStateBean(KStatusType::ERROR, u"403"_s) << 2 << u"403"_s;
        QTest::newRow("main") << PageStateBean::main() << 3 << u"server_error"_s;
    }

    void theViewReadsTheRecord()
    {
        QFETCH(PageStateBean, state);
        QFETCH(int, status);
        QFETCH(QString, errorText);
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/"_s);
        QQmlComponent component(&engine);
        component.setData("import Tavolen.Ui\nPageStateView {}\n",
                          QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR "/PageStateProbe.qml")));
        std::unique_ptr<QObject> view(component.create());
        QVERIFY2(view, qPrintable(component.errorString()));
        view->setProperty("pageState", QVariant::fromValue(state));
        QCOMPARE(view->property("status").toInt(), status);
        auto *text = view->findChild<QObject *>(u"errorText"_s);
        QVERIFY(text);
        QCOMPARE(text->property("text").toString(), errorText);
    }
};

TEST_CLASS(PageStateBeanTest);
#include "tst_pagestatebean.moc"
