// kirve-purge --archive: the year's archive made before the year is purged, what it holds, what
// refuses it, and what a run that ends early leaves of it.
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

#include <cerrno>
#include <csignal>
#include <numeric>
#include <optional>

using namespace kirve;
using namespace kirve::test;

class TestPurgeArchive : public PurgeProcessTest {
    Q_OBJECT

private slots:
    void initTestCase();
    void archiveHoldsTheYear_data();
    void archiveHoldsTheYear();
    void archiveRefused_data();
    void archiveRefused();
    void interruptDuringArchive_data();
    void interruptDuringArchive();
    void twoSignalsLeaveWhatTheySay_data();
    void twoSignalsLeaveWhatTheySay();
    void twoArchivesToOneName();
    void archiveEndedEarlyOnTheServer_data();
    void archiveEndedEarlyOnTheServer();
    void archiveNamesTheOtherTablesItChanges_data();
    void archiveNamesTheOtherTablesItChanges();
    void archiveFailureIsTheArchives_data();
    void archiveFailureIsTheArchives();
    void archiveOfTheKindsChosen_data();
    void archiveOfTheKindsChosen();
    void jsonNamesNoArchiveThatWasRemoved_data();
    void jsonNamesNoArchiveThatWasRemoved();
    void killedRunsLeftoversGo_data();
    void killedRunsLeftoversGo();
};

void TestPurgeArchive::initTestCase()
{
    makeTemplate();
}

void TestPurgeArchive::archiveHoldsTheYear_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<bool>("withBackup");
    QTest::newRow("embedded") << Access::EmbeddedPath << false;
    QTest::newRow("embedded, with a backup") << Access::EmbeddedPath << true;
    QTest::newRow("server") << Access::ServerString << false;
    QTest::newRow("server, with a backup") << Access::ServerString << true;
}

// The archive is the database with every table of the kinds chosen keeping only the purged
// year's rows, and every other table whole: a catalogue, and a log that a DELETE trigger writes to,
// which the archive's making does not run. The preview says what it would hold and makes
// nothing; the purge then deletes exactly what the archive holds.
void TestPurgeArchive::archiveHoldsTheYear()
{
    QFETCH(Access, access);
    QFETCH(bool, withBackup);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    const bool server = throughServer(access);
    test::executeStatements(
        database, server,
        {
            "create table CATALOGUE (ID integer, NAME varchar(40))",
            "insert into CATALOGUE values (1, 'Tài khoản')",
            "insert into CATALOGUE values (2, 'Nguồn')",
            "create table DELETE_LOG (WHAT varchar(40))",
            "create trigger CDTK_LOG for CDTK after delete as begin insert into DELETE_LOG values ('cdtk'); end",
        });
    const RowCounts before = countRows(database, server);
    const QString archive = folder + "/năm 2024.fdb";
    const QString backup = folder + "/before.fbk";
    const QStringList arguments = QStringList{"-y", "2024", "-k", "vouchers,payroll", "--archive", archive, "--json"}
                                  + databaseOptions(access, database);

    const Run preview = runPurge(arguments + QStringList{"-n"}, folder, access);
    QCOMPARE(preview.exitCode, 0);
    QVERIFY(!QFileInfo::exists(archive));
    const QStringList chosen = purge::tablesOf(purge::Category::Vouchers) + purge::tablesOf(purge::Category::Payroll);
    const std::vector<purge::TableRows> yearRows =
        rowsOfYear(before, purge::selectedTables(test::selectionOf(test::kindsNamed({"vouchers", "payroll"}))), 2024);
    const QJsonObject previewed = QJsonDocument::fromJson(preview.out.toUtf8()).object().value("archive").toObject();
    QCOMPARE(tablesOfJson(previewed), yearRows);
    QVERIFY(previewed.value("bytes").isNull());

    const Run run = runPurge(withBackup ? arguments + QStringList{"--backup", backup} : arguments, folder, access);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    const QJsonObject reported = report.value("archive").toObject();
    QCOMPARE(reported.value("file"), QJsonValue(archive));
    QCOMPARE(tablesOfJson(reported), yearRows);
    QVERIFY(reported.value("bytes").toInteger() > 0);
    if (!server) {
        QCOMPARE(reported.value("bytes").toInteger(), QFileInfo(archive).size());
        QCOMPARE(QFileInfo(archive).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
    }
    QCOMPARE(report.value("backup").isNull(), !withBackup);
    QCOMPARE(countRows(database, server), withoutYear(before, chosen, 2024));

    // The archive itself: the year in the tables of the kinds chosen, nothing of another year,
    // the rest whole.
    RowCounts yearOnly = before;
    for (const purge::TableRows &rows : yearRows)
        yearOnly[rows.table] = {{2024, rows.rows}};
    QCOMPARE(countRows(archive, server), yearOnly);
    QCOMPARE(rowsOf(archive, server, "CATALOGUE"), 2);
    QCOMPARE(rowsOf(archive, server, "DELETE_LOG"), 0);
    db::Connection reader;
    attachWithoutDatabaseTriggers(reader, archive, server);
    db::Transaction transaction(reader);
    db::Query trigger(reader, transaction);
    trigger.setSql({"select rdb$trigger_inactive from rdb$triggers where rdb$trigger_name = 'CDTK_LOG'"});
    trigger.open();
    QCOMPARE(trigger.value(0).toLongLong(), 0);  // active again, as in the database
    if (withBackup) {
        const QString restored = folder + "/restored.fdb";
        const QString failure = test::restoreBackup(backup, restored);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(countRows(restored, false), before);
    }
}

void TestPurgeArchive::archiveRefused_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");

    for (const Access access : {Access::EmbeddedPath, Access::ServerString}) {
        const char *mode = throughServer(access) ? "server" : "embedded";
        QTest::addRow("%s: an existing file", mode) << access << "existing"
                                                    << "already";
        // Through a server on this machine too: the server would follow the link.
        QTest::addRow("%s: a link that leads nowhere", mode) << access << "link"
                                                             << "already";
        QTest::addRow("%s: a folder that cannot be written", mode) << access << "unwritable"
                                                                   << "";
    }
    QTest::newRow("another server: a relative name") << Access::ServerString << "relative elsewhere"
                                                     << "give the full path on the server";
    // Where the server makes the whole copy first: a killed run's is in the way, and named.
    QTest::newRow("server: a copy left beside it") << Access::ServerString << "copy left"
                                                   << "archive.fdb.partial: something is there already";
}

