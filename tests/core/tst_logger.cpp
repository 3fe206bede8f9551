/*
 * Checks what AppLogger records and how it prints an entry. The first two tests create a
 * LogCapture before logging and read the entries back from it in the order they were written; the
 * last builds a LogEntry by hand and examines the text that format returns.
 */
#include "core/log/applogger.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QTest>

using namespace Qt::StringLiterals;

class AppLoggerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void entriesCarryLevelKeysAndStacks()
    {
        LogCapture log;
        AppLogger::debug(u"d"_s);
        AppLogger::info(u"i"_s);
        AppLogger::warning(u"w"_s);
        AppLogger::error(u"SubsonicDriver getAlbumList => refused"_s);
        const auto e = log.entries();
        // A failed QCOMPARE leaves the slot, so the indexing below cannot run past the list.
        QCOMPARE(e.size(), 4);
        QCOMPARE(e[0].key, u"debug"_s);
        QCOMPARE(e[1].key, u"info"_s);
        QCOMPARE(e[2].key, u"warning"_s);
        QCOMPARE(e[3].key, u"error"_s);
        QVERIFY(e[0].stack.isEmpty());
        QVERIFY(!e[3].stack.isEmpty());
    }

    void handleNamesExceptionsAndPlainErrors()
    {
        LogCapture log;
        AppLogger::handle(std::make_exception_ptr(std::logic_error("bad state")), u"未捕获平台异常"_s);
        AppLogger::handle(u"something"_s, QString(), u"未捕获异步异常"_s);
        const auto e = log.entries();
        QCOMPARE(e.size(), 2);
        // An exception pointer is filed under its own key with the what() text in the message; a
        // plain error shares the error key.
        QCOMPARE(e[0].key, u"exception"_s);
        QVERIFY(e[0].message.contains(u"bad state"_s));
        QCOMPARE(e[1].key, u"error"_s);
        QCOMPARE(e[1].level, LogLevel::Error);
    }

    void formatFramesWithinTheLineWidth()
    {
        LogEntry entry;
        entry.key = entry.title = u"info"_s;
        entry.time = QDateTime::currentDateTime();
        entry.message = u"first line\n"_s + QString(300, u'x');
        // Empty parts are dropped so that a trailing line break cannot take the place of the
        // closing rule in lines.last().
        const QStringList lines = AppLogger::format(entry).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(lines.first().contains(u"Tavolen_LOG"_s));
        for (const QString &line : lines)
            QVERIFY2(line.size() <= AppLogger::kLineWidth, qPrintable(line));
        QVERIFY(lines.size() >= 6); // head, first line, three wrapped lines, rule
        QVERIFY(lines.last().startsWith(u"─"_s));
    }
};

TEST_CLASS(AppLoggerTest);
#include "tst_logger.moc"
