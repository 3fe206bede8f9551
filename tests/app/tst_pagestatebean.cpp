/*
 * Checks the page state record twice: first its fields as the constructors fill them, then what
 * the view makes of them. For the second part each table row gives a record, the one view expected
 * to show and the texts expected in it. A probe QML file is loaded in a fresh engine, the record
 * is set on its root, and the visible items are collected and compared.
 */
#include "core/i18n/languageservice.h"
#include "core/util/pagestatebean.h"
#include "support/testregistry.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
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
        // Built directly, the record does hold the text, even an empty one, which is not the same
        // as an absent one.
        QCOMPARE(PageStateBean(KStatusType::ERROR, u""_s).errorMessage, u""_s);
        // The conversion gives the enumerator's name, which needs the enum to be known to the
        // meta-object system.
        QCOMPARE(QVariant::fromValue(KStatusType::MAIN).toString(), u"MAIN"_s);
    }

    // What a user sees for each record a controller can build: the view and its texts, in the
    // interface language. Absent and empty error texts differ (QML reads absent as undefined).
    void whatTheViewShows_data()
    {
        QTest::addColumn<PageStateBean>("state");
        QTest::addColumn<QString>("view"); // objectName of the view that shows
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("loading, its text carried, not shown")
            << PageStateBean::loading(u"wait"_s) << u"loadingView"_s << QStringList{u"加载中..."_s};
        QTest::newRow("empty") << PageStateBean::empty() << u"emptyView"_s << QStringList{u"暂无数据"_s};
        // The given text appears nowhere in the expected texts, since error() leaves errorMessage
        // absent.
        QTest::newRow("error(): the default text")
            << PageStateBean::error(u"boom"_s) << u"errorView"_s << QStringList{u"服务器异常"_s, u"重试"_s};
        QTest::newRow("error with an empty text: an empty line")
            << PageStateBean(KStatusType::ERROR, u""_s) << u"errorView"_s << QStringList{QString(), u"重试"_s};
        QTest::newRow("error with a text") << PageStateBean(KStatusType::ERROR, u"403 Forbidden"_s) << u"errorView"_s
                                           << QStringList{u"403 Forbidden"_s, u"重试"_s};
        QTest::newRow("main: the content alone") << PageStateBean::main() << u"content"_s << QStringList{};
    }

    void whatTheViewShows()
    {
        QFETCH(PageStateBean, state);
        QFETCH(QString, view);
        QFETCH(QStringList, texts);
        LanguageService language(nullptr); // Chinese, the default
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/"_s);
        // The directory is a compile-time string joined to the file name, so the probe is read
        // from the source tree.
        QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR "/pagestate_probe.qml")));
        // Declared after the engine and the component, so it is destroyed before them. create()
        // gives null on a QML error, which the check below reports.
        std::unique_ptr<QObject> object(component.create());
        auto *root = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(root, qPrintable(component.errorString()));
        root->setProperty("pageState", QVariant::fromValue(state));

        // Collects all visible views instead of testing the expected one, so two showing at once
        // would fail.
        QStringList shown;
        for (const QString &name : {u"loadingView"_s, u"emptyView"_s, u"errorView"_s, u"content"_s}) {
            auto *item = root->findChild<QQuickItem *>(name);
            QVERIFY(item);
            if (item->isVisible())
                shown << name;
        }
        QCOMPARE(shown, QStringList{view});
        QStringList visibleTexts;
        for (QQuickItem *item : root->findChildren<QQuickItem *>()) {
            // The class is matched by name because QQuickText is not in Qt's public headers. A
            // visible item with an empty text still adds an entry, which is how the empty error
            // line is told from a missing one.
            if (item->inherits("QQuickText") && item->isVisible())
                visibleTexts << item->property("text").toString();
        }
        QCOMPARE(visibleTexts, texts);
    }
};

TEST_CLASS(PageStateBeanTest);
#include "tst_pagestatebean.moc"