// An archive that cannot be made as it must (never in place of anything, never through a link)
// fails the run before anything is deleted, and leaves the folder as it was.
void TestPurgeArchive::archiveRefused()
{
    QFETCH(Access, access);
    QFETCH(QString, situation);
    QFETCH(QString, message);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    const RowCounts before = countRows(database, throughServer(access));
    QString archive = folder + "/archive.fdb";
    QStringList options = databaseOptions(access, database);
    if (situation == "existing") {
        QFile existing(archive);
        QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write("an older archive") > 0);
    } else if (situation == "link") {
        QVERIFY(QFile::link(folder + "/nowhere.fdb", archive));
    } else if (situation == "unwritable") {
        archive = database + "/archive.fdb";  // below a file: nobody can make anything there
    } else if (situation == "copy left") {
        QFile left(archive + ".partial");
        QVERIFY(left.open(QIODevice::WriteOnly) && left.write("a killed run's copy") > 0);
    } else {
        archive = "archive.fdb";
        options = {"-d", "192.0.2.10/3050:" + database};  // never reached: refused before
    }
    const QStringList entriesBefore = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    const Run run = runPurge(QStringList{"-y", "2024", "-k", "all", "--archive", archive} + options, folder, access);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(message) && run.err.endsWith("kirve-purge: nothing was deleted\n"), qPrintable(run.err));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entriesBefore);
    if (situation == "existing") {
        QFile existing(archive);
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("an older archive"));
    }
    QVERIFY(!QFileInfo::exists(folder + "/nowhere.fdb"));
    QCOMPARE(countRows(database, throughServer(access)), before);
}

