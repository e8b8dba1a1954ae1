// kirve-purge --restore-year: a purged year put back from the archive made before its purge,
// every column as it was, or nothing at all.
#include "db/connection.h"
#include "db/query.h"
#include "db/transaction.h"
#include "purge/archiverecord.h"
#include "purge/purgeblock.h"
#include "purgeprocess.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>

using namespace kirve;
using namespace kirve::test;

namespace {

// Everything a table holds of a year, row by row in key order, each column as text or NULL.
using YearContents = QMap<QString, QStringList>;

YearContents contentsOfYear(const QString &database, bool server, qint32 year)
{
    db::Connection connection;
    attachWithoutDatabaseTriggers(connection, database, server);
    db::Transaction transaction(connection);
    transaction.setReadOnly(true);
    db::Query columns(connection, transaction);
    db::Query rows(connection, transaction);
    columns.setSql({"select trim(rf.rdb$field_name) from rdb$relation_fields rf where rf.rdb$relation_name = :T "
                    "order by rf.rdb$field_position"});
    YearContents contents;
    for (const QString &table : purge::selectedTables(purge::PurgeSelection::everyKind(year))) {
        QStringList values;
        columns.setParameter("T", table);
        for (columns.open(); !columns.eof(); columns.next()) {
            const QString column = db::quotedName(columns.value(0).toString());
            values << QString("case when %1 is null then 'null' else '[' || cast(%1 as varchar(8000)) || ']' end")
                          .arg(column);
        }
        rows.setSql({QString("select %1 from %2 where NAM = %3 order by ID")
                         .arg(values.join(" || '|' || "), table)
                         .arg(year)});
        for (rows.open(); !rows.eof(); rows.next())
            contents[table] << rows.value(0).toString();
    }
    transaction.commit();
    return contents;
}

// Blobs, NULLs, a computed column, a name that needs quotes and a trigger on insert, on a few of
// the tables, with values for the year's rows.
void addColumnsOfEveryKind(const QString &database, bool server)
{
    executeStatements(database, server,
                      {
                          "alter table CTKT_D add NOTE blob sub_type text",
                          "alter table CTKT_H add DOUBLED computed by (ID * 2)",
                          "alter table BLUONG add \"ghi chú\" varchar(40)",
                          "create table INSERT_LOG (WHAT varchar(40))",
                          "create trigger BLUONG_LOG for BLUONG after insert as begin insert into INSERT_LOG "
                          "values ('bluong'); end",
                          "update CTKT_D set NOTE = 'Chứng từ ' || ID where NAM = 2024 and mod(ID, 2) = 0",
                          "update CTKT_D set DIENGIAI = null where NAM = 2024 and mod(ID, 3) = 0",
                          "update BLUONG set \"ghi chú\" = 'lương ' || ID where NAM = 2024",
                      });
}

QJsonObject jsonOf(const Run &run)
{
    return QJsonDocument::fromJson(run.out.toUtf8()).object();
}

}  // namespace

class TestPurgeRestore : public PurgeProcessTest {
    Q_OBJECT

private slots:
    void initTestCase();
    void putsTheYearBack_data();
    void putsTheYearBack();
    void refused_data();
    void refused();
    void stopSignalChangesNothing_data();
    void stopSignalChangesNothing();
};

void TestPurgeRestore::initTestCase()
{
    makeTemplate();
}

void TestPurgeRestore::putsTheYearBack_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<QStringList>("archived");
    QTest::newRow("embedded, every kind") << Access::EmbeddedPath << allKeywords;
    QTest::newRow("embedded, two kinds") << Access::EmbeddedPath << QStringList{"vouchers", "payroll"};
    QTest::newRow("server, every kind") << Access::ServerString << allKeywords;
    QTest::newRow("server file, two kinds") << Access::ServerFile << QStringList{"vouchers", "payroll"};
}

