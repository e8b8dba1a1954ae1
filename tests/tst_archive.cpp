// The year's archive made before a purge, and the purge held to it: run in this process, so that
// the database can change between the archive's making and the purge.
#include "backup/databasecopy.h"
#include "db/connection.h"
#include "purge/purgereport.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kirve;

namespace {

// What the making of an archive said it was doing, step by step, a trimmed table as its name.
struct StepsSeen {
    QStringList said;

    purge::YearArchive::Observer observer()
    {
        purge::YearArchive::Observer observer;
        observer.stepStarted = [this](purge::YearArchive::Step step) {
            static const QStringList names{"restoring", "trimming", "rebuilding", "counting"};
            said << names.at(static_cast<int>(step));
        };
        observer.trimming = [this](const QString &table, int index, int tableCount) {
            said << QStringLiteral("%1 %2/%3").arg(table).arg(index + 1).arg(tableCount);
        };
        return observer;
    }
};

// What it says for the tables of `selection`.
QStringList stepsOf(const purge::PurgeSelection &selection)
{
    QStringList steps{"restoring", "trimming"};
    const QStringList tables = purge::selectedTables(selection);
    for (qsizetype index = 0; index < tables.size(); ++index)
        steps << QStringLiteral("%1 %2/%3").arg(tables.at(index)).arg(index + 1).arg(tables.size());
    return steps << "rebuilding"
                 << "counting";
}

}  // namespace

class TestArchive : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void purgeHeldToTheArchive_data();
    void purgeHeldToTheArchive();
    void secondArchiveToOneNameTakesNothing();
    void givenUpWhileTheServerRestoresLeavesNothing();
    void givenUpAtEachStepLeavesNothing_data();
    void givenUpAtEachStepLeavesNothing();
    void archiveIsTheSizeOfItsYear_data();
    void archiveIsTheSizeOfItsYear();

private:
    QTemporaryDir dir;
    QString templatePath;
    int copies = 0;
};

void TestArchive::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY2(test::testServer().isValid(), "run through ctest: the private server fixture is needed");
    templatePath = dir.filePath("template/QEN.FDB");
    const test::IsqlResult made = test::makeSampleDatabase(templatePath, {"--years", "2023 2024", "--rows", "2000"});
    QVERIFY2(made.ok, qPrintable(made.output));
}

void TestArchive::purgeHeldToTheArchive_data()
{
    QTest::addColumn<QString>("change");  // made in the database while the archive is being made
    QTest::addColumn<bool>("committed");

    QTest::newRow("nothing changes") << QString() << true;
    QTest::newRow("a row of the year added") << "insert into GIA (ID, NAM, MAVT) values (-1, 2024, 'X')" << false;
    QTest::newRow("a row of the year deleted") << "delete from CTKT_D where NAM = 2024 rows 1" << false;
    QTest::newRow("a row of another year added") << "insert into GIA (ID, NAM, MAVT) values (-1, 2023, 'X')" << true;
}

// The archive is a copy from before the change; the purge after it deletes from each table what
// the table holds then. When that is not what the archive holds, nothing is deleted, the run says
// which table differs, and the archive goes again.
void TestArchive::purgeHeldToTheArchive()
{
    QFETCH(QString, change);
    QFETCH(bool, committed);
    const QString database =
        test::freshCopy(templatePath, dir.filePath(QStringLiteral("copy%1/QEN.FDB").arg(++copies)));
    const QString archive = QFileInfo(database).absolutePath() + QStringLiteral("/archive.fdb");
    const test::RowCounts before = test::countRows(database, true);

    purge::PurgeSelection all = test::selectionOf(test::allKinds(), 2024);
    db::Connection connection(test::settingsFor(database, true));
    purge::ReportingPurge purge(connection);
    purge::ReportingPurge::Observer observer;
    StepsSeen seen;
    observer.archiving = seen.observer();
    bool changed = false;
    observer.backingUp = [&](qint64) {
        if (changed || change.isEmpty())
            return;
        changed = true;
        test::executeStatements(database, true, {change});
    };
    purge::PurgeReport report;
    QString failure;
    try {
        purge.run(all, purge::ReportingPurge::Mode::Delete, report, observer, purge::Keeping{{}, archive});
    } catch (const db::Error &error) {
        failure = error.message();
    }
    QCOMPARE(changed, !change.isEmpty());

    if (committed) {
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(purge.outcome(), purge::PurgeRun::Outcome::Committed);
        QVERIFY(QFileInfo::exists(archive));
        QCOMPARE(report.archive->tables.size(), std::size_t(42));
        QCOMPARE(seen.said, stepsOf(all));
        return;
    }
    QCOMPARE(purge.outcome(), purge::PurgeRun::Outcome::Failed);
    QVERIFY2(failure.contains("the table changed since the archive was made"), qPrintable(failure));
    QVERIFY2(failure.contains(change.section(u' ', 2, 2)) || failure.contains("CTKT_D"), qPrintable(failure));
    QCOMPARE(QDir(QFileInfo(database).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"QEN.FDB"});
    test::RowCounts expected = before;
    if (change.startsWith("insert"))
        expected["GIA"][2024] += 1;
    else
        expected["CTKT_D"][2024] -= 1;
    QCOMPARE(test::countRows(database, true), expected);
}