void TestPurgeArchive::interruptDuringArchive_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<bool>("secondSignal");
    QTest::addColumn<QString>("when");  // what the program says just before the signal
    const QString copying = QStringLiteral("Copying for the archive: ");
    QTest::newRow("embedded, one signal") << Access::EmbeddedPath << false << copying;
    QTest::newRow("embedded, a second signal") << Access::EmbeddedPath << true << copying;
    QTest::newRow("server, one signal") << Access::ServerString << false << copying;
    QTest::newRow("server, one signal, the year's file")
        << Access::ServerString << false << QStringLiteral("Archiving: copying the year into a file of its own");
}

// A stop signal while the archive is made: nothing is deleted and nothing of the archive is left.
void TestPurgeArchive::interruptDuringArchive()
{
    QFETCH(Access, access);
    QFETCH(bool, secondSignal);
    QFETCH(QString, when);
    const QString database = copyIntoAccountingFolder(largeDatabase());
    const QString folder = QFileInfo(database).absolutePath();
    const RowCounts before = countRows(database, throughServer(access));

    Terminal terminal;
    QProcess process;
    process.setStandardErrorFile(terminal.device());
    startPurge(process,
               QStringList{"-y", "2024", "-k", "all", "--archive", folder + "/archive.fdb"}
                   + databaseOptions(access, database),
               accountingFolderOf(database), access);
    QTRY_VERIFY_WITH_TIMEOUT(terminal.text().contains(when) || process.state() == QProcess::NotRunning, 60'000);
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
    if (secondSignal)
        QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);

    const Run run = terminal.finish(process);
    QCOMPARE(run.exitCode, 130);
    QTRY_VERIFY2(terminal.text().contains("nothing was deleted"), qPrintable(terminal.text()));
    const QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QTRY_COMPARE_WITH_TIMEOUT(QDir(folder).entryList(everything), QStringList{"QEN.FDB"}, 10'000);
    QCOMPARE(countRows(database, throughServer(access)), before);
}

void TestPurgeArchive::twoSignalsLeaveWhatTheySay_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<QString>("when");  // what the program says just before the signals
    const QStringList moments{"Copying for the archive: ", "Archiving: deleting the other years",
                              "Archiving: copying the year into a file of its own", "Deleting "};
    for (const Access access : {Access::EmbeddedPath, Access::ServerString}) {
        for (const QString &when : moments) {
            QTest::addRow("%s, %s", access == Access::EmbeddedPath ? "embedded" : "server", qPrintable(when.trimmed()))
                << access << when;
        }
    }
}

