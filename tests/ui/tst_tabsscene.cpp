/*
 * Drives a QML scene in a shown window by key presses and follows the focus from item to item. The
 * steps form one chain: the strip moves from tab 3 to 4, the popover picks a later tab, the focus
 * goes into the page and back, and the guide dialog opens last, so the keys start from the focus
 * and tab left by the step before. Results that may arrive late are polled. Pictures of the stages
 * are saved beside the test program and are not compared with anything.
 */
#include "core/epg/epgguidebean.h"
#include "core/i18n/languageservice.h"
#include "support/consolecapture.h"
#include "support/settledgrab.h"
#include "support/testregistry.h"
#include "ui/i18n/qmlretranslator.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Today's guide of one channel: programmes every 45 minutes around now.
EpgChannelBean tabsSceneChannel()
{
    EpgChannelBean channel;
    channel.id = u"cctv1"_s;
    channel.displayName = u"CCTV-1 综合"_s;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QStringList titles = {u"朝闻天下"_s,
                                u"生活圈"_s,
                                u"新闻30分"_s,
                                u"今日说法"_s,
                                u"电视剧：人世间 第12集（一段很长的节目名称用来看换行）"_s,
                                u"第一动画乐园"_s,
                                u"新闻联播"_s,
                                u"焦点访谈"_s,
                                u"黄金档剧场"_s,
                                u"晚间新闻"_s};
    for (int i = 0; i < titles.size(); ++i) {
        // Times are in seconds. Entry 4 starts at now - 600, so it has run ten minutes and has 35
        // left; entry 0 starts at now - 11400 and entry 9 at now + 12900. The long title sits at
        // entry 4, the programme on air.
        const qint64 start = now + (i - 4) * 45 * 60 - 600;
        channel.programmes.append({start, start + 45 * 60, titles.at(i)});
    }
    return channel;
}

} // namespace