// Through a server, two archives to one name, both begun while nothing is there: the second
// cannot be made, and taking it away leaves the first, which holds its year.
void TestArchive::secondArchiveToOneNameTakesNothing()
{
    const QString database =
        test::freshCopy(templatePath, dir.filePath(QStringLiteral("copy%1/QEN.FDB").arg(++copies)));
    const QString file = QFileInfo(database).absolutePath() + QStringLiteral("/archive.fdb");
    const db::ConnectionSettings settings = test::settingsFor(database, true);
    const purge::PurgeSelection all = test::selectionOf(test::allKinds(), 2024);
    std::optional<backup::BackupResult> noBackup;

    purge::YearArchive first(settings, file, all);
    purge::ArchiveReport made;
    {
        purge::YearArchive second(settings, file, all);
        made = first.make({}, {}, noBackup);
        QVERIFY_THROWS_EXCEPTION(purge::ArchiveError, second.make({}, {}, noBackup));
        QVERIFY(second.remove());
        QVERIFY(second.unfinished().isEmpty());
    }
    QVERIFY(QFileInfo::exists(file));
    QVERIFY(first.unfinished().isEmpty());
    QVERIFY(!QFileInfo::exists(purge::YearArchive::copyName(file)));
    test::RowCounts yearOnly;
    for (const purge::TableRows &rows : made.tables)
        yearOnly[rows.table][2024] = rows.rows;
    QCOMPARE(test::countRows(file, true), yearOnly);
    QVERIFY(first.remove());
    QVERIFY(!QFileInfo::exists(file));
}

// Through a server, the copy given up after each of its first pieces went to the server's restore:
// the server may be making the database at that moment, and whatever it made goes, or is named.
void TestArchive::givenUpWhileTheServerRestoresLeavesNothing()
{
    const QString database =
        test::freshCopy(templatePath, dir.filePath(QStringLiteral("copy%1/QEN.FDB").arg(++copies)));
    const QString file = QFileInfo(database).absolutePath() + QStringLiteral("/archive.fdb");
    for (int givenUpAt = 1; givenUpAt <= 6; ++givenUpAt) {
        backup::DatabaseCopy copy(test::settingsFor(database, true), file);
        int pieces = 0;
        QVERIFY_THROWS_EXCEPTION(db::Error, copy.make({}, [&](qint64) {
            if (++pieces == givenUpAt)
                copy.abandon();
        }));
        QCOMPARE(pieces, givenUpAt);
        QVERIFY2(!QFileInfo::exists(file), qPrintable(QStringLiteral("given up after piece %1").arg(givenUpAt)));
        QVERIFY(!copy.isAtItsName());
    }
}

void TestArchive::givenUpAtEachStepLeavesNothing_data()
{
    QTest::addColumn<bool>("throughServer");
    QTest::addColumn<QString>("step");  // given up as it starts; "a table", as the second is trimmed
    for (const bool server : {false, true}) {
        for (const char *step : {"restoring", "trimming", "a table", "rebuilding", "counting"})
            QTest::addRow("%s, %s", server ? "server" : "embedded", step) << server << QString(step);
    }
}