// Purged with an archive, then put back: the database holds the year as it did, every column of
// every row; the preview counts and changes nothing; a second time is refused and changes
// nothing; kinds the archive does not hold stay as they are (purged later, say).
void TestPurgeRestore::putsTheYearBack()
{
    QFETCH(Access, access);
    QFETCH(QStringList, archived);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    const bool server = throughServer(access);
    addColumnsOfEveryKind(database, server);
    const RowCounts before = countRows(database, server);
    const YearContents yearBefore = contentsOfYear(database, server, 2024);
    const QString archive = folder + "/năm 2024.fdb";
    const QStringList options = databaseOptions(access, database);

    const Run purged =
        runPurge(QStringList{"-y", "2024", "-k", archived.join(','), "--archive", archive} + options, folder, access);
    QVERIFY2(purged.exitCode == 0, qPrintable(purged.err));
    QStringList others;
    for (const QString &keyword : allKeywords) {
        if (!archived.contains(keyword))
            others << keyword;
    }
    if (!others.isEmpty()) {
        const Run laterPurge = runPurge(QStringList{"-y", "2024", "-k", others.join(',')} + options, folder, access);
        QVERIFY2(laterPurge.exitCode == 0, qPrintable(laterPurge.err));
    }
    const RowCounts purgedCounts = countRows(database, server);
    const QStringList restore{"--restore-year", archive, "--json"};

    const Run preview = runPurge(restore + QStringList{"-n"} + options, folder, access);
    QVERIFY2(preview.exitCode == 0, qPrintable(preview.err));
    QCOMPARE(countRows(database, server), purgedCounts);
    const QStringList archivedTables = purge::selectedTables(selectionOf(kindsNamed(archived)));
    std::vector<purge::TableRows> expected = rowsOfYear(before, archivedTables, 2024);
    std::reverse(expected.begin(), expected.end());  // headers before their details
    QCOMPARE(tablesOfJson(jsonOf(preview)), expected);
    QCOMPARE(jsonOf(preview).value("kinds").toArray(), QJsonArray::fromStringList(archived));

    const Run run = runPurge(restore + options, folder, access);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QJsonObject report = jsonOf(run);
    QCOMPARE(report.value("outcome").toString(), "committed");
    QCOMPARE(report.value("year").toInt(), 2024);
    QCOMPARE(tablesOfJson(report), expected);
    QCOMPARE(report.value("restoredFrom").toObject().value("file").toString(), archive);
    const bool payrollBack = archived.contains("payroll");
    QCOMPARE(run.err.contains("trigger BLUONG_LOG runs on INSERT into BLUONG"), payrollBack);
    QCOMPARE(rowsOf(database, server, "INSERT_LOG"), payrollBack ? before["BLUONG"][2024] : 0);

    RowCounts expectedCounts = before;
    for (const QString &keyword : others)
        expectedCounts = withoutYear(expectedCounts, kindsNamed({keyword}), 2024);
    QCOMPARE(countRows(database, server), expectedCounts);
    const YearContents yearAfter = contentsOfYear(database, server, 2024);
    for (const QString &table : archivedTables)
        QCOMPARE(yearAfter.value(table), yearBefore.value(table));

    const Run again = runPurge(restore + options, folder, access);
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains("The database holds rows of 2024 already: "), qPrintable(again.err));
    QVERIFY2(again.err.endsWith("kirve-purge: nothing was put back\n"), qPrintable(again.err));
    QCOMPARE(countRows(database, server), expectedCounts);
}

void TestPurgeRestore::refused_data()
{
    QTest::addColumn<QString>("archiveOf");  // what the run is given as the archive
    QTest::addColumn<QStringList>("extraOptions");
    QTest::addColumn<QString>("said");  // in the message
    QTest::newRow("no archive: the database itself")
        << "database" << QStringList{} << "is not an archive made by kirve-purge: it has no table KIRVE$ARCHIVE";
    QTest::newRow("no such file") << "missing" << QStringList{} << "Cannot open ";
    QTest::newRow("an archive of another database file")
        << "another" << QStringList{} << "give --database-moved";
    QTest::newRow("a table whose columns changed since")
        << "changed" << QStringList{} << "The columns of CTKT_D are not the same in the database";
}