// The tab strip with its "more" popover and the programme dialog under X, by keyboard alone.
class TabsSceneTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void popoverAndGuideByKeyboard()
    {
        LanguageService language(nullptr);
        QQuickView view;
        // Declared after the view, so it is destroyed first, while the view's engine still exists.
        QmlRetranslator retranslator(language, *view.engine());
        view.engine()->addImportPath(u"qrc:/"_s);
        const EpgChannelBean channel = tabsSceneChannel();
        // Must come before setSource, which creates the root object with these values.
        view.setInitialProperties({{u"channel"_s, QVariant::fromValue(channel)},
                                   {u"channelName"_s, channel.displayName}});
        view.setSource(QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR "/qml/TabsScene.qml")));
        QVERIFY2(view.status() == QQuickView::Ready,
                 qPrintable(view.errors().isEmpty() ? QString() : view.errors().first().toString()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QString dir = QCoreApplication::applicationDirPath();

        auto *root = view.rootObject();
        auto *bar = root->property("bar").value<QQuickItem *>();
        QTRY_COMPARE(bar->property("currentIndex").toInt(), 3);
        grabSettled(&view).save(QDir(dir).filePath(u"tabs-strip.png"_s));

        // Held by pointer so that the capture can end before the test does; lines refers to what
        // it collects and must not be read after the reset below.
        auto console = std::make_unique<ConsoleCapture>();
        const QStringList &lines = console->lines();

        // Next by Select, then on to the more button and open it.
        auto *next = bar->property("nextButton").value<QQuickItem *>();
        next->forceActiveFocus();
        QTest::keyClick(&view, Qt::Key_Select);
        QTRY_COMPARE(bar->property("currentIndex").toInt(), 4);
        QTest::keyClick(&view, Qt::Key_Right);
        auto *more = bar->property("moreButton").value<QQuickItem *>();
        QVERIFY(more->hasActiveFocus());
        QTest::keyClick(&view, Qt::Key_Select);
        QTRY_VERIFY(lines.contains(u"打开菜单更多窗口"_s));
        QTRY_VERIFY(bar->property("moreChips").value<QObject *>() != nullptr);
        // The popover gives the current chip the focus once it has opened.
        QTRY_COMPARE(view.activeFocusItem() ? view.activeFocusItem()->objectName() : QString(), u"moreChip4"_s);
        QQuickItem *focused = view.activeFocusItem();
        grabSettled(&view).save(QDir(dir).filePath(u"tabs-more-popover.png"_s));

        // Down a line of chips and choose one.
        QTest::keyClick(&view, Qt::Key_Down);
        grabSettled(&view).save(QDir(dir).filePath(u"tabs-more-popover-focus.png"_s));
        focused = view.activeFocusItem();
        QVERIFY(focused && focused->objectName().startsWith(u"moreChip"_s));
        // The prefix moreChip is 8 characters long, so moreChip9 gives 9. A name without a number
        // would give 0 and fail the next check, which wants a chip beyond the current 4.
        const int chosen = focused->objectName().mid(8).toInt();
        QVERIFY(chosen > 4);
        QTest::keyClick(&view, Qt::Key_Select);
        QTRY_VERIFY(lines.contains(u"关闭菜单更多窗口"_s));
        QTRY_COMPARE(bar->property("currentIndex").toInt(), chosen);
        // Closing the popover hands the focus back to the button that opened it; the Left presses
        // below start from there.
        QTRY_VERIFY(more->hasActiveFocus());
        console.reset();
        grabSettled(&view).save(QDir(dir).filePath(u"tabs-after-choice.png"_s));

        // From the strip down into the current page and back up; the pages beside it are out of reach.
        QTest::keyClick(&view, Qt::Key_Left);
        QVERIFY(next->hasActiveFocus());
        QTest::keyClick(&view, Qt::Key_Left);
        focused = view.activeFocusItem();
        QVERIFY(focused && focused->objectName().startsWith(u"tab"_s));
        QTest::keyClick(&view, Qt::Key_Down);
        focused = view.activeFocusItem();
        QVERIFY(focused && focused->objectName().startsWith(u"pageCard"_s));
        // The position in the window tells the pages apart: a card on a page beside the current
        // one would lie left of 0, or at the window's width and beyond.
        const QPointF inWindow = focused->mapToScene(QPointF(0, 0));
        QVERIFY(inWindow.x() >= 0 && inWindow.x() < view.width());
        // Repeated presses push against the right edge of the page; the focus must not slip onto
        // the page to the right.
        for (int i = 0; i < 8; ++i)
            QTest::keyClick(&view, Qt::Key_Right);
        focused = view.activeFocusItem();
        QVERIFY(focused && focused->mapToScene(QPointF(0, 0)).x() < view.width());
        QTest::keyClick(&view, Qt::Key_Up);
        QTest::keyClick(&view, Qt::Key_Up);
        focused = view.activeFocusItem();
        // Two steps up may end on a tab or on either button, so any of these stops on the strip
        // counts.
        QVERIFY(focused && (focused->objectName().startsWith(u"tab"_s) || focused == more || focused == next));

        // The guide of the channel, read from the record the guide service keeps.
        QVariant dialog;
        // If the call fails, dialog stays empty and the null check on guide reports it.
        QMetaObject::invokeMethod(root, "openGuide", Q_RETURN_ARG(QVariant, dialog));
        // The dialog may be deleted when it closes, so the last check accepts a cleared pointer as
        // well as a dialog that is no longer visible.
        const QPointer<QObject> guide = dialog.value<QObject *>();
        QVERIFY(guide);
        // The dialog's content takes the focus once the dialog has opened.
        QTRY_VERIFY(view.activeFocusItem() && view.activeFocusItem()->property("timeline").value<QQuickItem *>());
        auto *content = view.activeFocusItem();
        auto *timeline = content->property("timeline").value<QQuickItem *>();
        QCOMPARE(timeline->property("entries").toList().size(), channel.programmes.size());
        // At the size it opens to.
        QTRY_COMPARE(content->width(), 280.0);
        QTRY_COMPARE(content->height(), 360.0);
        grabSettled(&view).save(QDir(dir).filePath(u"epg-programme-dialog.png"_s));
        QTest::keyClick(&view, Qt::Key_Down);
        QTest::keyClick(&view, Qt::Key_Down);
        QTRY_VERIFY(content->property("contentY").toReal() > 0);
        grabSettled(&view).save(QDir(dir).filePath(u"epg-programme-dialog-scrolled.png"_s));
        QTest::keyClick(&view, Qt::Key_Escape);
        QTRY_VERIFY(!guide || !guide->property("visible").toBool());
    }
};

TEST_CLASS_XVFB(TabsSceneTest);

#include "tst_tabsscene.moc"
