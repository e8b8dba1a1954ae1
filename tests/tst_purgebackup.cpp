// kirve-purge --backup: the backup made before anything is deleted, a failed one, and one
// interrupted.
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

// Runs kirve-purge as a separate process, with helpers inherited from PurgeProcessTest, on a fresh
// copy of a database for each row. The verdict rests on row counts taken before and after the run
// and on what is found in the folder, besides what the program says of itself.
class TestPurgeBackup : public PurgeProcessTest {
    Q_OBJECT

private slots:
    void initTestCase();
    void backupComesFirst_data();
    void backupComesFirst();
    void failedBackupDeletesNothing_data();
    void failedBackupDeletesNothing();
    void interruptDuringBackup_data();
    void interruptDuringBackup();
};

void TestPurgeBackup::initTestCase()
{
    // QtTest runs this slot once before the others, so the template is made before a test copies
    // templatePath.
    makeTemplate();
}

void TestPurgeBackup::backupComesFirst_data()
{
    addEmbeddedAndServerRows();
}

// The backup holds every row that was there before the purge: restored with gbak, it is the
// database as it was.
void TestPurgeBackup::backupComesFirst()
{
    QFETCH(Access, access);
    const QString database = copyIntoAccountingFolder(templatePath);
    // These counts serve twice: less the year 2024 for the purged database, and whole for the
    // restored backup. Both must hold, since a backup made after the deletion would lack that
    // year's rows.
    const RowCounts before = countRows(database, throughServer(access));
    // The space in the name shows that the path stays one argument and comes back unbroken in the
    // report.
    const QString backup = QFileInfo(database).absolutePath() + "/before purge.fbk";

    const Run run = runPurge(QStringList{"-y", "2024", "-k", "all", "--json", "--backup", backup}
                                 + databaseOptions(access, database),
                             accountingFolderOf(database), access);
    QCOMPARE(run.exitCode, 0);
    const QJsonObject reported = QJsonDocument::fromJson(run.out.toUtf8()).object().value("backup").toObject();
    QCOMPARE(reported.value("file").toString(), backup);
    // A missing or non-numeric "bytes" reads as -1. QFileInfo::size() gives 0 for a file that does
    // not exist, so the two cannot agree by accident.
    QCOMPARE(reported.value("bytes").toInteger(-1), QFileInfo(backup).size());
    QCOMPARE(countRows(database, throughServer(access)), withoutYear(before, test::allKinds(), 2024));

    const QString restored = QFileInfo(database).absolutePath() + "/restored.fdb";
    // restoreBackup hands back its failure as text, and an empty text means that the restored file
    // can be counted.
    const QString failure = test::restoreBackup(backup, restored);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(countRows(restored, false), before);
}

void TestPurgeBackup::failedBackupDeletesNothing_data()
{
    QTest::addColumn<QString>("file");  // relative to the accounting folder; "!" a missing folder
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("message");  // part of what standard error says

    QTest::newRow("an existing file") << "kept.fbk"
                                      << "C.UTF-8"
                                      << "kept.fbk exists already";
    QTest::newRow("a folder that does not exist") << "missing/x.fbk"
                                                  << "C.UTF-8"
                                                  << "Cannot open the folder";
    // The file layer's own words, in the user's language too.
    QTest::newRow("an existing file, in Vietnamese") << "kept.fbk"
                                                     << "vi_VN.UTF-8"
                                                     << "kept.fbk đã có rồi";
}

void TestPurgeBackup::failedBackupDeletesNothing()
{
    QFETCH(QString, file);
    QFETCH(QString, lang);
    QFETCH(QString, message);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    const RowCounts before = countRows(database, false);
    // The older backup is written on every row, so the check of its contents at the end holds for
    // the missing folder too.
    QFile kept(folder + "/kept.fbk");
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write("an older backup");
    // Closing flushes the text to disk before the program starts, and lets the same object be
    // opened again for reading afterwards.
    kept.close();

    QProcess process;
    startPurge(process, {"-y", "2024", "-k", "all", "-d", database, "--backup", folder + u'/' + file}, folder,
               Access::EmbeddedPath, lang);
    const Run run = finish(process);
    // The closing words follow the row's language: "vi_VN.UTF-8" starts with "vi" and expects the
    // Vietnamese ones, "C.UTF-8" the English.
    const QString ending = lang.startsWith("vi") ? "không có gì bị xóa" : "nothing was deleted";
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    // The reason may stand anywhere in standard error, but the assurance that nothing was deleted
    // has to be its last line.
    QVERIFY2(run.err.contains(message) && run.err.endsWith("kirve-purge: " + ending + "\n"), qPrintable(run.err));
    QCOMPARE(countRows(database, false), before);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("an older backup"));
    // The program must not create the folder that the backup's path names.
    QVERIFY(!QFileInfo::exists(folder + "/missing"));
}

void TestPurgeBackup::interruptDuringBackup_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<bool>("secondSignal");  // at once: the program gives up without waiting
    QTest::newRow("embedded, one signal") << Access::EmbeddedPath << false;
    QTest::newRow("embedded, a second signal") << Access::EmbeddedPath << true;
    // The server goes on with a backup it has begun, after the program has gone.
    QTest::newRow("server, one signal") << Access::ServerString << false;
    QTest::newRow("server, a second signal") << Access::ServerString << true;
}

// A stop signal while the backup is written, or two, which end the program at once: nothing is
// deleted and nothing of the backup is left.
void TestPurgeBackup::interruptDuringBackup()
{
    QFETCH(Access, access);
    QFETCH(bool, secondSignal);
    // The signal has to arrive while the backup is still being written, and a large database
    // leaves time for that.
    const QString database = copyIntoAccountingFolder(largeDatabase());
    const QString backup = QFileInfo(database).absolutePath() + "/before.fbk";
    const RowCounts before = countRows(database, throughServer(access));

    Terminal terminal;
    QProcess process;
    // Standard error goes to the terminal's device, so the progress text is read from the terminal
    // and not from the process.
    process.setStandardErrorFile(terminal.device());
    startPurge(process, QStringList{"-y", "2024", "-k", "all", "--backup", backup} + databaseOptions(access, database),
               accountingFolderOf(database), access);
    // The wait also ends when the program does, so an early exit fails at the next line instead of
    // using up the 60 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(terminal.text().contains("Backing up: ") || process.state() == QProcess::NotRunning,
                             60'000);
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
    if (secondSignal)
        QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);

    const Run run = terminal.finish(process);
    // The same status is expected after one signal and after two.
    QCOMPARE(run.exitCode, 130);
    QTRY_VERIFY2(terminal.text().contains("nothing was deleted"), qPrintable(terminal.text()));
    // Hidden and system entries are listed as well, so that a leftover under a dot name would
    // show. The backup was to lie beside the database, so one listing covers both.
    const QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QCOMPARE(QDir(QFileInfo(backup).absolutePath()).entryList(everything), QStringList{"QEN.FDB"});
    QCOMPARE(countRows(database, throughServer(access)), before);
    QTest::qWait(2000);  // what a server might still write, it would have by now
    QCOMPARE(QDir(QFileInfo(backup).absolutePath()).entryList(everything), QStringList{"QEN.FDB"});
}

KIRVE_GUILESS_TEST_MAIN(TestPurgeBackup)
#include "tst_purgebackup.moc"