// Refused before anything is written: exit 1, "nothing was put back", every row as it was.
void TestPurgeRestore::refused()
{
    QFETCH(QString, archiveOf);
    QFETCH(QStringList, extraOptions);
    QFETCH(QString, said);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    QString archive = folder + "/a.fdb";
    const QStringList options = databaseOptions(Access::EmbeddedPath, database);
    if (archiveOf == "database") {
        archive = database;
    } else if (archiveOf != "missing") {
        // The archive of a copy made elsewhere: another database file.
        const QString made = archiveOf == "another" ? freshCopy(database, folder + "/elsewhere/QEN.FDB") : database;
        const Run purged =
            runPurge(QStringList{"-y", "2024", "-k", "vouchers", "--archive", archive, "-d", made}, folder,
                     Access::EmbeddedPath);
        QVERIFY2(purged.exitCode == 0, qPrintable(purged.err));
        if (archiveOf == "another")
            QVERIFY(runPurge(QStringList{"-y", "2024", "-k", "vouchers"} + options, folder, Access::EmbeddedPath).exitCode == 0);
        if (archiveOf == "changed")
            executeStatements(database, false, {"alter table CTKT_D add LATER integer"});
    }
    const RowCounts before = countRows(database, false);

    const Run run = runPurge(QStringList{"--restore-year", archive} + extraOptions + options, folder, Access::EmbeddedPath);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QVERIFY2(run.err.endsWith("kirve-purge: nothing was put back\n"), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    QCOMPARE(countRows(database, false), before);

    if (archiveOf == "another") {
        // Moved, as the user says: it goes back.
        const Run moved = runPurge(QStringList{"--restore-year", archive, "--database-moved"} + options, folder,
                                   Access::EmbeddedPath);
        QVERIFY2(moved.exitCode == 0, qPrintable(moved.err));
        QCOMPARE(countRows(database, false), countRows(templatePath, false));
    }
}

void TestPurgeRestore::stopSignalChangesNothing_data()
{
    QTest::addColumn<bool>("secondSignal");
    QTest::newRow("one signal: cancelled") << false;
    QTest::newRow("a second signal: ended at once") << true;
}

// Through the server, the inserts wait on a key of the year that another transaction inserted and
// holds; a stop signal then cancels them: exit 130, nothing put back. With the server frozen, the
// cancel cannot reach it, and a second signal ends the program at once: the server rolls back the
// inserts of the connection that went away.
void TestPurgeRestore::stopSignalChangesNothing()
{
    QFETCH(bool, secondSignal);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    const QString archive = folder + "/a.fdb";
    const QStringList options = databaseOptions(Access::ServerString, database);
    const Run purged = runPurge(QStringList{"-y", "2024", "-k", "all", "--archive", archive} + options, folder,
                                Access::ServerString);
    QVERIFY2(purged.exitCode == 0, qPrintable(purged.err));
    const RowCounts before = countRows(database, true);

    // The first table to go back is the last the purge deleted from, BLUONG: a row of another
    // year under the key of one of the archive's, inserted and held uncommitted.
    db::Connection reader;
    attach(reader, archive, true);
    db::Transaction reading(reader);
    db::Query first(reader, reading);
    first.setSql({"select min(ID) from BLUONG where NAM = 2024"});
    first.open();
    const qint32 heldKey = first.value(0).toInt();
    reading.commit();
    reader.close();
    db::Connection holder;
    attach(holder, database, true);
    db::Transaction holding(holder);
    db::Query insert(holder, holding);
    insert.setSql({"insert into BLUONG (ID, NAM, THANG, MANV) values (:ID, 2023, 1, 'x')"});
    insert.setParameter("ID", heldKey);
    insert.open();

    QProcess process;
    startPurge(process, QStringList{"--restore-year", archive} + options, folder, Access::ServerString);
    QTest::qWait(3000);
    QCOMPARE(process.state(), QProcess::Running);
    if (secondSignal)
        QVERIFY(test::pauseServer());
    const auto resume = qScopeGuard([] { test::continueServer(); });
    const auto pid = static_cast<pid_t>(process.processId());
    QCOMPARE(::kill(pid, SIGINT), 0);
    if (secondSignal) {
        QTest::qWait(300);
        QCOMPARE(::kill(pid, SIGINT), 0);
    }
    const Run run = finish(process);
    QVERIFY(test::continueServer());
    holding.rollback();
    holder.close();
    QCOMPARE(run.exitCode, 130);
    QVERIFY2(run.err.endsWith(secondSignal ? "the server rolls the inserts back; nothing was put back\n"
                                           : "interrupted: the inserts were rolled back, nothing was put back\n"),
             qPrintable(run.err));
    QCOMPARE(countRows(database, true), before);
}

KIRVE_GUILESS_TEST_MAIN(TestPurgeRestore)
#include "tst_purgerestore.moc"