// Given up as each step starts: the making fails, and nothing of it is left,
// neither the archive nor, through a server, the whole copy beside it.
void TestArchive::givenUpAtEachStepLeavesNothing()
{
    QFETCH(bool, throughServer);
    QFETCH(QString, step);
    const QString database =
        test::freshCopy(templatePath, dir.filePath(QStringLiteral("copy%1/QEN.FDB").arg(++copies)));
    const QString folder = QFileInfo(database).absolutePath();
    const purge::PurgeSelection all = test::selectionOf(test::allKinds(), 2024);
    if (step == "a table")
        step = stepsOf(all).at(3);
    std::optional<backup::BackupResult> noBackup;
    purge::YearArchive archive(test::settingsFor(database, throughServer), folder + QStringLiteral("/archive.fdb"),
                               all);
    StepsSeen seen;
    purge::YearArchive::Observer observer = seen.observer();
    const auto giveUpAt = [&] {
        if (seen.said.last() == step)
            archive.abandon();
    };
    observer.stepStarted = [&, said = observer.stepStarted](purge::YearArchive::Step started) {
        said(started);
        giveUpAt();
    };
    observer.trimming = [&, said = observer.trimming](const QString &table, int index, int tableCount) {
        said(table, index, tableCount);
        giveUpAt();
    };
    QVERIFY_THROWS_EXCEPTION(purge::ArchiveError, archive.make({}, {}, noBackup, observer));
    // It ends at that step, or at the next one it says it starts.
    QVERIFY2(seen.said.contains(step) && seen.said.indexOf(step) >= seen.said.size() - 2,
             qPrintable(seen.said.join(", ")));
    QVERIFY(archive.unfinished().isEmpty());
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"QEN.FDB"});
}

void TestArchive::archiveIsTheSizeOfItsYear_data()
{
    QTest::addColumn<bool>("throughServer");
    QTest::newRow("embedded") << false;
    QTest::newRow("server") << true;
}

// The archive holds the year's rows in its pages and nothing else: no larger than 1.1 times what
// gbak makes of it by a backup and a restore, and smaller than the database of two years it comes
// from. It holds the year's rows all the same, and nothing else of its making is left beside it.
void TestArchive::archiveIsTheSizeOfItsYear()
{
    QFETCH(bool, throughServer);
    const QString database =
        test::freshCopy(templatePath, dir.filePath(QStringLiteral("copy%1/QEN.FDB").arg(++copies)));
    const QString folder = QFileInfo(database).absolutePath();
    const QString file = folder + QStringLiteral("/archive.fdb");
    const purge::PurgeSelection all = test::selectionOf(test::allKinds(), 2024);
    std::optional<backup::BackupResult> noBackup;
    StepsSeen seen;
    const purge::ArchiveReport made = purge::YearArchive(test::settingsFor(database, throughServer), file, all)
                                          .make({}, {}, noBackup, seen.observer());
    QCOMPARE(seen.said, stepsOf(all));

    QProcess gbak;
    gbak.setProcessEnvironment(test::toolEnvironment());
    gbak.setProcessChannelMode(QProcess::MergedChannels);
    gbak.start("gbak", {"-b", "-user", "SYSDBA", file, folder + "/archive.fbk"});
    QVERIFY2(gbak.waitForFinished(120'000) && gbak.exitCode() == 0, gbak.readAll().constData());
    const QString failure = test::restoreBackup(folder + "/archive.fbk", folder + "/by-hand.fdb");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const qint64 byHand = QFileInfo(folder + "/by-hand.fdb").size();
    QCOMPARE(made.size, QFileInfo(file).size());
    QVERIFY2(QFileInfo(file).size() <= byHand * 11 / 10,
             qPrintable(QStringLiteral("%1 bytes, by hand %2").arg(QFileInfo(file).size()).arg(byHand)));
    QVERIFY(QFileInfo(file).size() < QFileInfo(database).size());
    test::RowCounts yearOnly;
    for (const purge::TableRows &rows : made.tables)
        yearOnly[rows.table][2024] = rows.rows;
    QCOMPARE(test::countRows(file, throughServer), yearOnly);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"archive.fbk", "archive.fdb", "by-hand.fdb", "QEN.FDB"}));
}

KIRVE_GUILESS_TEST_MAIN(TestArchive)
#include "tst_archive.moc"
