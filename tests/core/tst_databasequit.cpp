/*
 * Starts child processes that each get a temporary directory and a number of writes, waits for
 * them to end, then counts the rows left in each directory's database. The data rows set the
 * number of writes and of children, and runChildren returns one result per child in argument
 * order, so one index pairs a result with its directory. Counting starts only once the children
 * have ended.
 */
#include "support/databaseprobe.h"
#include "support/testregistry.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct ChildRun
{
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString err;
};

// The database service in processes of their own that quit as the program does, all at once.
QList<ChildRun> runChildren(const QList<QStringList> &argLists)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    // Every child is started before the first wait, so their runs can overlap.
    for (const QStringList &args : argLists) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->start(QStringLiteral(DB_QUIT_CHILD_BIN), args);
    }
    QList<ChildRun> runs;
    for (auto &p : processes) {
        ChildRun r;
        // The two minutes count from this child's turn, not from its start. After a kill, the
        // second wait lets the exit status settle before it is read.
        r.finished = p->waitForFinished(120000);
        if (!r.finished)
            p->kill(), p->waitForFinished();
        r.status = p->exitStatus();
        r.exitCode = p->exitCode();
        r.err = QString::fromUtf8(p->readAllStandardError());
        runs << r;
    }
    return runs;
}

} // namespace

// Quit while database work is queued: what was issued is stored, and the process ends cleanly.
class DatabaseQuitTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void queuedWritesAreStoredAtQuit_data()
    {
        QTest::addColumn<int>("writes");
        QTest::addColumn<int>("rounds");
        // 20 children with one write each, in 20 separate directories.
        QTest::newRow("1 write, 20 quits") << 1 << 20;
        QTest::newRow("50 writes") << 50 << 1;
        QTest::newRow("2000 writes") << 2000 << 1;
    }

    void queuedWritesAreStoredAtQuit()
    {
        QFETCH(int, writes);
        QFETCH(int, rounds);
        // QTemporaryDir deletes its directory when destroyed, so these must live until the last
        // probe.
        std::vector<std::unique_ptr<QTemporaryDir>> dirs;
        QList<QStringList> children;
        for (int round = 0; round < rounds; ++round) {
            dirs.push_back(std::make_unique<QTemporaryDir>());
            children << QStringList{dirs.back()->path(), u"writes"_s, QString::number(writes)};
        }
        const QList<ChildRun> runs = runChildren(children);
        for (int round = 0; round < rounds; ++round) {
            const ChildRun &run = runs.at(round);
            QVERIFY2(run.finished, "the child did not end");
            QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.err));
            const DatabaseProbe db = DatabaseProbe::run(dirs.at(round)->path(),
                                                        {u"SELECT count(*) FROM c_video_history"_s});
            QVERIFY2(db.open, qPrintable(db.error));
            QCOMPARE(db.values.at(0), writes);
        }
    }
};

TEST_CLASS(DatabaseQuitTest);
#include "tst_databasequit.moc"