// Two stop signals, 50 ms apart, at each moment of a purge with its archive: the program ends at
// once, says one verdict, and what it names as left (the archive kept, an unfinished archive, the
// copy, or a file that may be left) is what is there: every file there is named, every file named
// as there is. The database is purged or not as the outcome says.
void TestPurgeArchive::twoSignalsLeaveWhatTheySay()
{
    QFETCH(Access, access);
    QFETCH(QString, when);
    const QString database = copyIntoAccountingFolder(largeDatabase());
    const QString folder = QFileInfo(database).absolutePath();
    const RowCounts before = countRows(database, throughServer(access));
    const QString archive = folder + "/archive.fdb";
    const QString copy = archive + ".partial";

    Terminal terminal;
    QProcess process;
    process.setStandardErrorFile(terminal.device());
    startPurge(process,
               QStringList{"-y", "2024", "-k", "all", "--archive", archive, "--json"}
                   + databaseOptions(access, database),
               accountingFolderOf(database), access);
    QTRY_VERIFY_WITH_TIMEOUT(terminal.text().contains(when) || process.state() == QProcess::NotRunning, 120'000);
    QCOMPARE(process.state(), QProcess::Running);
    // Taken once: a process that has ended has the id 0, whose signal would go to this one's group.
    const auto pid = static_cast<pid_t>(process.processId());
    QCOMPARE(::kill(pid, SIGINT), 0);
    QTest::qWait(50);
    // Ended by the first already, and reaped, it is no more: quick, as an embedded run can be.
    QVERIFY(::kill(pid, SIGINT) == 0 || errno == ESRCH);
    const Run run = terminal.finish(process);
    const QString said = terminal.text();
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QVERIFY2(!report.isEmpty(), qPrintable(run.out + said));
    QCOMPARE(said.count("kirve-purge: interrupted"), 1);

    QStringList named{report.value("unfinishedArchive").toString(), report.value("unfinishedCopy").toString()};
    if (report.value("archive").isObject())
        named << report.value("archive").toObject().value("file").toString();
    const QStringList perhaps = report.value("mayBeLeft").toVariant().toStringList();
    for (const QString &file : named + perhaps) {
        if (!file.isEmpty())
            QVERIFY2(said.contains(file), qPrintable(file + " is not named on standard error: " + said));
    }
    QTest::qWait(3000);  // what the server might still write or remove, it would have by now
    for (const QString &file : {archive, copy}) {
        if (QFileInfo::exists(file))
            QVERIFY2(named.contains(file) || perhaps.contains(file), qPrintable(file + " is there, unnamed: " + said));
        else
            QVERIFY2(!named.contains(file), qPrintable(file + " is named, and not there: " + said));
    }
    const QString outcome = report.value("outcome").toString();
    if (outcome == "committed")
        QCOMPARE(countRows(database, throughServer(access)), withoutYear(before, test::allKinds(), 2024));
    else if (outcome == "cancelled")
        QCOMPARE(countRows(database, throughServer(access)), before);
    else
        QFAIL(qPrintable("the outcome " + outcome + ": " + said));
}

// Two runs through one server, on two databases, name the same archive at once: one makes it,
// the other fails without taking it away. The run that ends well has its year in the file.
void TestPurgeArchive::twoArchivesToOneName()
{
    for (int round = 0; round < 4; ++round) {
        const QString first = copyIntoAccountingFolder(templatePath);
        const QString second = copyIntoAccountingFolder(templatePath);
        const RowCounts before = countRows(first, true);
        const QString archive = dir.filePath(QStringLiteral("shared%1.fdb").arg(round));
        QProcess runs[2];
        const QString databases[2] = {first, second};
        for (int i = 0; i < 2; ++i) {
            startPurge(runs[i],
                       QStringList{"-y", "2024", "-k", "all", "--archive", archive}
                           + databaseOptions(Access::ServerString, databases[i]),
                       accountingFolderOf(databases[i]), Access::ServerString);
        }
        const Run ended[2] = {finish(runs[0]), finish(runs[1])};
        const int winner = ended[0].exitCode == 0 ? 0 : 1;
        QVERIFY2(ended[winner].exitCode == 0, qPrintable(ended[0].err + ended[1].err));
        QVERIFY2(ended[1 - winner].exitCode == 1, qPrintable(ended[1 - winner].err));
        QVERIFY2(QFileInfo::exists(archive),
                 qPrintable(QStringLiteral("round %1: %2").arg(round).arg(ended[1 - winner].err)));
        RowCounts yearOnly;
        for (const QString &table : purge::selectedTables(test::selectionOf(test::allKinds())))
            yearOnly[table][2024] = before.value(table).value(2024);
        QCOMPARE(countRows(archive, true), yearOnly);
        QCOMPARE(countRows(databases[winner], true), withoutYear(before, test::allKinds(), 2024));
        QCOMPARE(countRows(databases[1 - winner], true), before);
    }
}

void TestPurgeArchive::archiveEndedEarlyOnTheServer_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("removable");  // the server is there to take it away when the run ends
    QTest::newRow("a full disk") << "full" << 1 << true;
    // Room for the whole copy, and not for the year's file made from it beside it.
    QTest::newRow("a full disk, the year's file") << "full while rebuilding" << 1 << true;
    // The program ends at once, while the server still restores: no time to wait for that.
    QTest::newRow("two stop signals") << "signals" << 130 << false;
    QTest::newRow("the server killed") << "killed" << 1 << false;
}

