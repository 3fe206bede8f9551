#include "support/testregistry.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <memory>

// Tavolen.Player and Tavolen.Ui are imported by other files of this executable.

using namespace Qt::StringLiterals;

// The danmaku episode dialog's start: the current episode is brought into view after its first
// frame, not before.
class DanmakuEpisodeDialogTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // 300 episodes, the 251st current: while the window has drawn nothing the list stays at its
    // top; once drawn, the current row comes into view and takes the focus.
    void currentEpisodeInViewAfterTheFirstFrame()
    {
        QVariantList titles;
        for (int i = 1; i <= 300; ++i)
            titles.append(u"第%1集"_s.arg(i));
        QQuickView view;
        view.engine()->addImportPath(u"qrc:/"_s);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{u"episodes"_s, titles}, {u"currentIndex"_s, 250}});
        view.setSource(QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR "/qml/EpisodeDialogProbe.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        auto *dialog = view.rootObject()->property("dialog").value<QQuickItem *>();
        QVERIFY(dialog);
        auto *list = dialog->property("list").value<QQuickItem *>();
        QVERIFY(list);
        const auto rowInView = [list](int index) {
            QQuickItem *row = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
            if (!row || !row->isVisible())
                return false;
            const QRectF r = row->mapRectToItem(list, QRectF(0, 0, row->width(), row->height()));
            return r.top() >= -1 && r.bottom() <= list->height() + 1;
        };

        // Not shown yet: no frame, so no scroll however long it waits.
        QTest::qWait(500);
        QCOMPARE(list->property("contentY").toReal(), list->property("originY").toReal());
        QVERIFY(!rowInView(250));

        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(rowInView(250));
        QQuickItem *row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, 250));
        QVERIFY(row->property("current").toBool());
        QTRY_VERIFY(row->hasActiveFocus());
        QCOMPARE(row->property("accessibleName").toString(), u"第251集"_s);
    }

    // A user who moves before the delayed scroll (a key pressed at once, a loaded machine) keeps
    // the row they moved to: the scroll does not pull the focus back to the current episode.
    void aMoveBeforeTheScrollKeepsItsRow()
    {
        QQuickView view;
        view.engine()->addImportPath(u"qrc:/"_s);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{u"episodes"_s, QVariantList{u"第1集"_s, u"第2集"_s, u"第3集"_s}},
                                   {u"currentIndex"_s, 0}});
        view.setSource(QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR "/qml/EpisodeDialogProbe.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        auto *dialog = view.rootObject()->property("dialog").value<QQuickItem *>();
        QVERIFY(dialog);
        auto *list = dialog->property("list").value<QQuickItem *>();
        auto *reveal = dialog->findChild<QObject *>(u"episodeReveal"_s);
        QVERIFY(list && reveal);
        const auto rowAt = [list](int index) {
            QQuickItem *row = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
            return row;
        };
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(rowAt(0) && rowAt(0)->hasActiveFocus());
        rowAt(1)->forceActiveFocus(Qt::TabFocusReason);
        // The scroll's step, whether or not its own timer has run yet.
        QVERIFY(QMetaObject::invokeMethod(reveal, "elapsed"));
        QTest::qWait(300);
        QVERIFY(rowAt(1)->hasActiveFocus());
    }
};

TEST_CLASS_XVFB(DanmakuEpisodeDialogTest);

#include "tst_danmakuepisodedialog.moc"
