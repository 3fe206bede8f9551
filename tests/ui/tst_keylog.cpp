/*
 * Checks key presses in two ways: a table of cases against the static describe(), where an empty
 * line means silence, and a live object whose log output is captured. Together they hold the rule
 * that keys which type a character stay out of the debug log, and that an obscured field logs
 * nothing at all.
 */
#include "support/logcapture.h"
#include "support/testregistry.h"
#include "ui/focus/keylog.h"

#include <QTest>

using namespace Qt::StringLiterals;

// What a text field may write to the debug log about the keys pressed in it.
class KeyLogTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rules_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("obscured");
        QTest::addColumn<QString>("line");
        QTest::newRow("arrow") << int(Qt::Key_Down) << QString() << false << u"key: Down (0x1000015)"_s;
        QTest::newRow("select") << int(Qt::Key_Select) << QString() << false << u"key: Select (0x1010000)"_s;
        // Return carries the text "\r" and is still logged, so having text is not by itself what
        // silences a key.
        QTest::newRow("enter") << int(Qt::Key_Return) << u"\r"_s << false << u"key: Return (0x1000004)"_s;
        QTest::newRow("letter") << int(Qt::Key_A) << u"a"_s << false << QString();
        QTest::newRow("digit") << int(Qt::Key_7) << u"7"_s << false << QString();
        QTest::newRow("space") << int(Qt::Key_Space) << u" "_s << false << QString();
        QTest::newRow("accented letter") << int(Qt::Key_Eacute) << u"é"_s << false << QString();
        QTest::newRow("letter with Ctrl") << int(Qt::Key_V) << u"\x16"_s << false << QString();
        // No text comes with this press, so the key code alone has to be enough to keep it silent.
        QTest::newRow("letter from an input method") << int(Qt::Key_K) << QString() << false << QString();
        QTest::newRow("obscured arrow") << int(Qt::Key_Down) << QString() << true << QString();
        QTest::newRow("obscured enter") << int(Qt::Key_Return) << u"\r"_s << true << QString();
    }

    void rules()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(bool, obscured);
        QFETCH(QString, line);
        QCOMPARE(KeyLog::describe(key, text, obscured), line);
    }

    void obscuredFieldLogsNothing()
    {
        LogCapture log;
        KeyLog keys;
        keys.setProperty("obscured", true);
        keys.logKey(Qt::Key_S, u"s"_s);
        keys.logKey(Qt::Key_Backspace, u"\b"_s);
        QVERIFY(log.entries().isEmpty());
        // The same key on the same object must now be logged once; without this half, a logKey()
        // that never wrote a line would pass too.
        keys.setProperty("obscured", false);
        keys.logKey(Qt::Key_Backspace, u"\b"_s);
        QCOMPARE(log.count(u"Backspace"_s, LogLevel::Debug), 1);
    }
};

TEST_CLASS(KeyLogTest);
#include "tst_keylog.moc"