// The restore through a server ends before the archive is whole: nothing this run made is left
// at the archive's name or at the whole copy's beside it, or, where the run cannot take it away,
// it says that the file there is an unfinished archive, or a copy, to be deleted. Nothing is
// deleted from the database.
void TestPurgeArchive::archiveEndedEarlyOnTheServer()
{
    QFETCH(QString, ending);
    QFETCH(int, exitCode);
    QFETCH(bool, removable);
    const bool full = ending.startsWith("full");
    const QString database = copyIntoAccountingFolder(full ? templatePath : largeDatabase());
    const RowCounts before = countRows(database, true);
    QString folder = QFileInfo(database).absolutePath() + "/archives";
    QVERIFY(QDir().mkpath(folder));
    if (full) {
        // Room for the copy to be begun, and not for all of it; or for the whole copy, about the
        // database's size, and not for the year's file beside it.
        const qint64 room = ending == "full" ? 1024 * 1024 : QFileInfo(database).size() * 3 / 2;
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", QStringLiteral("size=%1").arg(room), "tmpfs", folder})
            != 0)
            QSKIP("a small file system needs mount, as root");
    }
    const auto unmount = qScopeGuard([&] {
        if (full)
            QProcess::execute("umount", {folder});
    });
    const QString archive = folder + "/archive.fdb";
    const QString copy = archive + ".partial";

    Terminal terminal;
    QProcess process;
    process.setStandardErrorFile(terminal.device());
    startPurge(process,
               QStringList{"-y", "2024", "-k", "all", "--archive", archive, "--json"}
                   + databaseOptions(Access::ServerString, database),
               accountingFolderOf(database), Access::ServerString);
    bool serverDown = false;
    const auto restart = qScopeGuard([&] {
        if (serverDown)
            test::startServer();
    });
    if (!full) {
        // Once the restore has made the database, which it does with its first piece, and has
        // had a few more.
        static const QRegularExpression copying("Copying for the archive: [1-9]");
        QTRY_VERIFY_WITH_TIMEOUT((QFileInfo::exists(copy) && terminal.text().contains(copying))
                                     || process.state() == QProcess::NotRunning,
                                 60'000);
        QCOMPARE(process.state(), QProcess::Running);
        if (ending == "signals") {
            QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
            QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
        } else {
            QVERIFY(test::stopServer());
            serverDown = true;
        }
    }
    const Run run = terminal.finish(process);
    QCOMPARE(run.exitCode, exitCode);
    const QString said = terminal.text();
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QVERIFY2(report.value("archive").isNull(), qPrintable(run.out));
    if (ending == "full while rebuilding")
        QVERIFY2(said.contains("Archiving: copying the year into a file of its own..."), qPrintable(said));
    const bool toldUnfinished = said.contains(archive
                                              + " is an unfinished archive that this run made and could "
                                                "not remove: it is not an archive of the year; delete it");
    QCOMPARE(report.value("unfinishedArchive").toString(), toldUnfinished ? archive : QString());
    const bool toldCopy =
        said.contains(copy
                      + " is a copy of the database that this run made for the archive and could not remove: "
                        "delete it");
    QCOMPARE(report.value("unfinishedCopy").toString(), toldCopy ? copy : QString());
    // Ended at once while the server was at work on them, the run cannot know: it says they may be.
    const QStringList perhaps = report.value("mayBeLeft").toVariant().toStringList();
    for (const QString &file : perhaps)
        QVERIFY2(said.contains(file + " may be left: "), qPrintable(said));
    if (serverDown) {
        QVERIFY(test::startServer());
        serverDown = false;
    }
    if (ending == "signals")
        QTest::qWait(3000);  // what the server might still write, it would have by now
    // Whatever is left at either name, the run said so.
    QVERIFY2(perhaps.contains(archive) || QFileInfo::exists(archive) == toldUnfinished, qPrintable(said));
    QVERIFY2(perhaps.contains(copy) || QFileInfo::exists(copy) == toldCopy, qPrintable(said));
    if (removable)
        QVERIFY2(!toldUnfinished && !toldCopy, qPrintable(said));
    QCOMPARE(countRows(database, true), before);
}

void TestPurgeArchive::archiveNamesTheOtherTablesItChanges_data()
{
    addEmbeddedAndServerRows();
}

