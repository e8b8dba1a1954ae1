// kirve-purge --compact as a user runs it: the space given back, its refusals, and a stop signal
// while the database is rebuilt.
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

class TestPurgeCompaction : public PurgeProcessTest {
    Q_OBJECT

private slots:
    void initTestCase();
    void compactGivesTheSpaceBack_data();
    void compactGivesTheSpaceBack();
    void compactRefused_data();
    void compactRefused();
    void interruptDuringCompaction_data();
    void interruptDuringCompaction();
};

void TestPurgeCompaction::initTestCase()
{
    makeTemplate();
}

void TestPurgeCompaction::compactGivesTheSpaceBack_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<QStringList>("options");  // beside --compact and the database
    QTest::addColumn<bool>("oldFileKept");
    const QStringList purge{"-y", "2024", "-k", "all"};
    QTest::newRow("embedded, after the purge") << Access::EmbeddedPath << purge << true;
    QTest::newRow("server, after the purge, the old file removed")
        << Access::ServerString << purge + QStringList{"--remove-old"} << false;
    QTest::newRow("embedded, alone, with a backup")
        << Access::EmbeddedPath << QStringList{"--backup", "rebuilt.fbk"} << false;
    QTest::newRow("server, alone") << Access::ServerString << QStringList{} << true;
}

// After the purge, or alone on a database the window purged, the database is rebuilt into a
// smaller file at its name: it holds what it held after the purge, the report gives both sizes,
// and the old file is kept beside it unless a backup was made or its removal asked for.
void TestPurgeCompaction::compactGivesTheSpaceBack()
{
    QFETCH(Access, access);
    QFETCH(QStringList, options);
    QFETCH(bool, oldFileKept);
    const QString database = copyIntoAccountingFolder(largeDatabase());  // large enough to shrink
    const QString folder = folderOf(database);
    const bool server = throughServer(access);
    const bool purges = options.contains("-y");
    const RowCounts before = countRows(database, server);
    if (!purges) {  // as the window leaves it
        QStringList deletes;
        for (const QString &table : purge::selectedTables(test::selectionOf(test::allKinds())))
            deletes << QStringLiteral("delete from %1 where NAM = 2024").arg(table);
        test::executeStatements(database, server, deletes);
    }
    const qint64 sizeBefore = QFileInfo(database).size();

    const Run run =
        runPurge(options + QStringList{"--compact", "--json"} + databaseOptions(access, database), folder, access);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(report.value("outcome").toString(), purges ? "committed" : "compacted");
    const QJsonObject compaction = report.value("compaction").toObject();
    QCOMPARE(compaction.value("file").toString(), database);
    QCOMPARE(compaction.value("bytesBefore").toInteger(), sizeBefore);
    QCOMPARE(compaction.value("bytesAfter").toInteger(), QFileInfo(database).size());
    QVERIFY2(QFileInfo(database).size() < sizeBefore, qPrintable(run.out));
    RowCounts left = withoutYear(before, test::allKinds(), 2024);
    left.removeIf([](RowCounts::iterator table) { return table.value().isEmpty(); });  // not counted
    QCOMPARE(countRows(database, server), left);
    QStringList files{"QEN.FDB"};
    if (oldFileKept) {
        QCOMPARE(compaction.value("oldFile").toString(), database + ".before-compact");
        files << "QEN.FDB.before-compact";
    } else {
        QVERIFY(compaction.value("oldFile").isNull());
    }
    if (options.contains("--backup")) {
        QCOMPARE(report.value("backup").toObject().value("file").toString(), "rebuilt.fbk");
        files << "rebuilt.fbk";
    }
    files.sort();
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), files);
}

void TestPurgeCompaction::compactRefused_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("said");
    QTest::newRow("another attachment") << "attachment"
                                        << "is in use by attachment ";
    QTest::newRow("a server on another machine") << "remote"
                                                 << "is another machine";
}

// Refused before the purge, with what is in the way named: nothing is deleted, nothing made.
void TestPurgeCompaction::compactRefused()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, said);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = folderOf(database);
    const RowCounts before = countRows(database, true);
    std::optional<test::HeldRow> held;
    QStringList where = databaseOptions(Access::ServerString, database);
    if (obstacle == "attachment")
        held.emplace(database, "GIA", 2023);
    else
        where = QStringList{"-d", "192.0.2.1/3050:" + database};

    const Run run =
        runPurge(QStringList{"-y", "2024", "-k", "all", "--compact", "--json"} + where, folder, Access::ServerString);
    QCOMPARE(run.exitCode, 4);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QVERIFY2(run.err.contains("kirve-purge: nothing was deleted\n"), qPrintable(run.err));
    if (held)  // who: this test program
        QVERIFY2(run.err.contains(QCoreApplication::applicationFilePath()), qPrintable(run.err));
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(report.value("outcome").toString(), "failed");
    QVERIFY2(report.value("compaction").toObject().value("error").toObject().value("message").toString().contains(said),
             qPrintable(run.out));
    held.reset();
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"QEN.FDB"});
    QCOMPARE(countRows(database, true), before);
}

void TestPurgeCompaction::interruptDuringCompaction_data()
{
    addStopSignalRows();
}

// A stop signal while the database is rebuilt, or a second one that ends the program at once:
// the old file stays at its name, unchanged and online, and nothing of the new one is left.
void TestPurgeCompaction::interruptDuringCompaction()
{
    QFETCH(Access, access);
    QFETCH(bool, secondSignal);
    const bool server = throughServer(access);
    const QString database = copyIntoAccountingFolder(largeDatabase());
    const QString folder = folderOf(database);
    const RowCounts before = countRows(database, server);

    Terminal terminal;
    QProcess process;
    process.setStandardErrorFile(terminal.device());
    startPurge(process, QStringList{"--compact"} + databaseOptions(access, database), accountingFolderOf(database),
               access);
    QTRY_VERIFY_WITH_TIMEOUT(
        terminal.text().contains("Compacting: backing up ") || process.state() == QProcess::NotRunning, 60'000);
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
    if (secondSignal)
        QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);

    const Run run = terminal.finish(process);
    QCOMPARE(run.exitCode, 130);
    // Said as what it is, not as what the engine says of the file it was writing, which went.
    QTRY_VERIFY2(terminal.text().contains("interrupted: the database was not compacted"), qPrintable(terminal.text()));
    QVERIFY2(!terminal.text().contains("I/O error"), qPrintable(terminal.text()));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"QEN.FDB"});
    QCOMPARE(countRows(database, server), before);
    db::Connection reader;
    test::attach(reader, database, server);
    db::Transaction transaction(reader);
    db::Query query(reader, transaction);
    query.setSql({"select mon$shutdown_mode from mon$database"});
    query.open();
    QCOMPARE(query.value(0).toLongLong(), 0);
}

KIRVE_GUILESS_TEST_MAIN(TestPurgeCompaction)
#include "tst_purgecompaction.moc"
