// kirve-purge when its run does not end by itself: stop signals mid-purge, a server that stops
// answering, a commit whose answer is lost, and a client library that never lets the program end.
#include "db/connection.h"
#include "db/query.h"
#include "db/transaction.h"
#include "purge/purgereport.h"
#include "purge/purgerun.h"
#include "purgeprocess.h"
#include "testsupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <numeric>
#include <optional>

using namespace kirve;
using namespace kirve::test;

class TestPurgeInterrupted : public PurgeProcessTest {
    Q_OBJECT

private slots:
    void initTestCase();
    void interruptMidPurgeDeletesNothing_data();
    void interruptMidPurgeDeletesNothing();
    void interruptCancelsTheStatementOnTheServer();
    void stuckRunEndsAtOnce_data();
    void stuckRunEndsAtOnce();
    void hangAtExitEndsAtAStopSignal_data();
    void hangAtExitEndsAtAStopSignal();
    void commitAnswerLost();
};

void TestPurgeInterrupted::initTestCase()
{
    makeTemplate();
}

void TestPurgeInterrupted::interruptMidPurgeDeletesNothing_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C") << SIGINT;
    QTest::newRow("hang-up") << SIGHUP;
}

// A stop signal in the middle of a large purge. Embedded, the progress line moves on as each
// table is done: past the first, deletions are under way.
void TestPurgeInterrupted::interruptMidPurgeDeletesNothing()
{
    QFETCH(int, signal);
    const QString database = copyIntoAccountingFolder(largeDatabase());
    const RowCounts before = countRows(database, false);

    Terminal terminal;
    QProcess process;
    process.setStandardErrorFile(terminal.device());
    startPurge(process, QStringList{"-y", "2024", "-k", "all"} + databaseOptions(Access::EmbeddedPath, database),
               accountingFolderOf(database), Access::EmbeddedPath);
    QTRY_VERIFY_WITH_TIMEOUT(terminal.text().contains("(2 of 42)") || process.state() == QProcess::NotRunning, 60'000);
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), signal), 0);

    const Run run = terminal.finish(process);
    QCOMPARE(run.exitCode, 130);
    QTRY_VERIFY2(terminal.text().contains("kirve-purge: interrupted: the purge was rolled back, nothing was deleted"),
                 qPrintable(terminal.text()));
    QCOMPARE(run.out, QString());  // no table line claims a deletion
    QCOMPARE(countRows(database, false), before);
}

// A termination request while the statement waits on the server, here for a row this test
// holds locked: the server is told to cancel it, so the program ends well before the lock
// timeout would have ended the wait, and the tables deleted before the wait are back.
void TestPurgeInterrupted::interruptCancelsTheStatementOnTheServer()
{
    const QString database = copyIntoAccountingFolder(templatePath);
    const RowCounts before = countRows(database, true);
    test::HeldRow heldRow(database, "CTKT_H", 2024);

    QProcess process;
    startPurge(process, QStringList{"-y", "2024", "-k", "all"} + databaseOptions(Access::ServerString, database),
               accountingFolderOf(database), Access::ServerString);
    QVERIFY(heldRow.waitForStatement("TABLE_ROWS"));
    QCOMPARE(process.state(), QProcess::Running);
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);

    const Run run = finish(process);
    QCOMPARE(run.exitCode, 130);
    QVERIFY2(sinceSignal.elapsed() < db::Transaction::lockTimeoutSeconds * 1000 / 2,
             qPrintable(QStringLiteral("ended %1 ms after the signal").arg(sinceSignal.elapsed())));
    QCOMPARE(run.err, "kirve-purge: interrupted: the purge was rolled back, nothing was deleted\n");
    heldRow.release();
    QCOMPARE(countRows(database, true), before);
}

void TestPurgeInterrupted::stuckRunEndsAtOnce_data()
{
    QTest::addColumn<bool>("secondSignal");
    QTest::newRow("the grace runs out") << false;
    QTest::newRow("a second signal") << true;
}