// A table outside the ones purged whose foreign keys cascade or set null when rows of the purged
// tables go: in the archive it loses its rows (or links) to the other years' rows. The preview
// and the purge name each such rule, in JSON and in the text report.
void TestPurgeArchive::archiveNamesTheOtherTablesItChanges()
{
    QFETCH(Access, access);
    const bool server = throughServer(access);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    test::executeStatements(
        database, server,
        {
            "create table ATTACHED (ID integer, CDTK_ID integer references CDTK (ID) on delete cascade, "
            "GIA_ID integer constraint ATTACHED_GIA references GIA (ID) on delete set null)",
            "insert into ATTACHED select ID, ID, null from CDTK",
            "insert into ATTACHED select -ID, null, ID from GIA",
        });
    const QString archive = folder + "/archive.fdb";
    const QStringList arguments =
        QStringList{"-y", "2024", "-k", "all", "--archive", archive} + databaseOptions(access, database);

    const Run text = runPurge(arguments + QStringList{"-n"}, folder, access);
    QCOMPARE(text.exitCode, 0);
    QVERIFY2(text.out.contains("  not whole in the archive: foreign key ATTACHED_GIA of ATTACHED changes its rows "
                               "(ON DELETE SET NULL) when rows of GIA are deleted\n"),
             qPrintable(text.out));
    const Run run = runPurge(arguments + QStringList{"--json"}, folder, access);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QStringList named;
    for (const QJsonValue &rule : QJsonDocument::fromJson(run.out.toUtf8())["archive"]["otherTablesChanged"].toArray())
        named << rule["table"].toString() + " " + rule["changes"].toString() + " " + rule["onDelete"].toString();
    named.sort();
    QCOMPARE(named, (QStringList{"CDTK ATTACHED CASCADE", "GIA ATTACHED SET NULL"}));
    // As named: the rows that pointed to other years' rows are gone, or point nowhere.
    db::Connection reader;
    attachWithoutDatabaseTriggers(reader, archive, server);
    db::Transaction transaction(reader);
    db::Query query(reader, transaction);
    query.setSql({"select count(CDTK_ID), count(GIA_ID) from ATTACHED"});
    query.open();
    const RowCounts yearCounts = countRows(archive, server);
    QCOMPARE(query.value(0).toLongLong(), yearCounts["CDTK"][2024]);
    QCOMPARE(query.value(1).toLongLong(), yearCounts["GIA"][2024]);
}

void TestPurgeArchive::archiveFailureIsTheArchives_data()
{
    addEmbeddedAndServerRows();
}

// A table outside the purged ones with a plain foreign key to a row of another year: the archive
// cannot drop that row, and the run says that the archive could not be made, which table and
// why; JSON marks the error as the archive's. Nothing is deleted, nothing is left.
void TestPurgeArchive::archiveFailureIsTheArchives()
{
    QFETCH(Access, access);
    const bool server = throughServer(access);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    test::executeStatements(
        database, server,
        {
            "create table VOUCHER_NOTE (ID integer, CDTK_ID integer constraint NOTE_CDTK references CDTK (ID))",
            "insert into VOUCHER_NOTE select ID, ID from CDTK where NAM = 2023 rows 1",
        });
    const RowCounts before = countRows(database, server);
    const QString archive = folder + "/archive.fdb";

    const Run run = runPurge(QStringList{"-y", "2024", "-k", "all", "--archive", archive, "--json"}
                                 + databaseOptions(access, database),
                             folder, access);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("kirve-purge: the archive could not be made: deleting the rows of other years from CDTK "
                              "failed: violation of FOREIGN KEY constraint \"NOTE_CDTK\""),
             qPrintable(run.err));
    QVERIFY2(run.err.endsWith("kirve-purge: nothing was deleted\n"), qPrintable(run.err));
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(report["error"]["stage"].toString(), QStringLiteral("archive"));
    QVERIFY(report["error"]["message"].toString().startsWith("the archive could not be made: "));
    QVERIFY(report["archive"].isNull());
    QVERIFY(!QFileInfo::exists(archive));
    QCOMPARE(countRows(database, server), before);
}

void TestPurgeArchive::archiveOfTheKindsChosen_data()
{
    addEmbeddedAndServerRows();
}

// The archive of balances holds the balance tables with their year, whatever tables of other
// kinds the database has or lacks; those it has stay whole.
void TestPurgeArchive::archiveOfTheKindsChosen()
{
    QFETCH(Access, access);
    const bool server = throughServer(access);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    const RowCounts before = countRows(database, server);
    test::executeStatements(database, server, {"drop table BLUONG"});
    const QString archive = folder + "/balances 2024.fdb";

    const Run run = runPurge(QStringList{"-y", "2024", "-k", "balances", "--archive", archive, "--json"}
                                 + databaseOptions(access, database),
                             folder, access);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QStringList balances = purge::tablesOf(purge::Category::Balances);
    const QJsonObject reported = QJsonDocument::fromJson(run.out.toUtf8())["archive"].toObject();
    QCOMPARE(tablesOfJson(reported), rowsOfYear(before, balances, 2024));
    db::Connection reader;
    attachWithoutDatabaseTriggers(reader, archive, server);
    db::Transaction transaction(reader);
    db::Query query(reader, transaction);
    for (const QString &table : purge::selectedTables(test::selectionOf(test::allKinds()))) {
        if (table == "BLUONG")
            continue;
        query.setSql({QStringLiteral("select count(*) from %1").arg(table)});
        query.open();
        const QList<qint64> years = before[table].values();
        const qint64 kept =
            balances.contains(table) ? before[table][2024] : std::accumulate(years.begin(), years.end(), qint64(0));
        QCOMPARE(query.value(0).toLongLong(), kept);
    }
}

void TestPurgeArchive::jsonNamesNoArchiveThatWasRemoved_data()
{
    addEmbeddedAndServerRows();
}

// The archive is made, then the purge fails (a trigger refuses the deletion): the archive is
// taken away again, and the JSON report names none.
void TestPurgeArchive::jsonNamesNoArchiveThatWasRemoved()
{
    QFETCH(Access, access);
    const bool server = throughServer(access);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    test::addRefusingTrigger(database, server);
    const QString archive = folder + "/archive.fdb";

    const Run run = runPurge(QStringList{"-y", "2024", "-k", "all", "--archive", archive, "--json"}
                                 + databaseOptions(access, database),
                             folder, access);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(test::refusalMessage), qPrintable(run.err));
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(report["outcome"].toString(), QStringLiteral("failed"));
    QVERIFY2(report["archive"].isNull(), qPrintable(run.out));
    QVERIFY(report["unfinishedArchive"].isNull());
    QVERIFY(!QFileInfo::exists(archive));
}

void TestPurgeArchive::killedRunsLeftoversGo_data()
{
    QTest::addColumn<QString>("keeping");
    QTest::addColumn<QString>("working");  // what the status line says meanwhile
    QTest::addColumn<int>("folders");      // the run's own: an archive's copy and the archive itself
    QTest::newRow("backup") << "--backup"
                            << "Backing up: " << 1;
    QTest::newRow("archive") << "--archive"
                             << "Copying for the archive: " << 2;
}

// A run killed while the embedded engine writes its backup or archive leaves its hidden folders;
// the next run that makes one in that folder removes them, and nothing else there.
void TestPurgeArchive::killedRunsLeftoversGo()
{
    QFETCH(QString, keeping);
    QFETCH(QString, working);
    QFETCH(int, folders);
    const QString database = copyIntoAccountingFolder(largeDatabase());
    const QString folder = QFileInfo(database).absolutePath();
    const QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QVERIFY(QDir(folder).mkdir(".kirve-notour"));  // a name like ours, not made by this program

    Terminal terminal;
    QProcess process;
    process.setStandardErrorFile(terminal.device());
    startPurge(process, QStringList{"-y", "2024", "-k", "all", keeping, folder + "/killed.fdb", "-d", database},
               accountingFolderOf(database), Access::EmbeddedPath);
    QTRY_VERIFY_WITH_TIMEOUT(terminal.text().contains(working) || process.state() == QProcess::NotRunning, 60'000);
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGKILL), 0);
    terminal.finish(process);
    const QStringList left = QDir(folder).entryList(everything);
    QCOMPARE(left.filter(QRegularExpression("^\\.kirve-[A-Za-z0-9]{6}$")).size(), folders + 1);  // and the other

    const QString other = copyIntoAccountingFolder(templatePath);
    const Run run =
        runPurge({"-y", "2024", "-k", "all", keeping, folder + "/next.fdb", "-d", other}, folder, Access::EmbeddedPath);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(QDir(folder).entryList(everything), (QStringList{".kirve-notour", "next.fdb", "QEN.FDB"}));
}

KIRVE_GUILESS_TEST_MAIN(TestPurgeArchive)
#include "tst_purgearchive.moc"