// The server stops answering (frozen) while the purge waits on it: the cancel cannot reach it,
// so the program ends at once after the grace period, or at a second signal; the server rolls
// back the purge of the connection that went away.
void TestPurgeInterrupted::stuckRunEndsAtOnce()
{
    QFETCH(bool, secondSignal);
    const QString database = copyIntoAccountingFolder(templatePath);
    const RowCounts before = countRows(database, true);
    test::HeldRow heldRow(database, "CTKT_H", 2024);

    QProcess process;
    startPurge(process, QStringList{"-y", "2024", "-k", "all"} + databaseOptions(Access::ServerString, database),
               accountingFolderOf(database), Access::ServerString);
    QVERIFY(heldRow.waitForStatement("TABLE_ROWS"));
    QVERIFY(test::pauseServer());
    const auto resume = qScopeGuard([] { test::continueServer(); });
    const auto pid = static_cast<pid_t>(process.processId());
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    QCOMPARE(::kill(pid, SIGTERM), 0);
    if (secondSignal) {
        QTest::qWait(300);
        QCOMPARE(::kill(pid, SIGTERM), 0);
    }

    const Run run = finish(process);
    const qint64 elapsed = sinceSignal.elapsed();
    QCOMPARE(run.exitCode, 130);
    QVERIFY2(run.err.startsWith("kirve-purge: interrupted: the connection is dropped before the commit"),
             qPrintable(run.err));
    if (secondSignal)
        QVERIFY2(elapsed < 2000, qPrintable(QString::number(elapsed)));
    else
        QVERIFY2(elapsed >= 4500 && elapsed < 9000, qPrintable(QString::number(elapsed)));

    QVERIFY(test::continueServer());
    heldRow.release();
    QCOMPARE(countRows(database, true), before);
}

void TestPurgeInterrupted::hangAtExitEndsAtAStopSignal_data()
{
    QTest::addColumn<bool>("secondSignal");
    QTest::newRow("one stop signal: after the grace time") << false;
    QTest::newRow("a second one: at once") << true;
}

// The run is done and reported, and the Firebird client, let go of at the end, never returns (a
// stand-in client whose fb_shutdown waits for ever, as an engine waiting on a server may): a stop
// signal ends the program all the same, with the run's own status.
void TestPurgeInterrupted::hangAtExitEndsAtAStopSignal()
{
    QFETCH(bool, secondSignal);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString programFolder = dir.filePath(QStringLiteral("hanging%1").arg(copies));
    QVERIFY(QDir().mkpath(programFolder));
    const QString program = programFolder + "/kirve-purge";
    QVERIFY(QFile::copy(QStringLiteral(KIRVE_PURGE_PROGRAM), program));
    QVERIFY(QFile::link(QStringLiteral(KIRVE_CLIENT_STANDIN), programFolder + "/libfbclient.so"));
    const QString log = programFolder + "/calls.log";
    QProcessEnvironment environment = environmentFor(Access::EmbeddedPath);
    environment.insert(QStringLiteral("KIRVE_STANDIN_LOG"), log);
    environment.insert(QStringLiteral("KIRVE_STANDIN_HANG_AT_SHUTDOWN"), QStringLiteral("1"));

    QProcess process;
    process.setWorkingDirectory(accountingFolderOf(database));
    process.setProcessEnvironment(environment);
    process.start(program,
                  QStringList{"-n", "-y", "2024", "-k", "all"} + databaseOptions(Access::EmbeddedPath, database));
    const auto calledShutdown = [&log] {
        QFile calls(log);
        return calls.open(QIODevice::ReadOnly) && calls.readAll().contains("fb_shutdown\n");
    };
    QTRY_VERIFY_WITH_TIMEOUT(calledShutdown(), 60'000);
    QTest::qWait(200);
    QCOMPARE(process.state(), QProcess::Running);  // held by the client
    const auto pid = static_cast<pid_t>(process.processId());
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    QCOMPARE(::kill(pid, SIGTERM), 0);
    if (secondSignal) {
        QTest::qWait(300);
        QCOMPARE(::kill(pid, SIGINT), 0);
    }
    const Run run = finish(process);
    const qint64 elapsed = sinceSignal.elapsed();
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains("total"), qPrintable(run.out));
    if (secondSignal)
        QVERIFY2(elapsed < 2000, qPrintable(QString::number(elapsed)));
    else
        QVERIFY2(elapsed >= 4500 && elapsed < 9000, qPrintable(QString::number(elapsed)));
}

// The commit request reaches the server and is carried out, but the answer never comes back:
// nobody can say from here whether the purge was committed, so the program does not claim it.
void TestPurgeInterrupted::commitAnswerLost()
{
    const QString database = copyIntoAccountingFolder(templatePath);
    const RowCounts before = countRows(database, true);
    const QString serverPort = test::testServer().address.section(u'/', 1);
    CommitCutter cutter(serverPort.toUShort());

    const QString throughCutter = QStringLiteral("127.0.0.1/%1:%2").arg(cutter.port()).arg(database);
    const Run run =
        runPurge({"-y", "2024", "-k", "all", "-d", throughCutter}, accountingFolderOf(database), Access::ServerString);
    QVERIFY(cutter.hasCut());
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains("may or may not have been committed") && run.err.contains("--dry-run")
                 && !run.err.contains("nothing was deleted"),
             qPrintable(run.err));
    // Here it was: the server committed before the answer was lost.
    QCOMPARE(countRows(database, true), withoutYear(before, test::allKinds(), 2024));
}

KIRVE_GUILESS_TEST_MAIN(TestPurgeInterrupted)
#include "tst_purgeinterrupted.moc"
