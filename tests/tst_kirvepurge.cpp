// kirve-purge, the purge from the command line: the built program run against real databases,
// embedded and through the private server. The preview and the purge, their report in text and
// JSON, the collection after it, and what the program says of the database and its side effects.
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

class TestKirvePurge : public PurgeProcessTest {
    Q_OBJECT

private slots:
    void initTestCase();
    void previewThenPurge_data();
    void previewThenPurge();
    void usageErrorsTouchNothing_data();
    void usageErrorsTouchNothing();
    void failingBlockDeletesNothing_data();
    void failingBlockDeletesNothing();
    void closedOutputChangesNothing_data();
    void closedOutputChangesNothing();
    void jsonTellsEveryOutcome_data();
    void jsonTellsEveryOutcome();
    void reportComesBeforeTheCollection_data();
    void reportComesBeforeTheCollection();
    void unreadableNameIsRefused();
    void sideEffectsAreNamed();
    void messagesStartLinesOfTheirOwn();
    void reachedTablesAreNamedWithTheirWay();
    void previewRunsNoDatabaseTrigger_data();
    void previewRunsNoDatabaseTrigger();
    void collectionLeavesNothingToCollect_data();
    void collectionLeavesNothingToCollect();
    void olderTransactionSkipsCollection();
    void anotherPurgeGotThereFirst();
    void namesBeyondAsciiUnderTheCLocale();
    void databaseOfAnOlderFirebird_data();
    void databaseOfAnOlderFirebird();
    void runsOnTheClientApiOfFirebird25_data();
    void runsOnTheClientApiOfFirebird25();
    void dialectOneDatabase_data();
    void dialectOneDatabase();
    void refusalsSayWhy_data();
    void refusalsSayWhy();
    void controlCharactersAreShownEscaped();
};

void TestKirvePurge::initTestCase()
{
    makeTemplate();
}

void TestKirvePurge::previewThenPurge_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<QStringList>("kindOptions");
    QTest::addColumn<QStringList>("kinds");  // in block order
    QTest::addColumn<qint32>("year");
    QTest::addColumn<bool>("jsonPurge");

    QTest::newRow("embedded, --database path") << Access::EmbeddedPath << QStringList{"-k", "vouchers,balances"}
                                               << QStringList{"balances", "vouchers"} << 2024 << false;
    QTest::newRow("embedded, DATA in the current folder")
        << Access::EmbeddedFolder << QStringList{"-k", "all"} << allKeywords << -1 << true;
    QTest::newRow("server named in server.txt")
        << Access::ServerFile << QStringList{"-k", "payroll", "--kind", "funding"} << QStringList{"funding", "payroll"}
        << 0 << false;
    QTest::newRow("server, --database host/port:path") << Access::ServerString << QStringList{"--kind=budget,balances"}
                                                       << QStringList{"balances", "budget"} << 2023 << true;
}

// The preview's counts, as text and as JSON, are the rows each table holds of the year; the
// purge then reports and removes exactly those, and nothing else goes.
void TestKirvePurge::previewThenPurge()
{
    QFETCH(Access, access);
    QFETCH(QStringList, kindOptions);
    QFETCH(QStringList, kinds);
    QFETCH(qint32, year);
    QFETCH(bool, jsonPurge);

    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    const QStringList arguments =
        QStringList{"-y", QString::number(year)} + kindOptions + databaseOptions(access, database);
    const QStringList tables = purge::selectedTables(test::selectionOf(test::kindsNamed(kinds), year));
    const RowCounts before = countRows(database, throughServer(access));
    const std::vector<purge::TableRows> expected = rowsOfYear(before, tables, year);
    QVERIFY(sum(expected) > 0);

    const Run preview = runPurge(arguments + QStringList{"--dry-run"}, folder, access);
    QCOMPARE(preview.exitCode, 0);
    QCOMPARE(preview.err, QString());
    qint64 previewTotal = -1;
    QCOMPARE(parseTextReport(preview.out, &previewTotal), expected);
    QCOMPARE(previewTotal, sum(expected));

    const Run jsonPreview = runPurge(arguments + QStringList{"-n", "--json"}, folder, access);
    QCOMPARE(jsonPreview.exitCode, 0);
    QJsonParseError parseError;
    const QJsonObject previewObject = QJsonDocument::fromJson(jsonPreview.out.toUtf8(), &parseError).object();
    QVERIFY2(parseError.error == QJsonParseError::NoError, qPrintable(jsonPreview.out));
    QCOMPARE(previewObject.value("year").toInteger(), year);
    QCOMPARE(previewObject.value("kinds").toVariant().toStringList(), kinds);
    QCOMPARE(previewObject.value("dryRun"), QJsonValue(true));
    QCOMPARE(tablesOfJson(previewObject), expected);
    QCOMPARE(previewObject.value("total").toInteger(), sum(expected));

    QCOMPARE(countRows(database, throughServer(access)), before);

    const Run purge = runPurge(jsonPurge ? arguments + QStringList{"--json"} : arguments, folder, access);
    QCOMPARE(purge.exitCode, 0);
    QVERIFY2(collectedLine.match(purge.err).hasMatch(), qPrintable(purge.err));
    if (jsonPurge) {
        const QJsonObject purgeObject = QJsonDocument::fromJson(purge.out.toUtf8()).object();
        QCOMPARE(purgeObject.value("dryRun"), QJsonValue(false));
        QCOMPARE(tablesOfJson(purgeObject), expected);
        QCOMPARE(purgeObject.value("total").toInteger(), sum(expected));
        QCOMPARE(purgeObject.value("outcome"), QJsonValue("committed"));
    } else {
        qint64 purgeTotal = -1;
        QCOMPARE(parseTextReport(purge.out, &purgeTotal), expected);
        QCOMPARE(purgeTotal, sum(expected));
    }
    QCOMPARE(countRows(database, throughServer(access)), withoutYear(before, tables, year));
}

void TestKirvePurge::usageErrorsTouchNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("serverFile");  // server.txt in the current folder; none when empty
    QTest::addColumn<QString>("message");

    QTest::newRow("no year") << QStringList{"-k", "all"} << QByteArray() << "--year is required";
    QTest::newRow("year not a number") << QStringList{"-y", "MMXXIV", "-k", "all"} << QByteArray()
                                       << "--year: 'MMXXIV'";
    QTest::newRow("year past 32 bits") << QStringList{"-y", "4294969320", "-k", "all"} << QByteArray()
                                       << "--year: '4294969320'";
    QTest::newRow("no kind") << QStringList{"-y", "2024"} << QByteArray() << "--kind is required";
    QTest::newRow("unknown kind") << QStringList{"-y", "2024", "-k", "payroll,everything"} << QByteArray()
                                  << "--kind: unknown kind 'everything'";
    QTest::newRow("unknown option") << QStringList{"-y", "2024", "-k", "all", "--force"} << QByteArray()
                                    << "Unknown option 'force'";
    // Nothing is made: the one would be in the other's way.
    QTest::newRow("archive and backup in one file")
        << QStringList{"-y", "2024", "-k", "all", "--archive", "year.fdb", "--backup", "./year.fdb"} << QByteArray()
        << "--archive and --backup name the same file";
    // The window's message for the same server file; nothing is attached.
    QTest::newRow("incomplete server.txt")
        << QStringList{"-y", "2024", "-k", "all"} << QByteArray("SERVERIP:127.0.0.1\r\n")
        << "server.txt: Thông tin về máy chủ sai, bạn phải lấy lại thông tin máy chủ từ SERVER";
}

void TestKirvePurge::usageErrorsTouchNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, serverFile);
    QFETCH(QString, message);

    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    if (!serverFile.isEmpty()) {
        QFile file(QDir(folder).filePath("server.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(serverFile);
    }
    const RowCounts before = countRows(database, false);

    const Run run = runPurge(arguments, folder, Access::EmbeddedFolder);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.startsWith("kirve-purge: " + message), qPrintable(run.err));
    QCOMPARE(run.err.count(u'\n'), 1);
    // With --json, the same message as the object's error, for a reader of standard output.
    const Run json = runPurge(arguments + QStringList{"--json"}, folder, Access::EmbeddedFolder);
    QCOMPARE(json.exitCode, 2);
    QCOMPARE(json.err, run.err);
    const QJsonObject report = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(report.value("outcome"), QJsonValue("failed"));
    QVERIFY2(report.value("error").toObject().value("message").toString().startsWith(message), qPrintable(json.out));
    QCOMPARE(countRows(database, false), before);
}

void TestKirvePurge::failingBlockDeletesNothing_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("refused");  // the words before the server's text
    QTest::addColumn<QString>("ending");
    for (const Access access : {Access::EmbeddedPath, Access::ServerString}) {
        const char *mode = throughServer(access) ? "server" : "embedded";
        QTest::addRow("%s", mode) << access << "C.UTF-8"
                                  << "the database refused the deletion: "
                                  << "nothing was deleted";
        QTest::addRow("%s, in Vietnamese", mode) << access << "vi_VN.UTF-8"
                                                 << "cơ sở dữ liệu từ chối việc xóa: "
                                                 << "không có gì bị xóa";
    }
}

// The last table refuses its deletion: every table before it had reported its rows, yet the
// whole purge is rolled back.
void TestKirvePurge::failingBlockDeletesNothing()
{
    QFETCH(Access, access);
    QFETCH(QString, lang);
    QFETCH(QString, refused);
    QFETCH(QString, ending);
    const QString database = copyIntoAccountingFolder(templatePath);
    test::addRefusingTrigger(database, throughServer(access));
    const RowCounts before = countRows(database, throughServer(access));

    QProcess process;
    startPurge(process, QStringList{"-y", "2024", "-k", "all"} + databaseOptions(access, database),
               accountingFolderOf(database), access, lang);
    const Run run = finish(process);
    QCOMPARE(run.exitCode, 1);
    // The server's text, after the words that say what it answers.
    QVERIFY2(run.err.contains("kirve-purge: " + refused) && run.err.contains(test::refusalMessage),
             qPrintable(run.err));
    QVERIFY2(run.err.endsWith("kirve-purge: " + ending + "\n"), qPrintable(run.err));
    QCOMPARE(run.out, QString());  // no table line claims a deletion that was rolled back
    QCOMPARE(countRows(database, throughServer(access)), before);
}

void TestKirvePurge::closedOutputChangesNothing_data()
{
    addEmbeddedAndServerRows();
}

// kirve-purge ... | true: the reader is gone before the report comes. The purge is done all the
// same, the status is its own, and standard error says the report was not written.
void TestKirvePurge::closedOutputChangesNothing()
{
    QFETCH(Access, access);
    const QString database = copyIntoAccountingFolder(templatePath);
    const RowCounts before = countRows(database, throughServer(access));
    const QStringList arguments = QStringList{"-y", "2024", "-k", "vouchers"} + databaseOptions(access, database);

    QProcess process;
    process.setWorkingDirectory(accountingFolderOf(database));
    process.setProcessEnvironment(environmentFor(access));
    process.start("bash",
                  QStringList{"-c", R"("$0" "$@" | true; exit "${PIPESTATUS[0]}")", KIRVE_PURGE_PROGRAM} + arguments);
    const Run run = finish(process);

    QCOMPARE(run.exitCode, 0);
    // Said when the report is due, once committed; the collection comes after it.
    const QString said = "kirve-purge: the report could not be written to standard output (Broken pipe); "
                         "the purge is done\n";
    QVERIFY2(run.err.startsWith(said) && collectedLine.match(run.err.mid(said.size())).hasMatch(), qPrintable(run.err));
    QCOMPARE(countRows(database, throughServer(access)),
             withoutYear(before, purge::tablesOf(purge::Category::Vouchers), 2024));
}

// How each run that the JSON report tells of ends.
enum class Ending { Refused, RefusedAfterBackup, Signal, GivenUp, CommitAnswerLost, IncompleteServerFile };

void TestKirvePurge::jsonTellsEveryOutcome_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("error");  // a part of the error's message; empty: no error

    QTest::newRow("a trigger refuses") << Ending::Refused << 1 << "failed" << test::refusalMessage;
    QTest::newRow("a trigger refuses after the backup")
        << Ending::RefusedAfterBackup << 1 << "failed" << test::refusalMessage;
    QTest::newRow("a stop signal") << Ending::Signal << 130 << "cancelled" << QString();
    QTest::newRow("given up, the server frozen") << Ending::GivenUp << 130 << "cancelled" << QString();
    QTest::newRow("the commit's answer lost") << Ending::CommitAnswerLost << 3 << "unknown"
                                              << "connection";
    QTest::newRow("an incomplete server.txt") << Ending::IncompleteServerFile << 2 << "failed"
                                              << "server.txt";
}

// Whatever ends the run, --json writes one object that says how: no tables for rows not known to
// be gone, the error's text and codes when there was one, and the backup when one was made.
void TestKirvePurge::jsonTellsEveryOutcome()
{
    QFETCH(Ending, ending);
    QFETCH(int, exitCode);
    QFETCH(QString, outcome);
    QFETCH(QString, error);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    const RowCounts before = countRows(database, true);
    QStringList arguments =
        QStringList{"-y", "2024", "-k", "all", "--json"} + databaseOptions(Access::ServerString, database);
    const QString backup = folder + "/before.fbk";

    std::optional<test::HeldRow> heldRow;
    std::optional<CommitCutter> cutter;
    QProcess process;
    switch (ending) {
    case Ending::RefusedAfterBackup:
        arguments << "--backup" << backup;
        [[fallthrough]];
    case Ending::Refused:
        test::addRefusingTrigger(database, true);
        startPurge(process, arguments, folder, Access::ServerString);
        break;
    case Ending::Signal:
    case Ending::GivenUp:
        heldRow.emplace(database, "CTKT_H", 2024);
        startPurge(process, arguments, folder, Access::ServerString);
        QVERIFY(heldRow->waitForStatement("TABLE_ROWS"));
        if (ending == Ending::GivenUp)
            QVERIFY(test::pauseServer());
        QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
        if (ending == Ending::GivenUp)
            QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
        break;
    case Ending::CommitAnswerLost:
        cutter.emplace(test::testServer().address.section(u'/', 1).toUShort());
        arguments = QStringList{"-y",
                                "2024",
                                "-k",
                                "all",
                                "--json",
                                "-d",
                                QStringLiteral("127.0.0.1/%1:%2").arg(cutter->port()).arg(database)};
        startPurge(process, arguments, folder, Access::ServerString);
        break;
    case Ending::IncompleteServerFile: {
        QFile serverFile(folder + "/server.txt");
        QVERIFY(serverFile.open(QIODevice::WriteOnly) && serverFile.write("SERVERIP:127.0.0.1\r\n") > 0);
        serverFile.close();
        startPurge(process, {"-y", "2024", "-k", "all", "--json"}, folder, Access::ServerString);
        break;
    }
    }
    const Run run = finish(process);
    test::continueServer();
    if (heldRow)
        heldRow->release();

    QCOMPARE(run.exitCode, exitCode);
    QJsonParseError parseError;
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8(), &parseError).object();
    QVERIFY2(parseError.error == QJsonParseError::NoError && run.out.count(u'\n') == 1, qPrintable(run.out));
    QCOMPARE(report.value("outcome"), QJsonValue(outcome));
    QCOMPARE(report.value("year"), QJsonValue(2024));
    QVERIFY(!report.contains("tables") && !report.contains("total"));
    if (error.isEmpty()) {
        QVERIFY(!report.contains("error"));
    } else {
        const QJsonObject reported = report.value("error").toObject();
        QVERIFY2(reported.value("message").toString().contains(error, Qt::CaseInsensitive), qPrintable(run.out));
        QVERIFY(ending == Ending::IncompleteServerFile || !reported.value("codes").toArray().isEmpty());
    }
    if (ending == Ending::RefusedAfterBackup) {
        QCOMPARE(report.value("backup").toObject().value("file"), QJsonValue(backup));
        QCOMPARE(report.value("backup").toObject().value("bytes").toInteger(), QFileInfo(backup).size());
        QVERIFY2(run.err.contains("the backup made before it is " + backup), qPrintable(run.err));
    } else {
        QVERIFY(report.value("backup").isNull());
    }
    if (ending == Ending::CommitAnswerLost)
        QCOMPARE(countRows(database, true), withoutYear(before, test::allKinds(), 2024));  // here it was done
    else
        QCOMPARE(countRows(database, true), before);
}

void TestKirvePurge::reportComesBeforeTheCollection_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("json") << true;
}

// Once the commit is answered the outcome is known, and the report says it at once: a server
// that freezes during the collection after it, and a program then ended at once, take nothing of
// it away.
void TestKirvePurge::reportComesBeforeTheCollection()
{
    QFETCH(bool, json);
    const QString database = copyIntoAccountingFolder(largeDatabase());
    const RowCounts before = countRows(database, true);
    QStringList arguments = QStringList{"-y", "2024", "-k", "all"} + databaseOptions(Access::ServerString, database);
    if (json)
        arguments << "--json";

    QProcess process;
    startPurge(process, arguments, accountingFolderOf(database), Access::ServerString);
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT(
        (out += process.readAllStandardOutput()).endsWith('\n') || process.state() == QProcess::NotRunning, 60'000);
    QVERIFY(test::pauseServer());
    const auto resume = qScopeGuard([] { test::continueServer(); });
    QVERIFY2(process.state() == QProcess::Running, "the collection was over before the server could be frozen");
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    const Run run = finish(process);
    QVERIFY(test::continueServer());

    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.endsWith("kirve-purge: interrupted after the commit: the purge is done\n"), qPrintable(run.err));
    out += run.out.toUtf8();
    const std::vector<purge::TableRows> expected =
        rowsOfYear(before, purge::selectedTables(test::selectionOf(test::allKinds())), 2024);
    if (json) {
        const QJsonObject report = QJsonDocument::fromJson(out).object();
        QCOMPARE(report.value("outcome"), QJsonValue("committed"));
        QCOMPARE(tablesOfJson(report), expected);
    } else {
        qint64 total = -1;
        QCOMPARE(parseTextReport(QString::fromUtf8(out), &total), expected);
    }
    QCOMPARE(countRows(database, true), RowCounts());  // the large database holds 2024 alone
}

// A name that is not UTF-8, as names are read here, would become another name: refused, and
// nothing is touched.
void TestKirvePurge::unreadableNameIsRefused()
{
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    const RowCounts before = countRows(database, false);
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(environmentFor(Access::EmbeddedPath));
    // "lat\xf6in.fbk", in Latin-1: bash passes the byte on as it is.
    process.start("bash", {"-c", R"sh("$0" -y 2024 -k all -d "$1" --json --backup "$(printf 'lat\366in.fbk')")sh",
                           KIRVE_PURGE_PROGRAM, database});
    const Run run = finish(process);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith("kirve-purge: argument 9 is not UTF-8 text"), qPrintable(run.err));
    // --json was given: the refusal is an object too.
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(report.value("outcome"), QJsonValue("failed"));
    QVERIFY2(report.value("error").toObject().value("message").toString().startsWith("argument 9 is not UTF-8 text"),
             qPrintable(run.out));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
    QCOMPARE(countRows(database, false), before);
}

// A trigger on a purged table that deletes elsewhere, and a foreign key that cascades from one,
// change rows no count shows: the preview names them, and the purge before it starts. Those that
// cannot act on the purge (inactive, on insert only, a key with no action) are not named.
void TestKirvePurge::sideEffectsAreNamed()
{
    const QString database = copyIntoAccountingFolder(templatePath);
    test::executeStatements(
        database, false,
        {
            "create table KEEPME (N integer)",
            "create table NOTE_CTKT (ID integer, ID_CTKT integer, constraint FK_NOTE_CTKT foreign key (ID_CTKT) "
            "references CTKT_H (ID) on delete cascade)",
            "create table REF_GIA (ID_GIA integer, constraint FK_REF_GIA foreign key (ID_GIA) references GIA (ID))",
            "create trigger CDTK_AUDIT for CDTK after delete as begin delete from KEEPME; end",
            "create trigger CDTK_QUIET for CDTK inactive after delete as begin delete from KEEPME; end",
            "create trigger GIA_ON_INSERT for GIA before insert as begin new.NAM = new.NAM; end",
            "create trigger DUKP_ANY for DUKP before insert or update or delete as begin end",
        });
    const QStringList notes{
        "note: trigger CDTK_AUDIT runs on DELETE from CDTK and may change other rows",
        "note: trigger DUKP_ANY runs on DELETE from DUKP and may change other rows",
        "note: foreign key FK_NOTE_CTKT of NOTE_CTKT changes its rows (ON DELETE CASCADE) when rows of CTKT_H are "
        "deleted",
    };
    const QString folder = accountingFolderOf(database);
    const QStringList arguments{"-y", "2023", "-k", "all", "-d", database};

    const Run preview = runPurge(arguments + QStringList{"-n"}, folder, Access::EmbeddedPath);
    QCOMPARE(preview.exitCode, 0);
    QVERIFY2(preview.out.endsWith(notes.join(u'\n') + u'\n'), qPrintable(preview.out));
    QVERIFY(preview.out.indexOf("total") < preview.out.indexOf("note:"));

    const Run json = runPurge(arguments + QStringList{"-n", "--json"}, folder, Access::EmbeddedPath);
    const QJsonArray effects = QJsonDocument::fromJson(json.out.toUtf8()).object().value("sideEffects").toArray();
    QCOMPARE(effects.size(), 3);
    QCOMPARE(effects.at(0).toObject(),
             (QJsonObject{{"kind", "trigger"}, {"name", "CDTK_AUDIT"}, {"table", "CDTK"}, {"event", "DELETE"}}));
    QCOMPARE(effects.at(2).toObject(), (QJsonObject{{"kind", "foreignKey"},
                                                    {"name", "FK_NOTE_CTKT"},
                                                    {"table", "CTKT_H"},
                                                    {"changes", "NOTE_CTKT"},
                                                    {"onDelete", "CASCADE"}}));

    const Run purge = runPurge(arguments, folder, Access::EmbeddedPath);
    QCOMPARE(purge.exitCode, 0);
    QStringList onError;
    for (const QString &note : notes)
        onError << "kirve-purge: " + note;
    QVERIFY2(purge.err.startsWith(onError.join(u'\n') + u'\n'), qPrintable(purge.err));
    QVERIFY2(collectedLine.match(purge.err.section(u'\n', notes.size())).hasMatch(), qPrintable(purge.err));
    QVERIFY(!purge.out.contains("note:"));
}

// Notes on the vouchers' headers cascade from them, lines on the notes from those, and a
// trigger logs each note deleted: the purge of the headers takes them all, which the preview and
// the purge name with the way each table is reached; the rows really go, as named.
// On a terminal, standard error's status line is rewritten in place; every message, a note
// coming while the backup's status is shown among them, starts a line of its own.
void TestKirvePurge::messagesStartLinesOfTheirOwn()
{
    const QString database = copyIntoAccountingFolder(templatePath);
    test::executeStatements(database, false,
                            {
                                "create table KEEPME (N integer)",
                                "create trigger CDTK_AUDIT for CDTK after delete as begin delete from KEEPME; end",
                            });
    Terminal terminal;
    QProcess process;
    process.setStandardErrorFile(terminal.device());
    startPurge(process, {"-y", "2024", "-k", "all", "-d", database, "--backup", folderOf(database) + "/b.fbk"},
               accountingFolderOf(database), Access::EmbeddedPath);
    const Run run = terminal.finish(process);
    QCOMPARE(run.exitCode, 0);
    const QString shown = terminal.text();
    QVERIFY2(shown.contains("Backing up: ") && shown.contains("kirve-purge: note: trigger CDTK_AUDIT"),
             qPrintable(shown));
    // Each message starts where the terminal's line starts: after a line's end, or after a
    // carriage return that went back over a status line wiped with spaces.
    for (const QString &piece : shown.split(QRegularExpression("[\r\n]"), Qt::SkipEmptyParts))
        QVERIFY2(piece.indexOf("kirve-purge: ") <= 0, qPrintable(piece));
}

void TestKirvePurge::reachedTablesAreNamedWithTheirWay()
{
    const QString database = copyIntoAccountingFolder(templatePath);
    test::executeStatements(
        database, false,
        {
            "create table EFFECT_LOG (WHAT varchar(40))",
            "create table NOTE_CTKT (ID integer not null primary key, ID_CTKT integer, constraint FK_NOTE_CTKT "
            "foreign key (ID_CTKT) references CTKT_H (ID) on delete cascade)",
            "create table NOTE_LINE (ID integer, ID_NOTE integer, constraint FK_NOTE_LINE foreign key (ID_NOTE) "
            "references NOTE_CTKT (ID) on delete cascade)",
            "insert into NOTE_CTKT select ID, ID from CTKT_H where NAM = 2023",
            "insert into NOTE_LINE select ID, ID from NOTE_CTKT",
            "create trigger NOTE_AUDIT for NOTE_CTKT after delete as begin insert into EFFECT_LOG values ('note'); end",
        });
    const qint64 notesOfYear = rowsOf(database, false, "NOTE_LINE");
    QVERIFY(notesOfYear > 0);
    const QStringList notes{
        "note: foreign key FK_NOTE_CTKT of NOTE_CTKT changes its rows (ON DELETE CASCADE) when rows of CTKT_H are "
        "deleted",
        "note: trigger NOTE_AUDIT runs on DELETE from NOTE_CTKT and may change other rows; NOTE_CTKT is reached by "
        "CTKT_H → NOTE_CTKT (ON DELETE CASCADE)",
        "note: foreign key FK_NOTE_LINE of NOTE_LINE changes its rows (ON DELETE CASCADE) when rows of NOTE_CTKT are "
        "deleted; NOTE_LINE is reached by CTKT_H → NOTE_CTKT (ON DELETE CASCADE) → NOTE_LINE (ON DELETE CASCADE)",
    };
    const QString folder = accountingFolderOf(database);
    const QStringList arguments{"-y", "2023", "-k", "vouchers", "-d", database};

    const Run preview = runPurge(arguments + QStringList{"-n"}, folder, Access::EmbeddedPath);
    QCOMPARE(preview.exitCode, 0);
    QVERIFY2(preview.out.endsWith(notes.join(u'\n') + u'\n'), qPrintable(preview.out));

    const Run json = runPurge(arguments + QStringList{"-n", "--json"}, folder, Access::EmbeddedPath);
    const QJsonArray effects = QJsonDocument::fromJson(json.out.toUtf8()).object().value("sideEffects").toArray();
    const QJsonObject fromHeaders{{"table", "CTKT_H"}};
    const QJsonObject toNotes{{"table", "NOTE_CTKT"}, {"foreignKey", "FK_NOTE_CTKT"}, {"onDelete", "CASCADE"}};
    const QJsonObject toLines{{"table", "NOTE_LINE"}, {"foreignKey", "FK_NOTE_LINE"}, {"onDelete", "CASCADE"}};
    QCOMPARE(effects.size(), 3);
    QCOMPARE(effects.at(0).toObject(), (QJsonObject{{"kind", "foreignKey"},
                                                    {"name", "FK_NOTE_CTKT"},
                                                    {"table", "CTKT_H"},
                                                    {"changes", "NOTE_CTKT"},
                                                    {"onDelete", "CASCADE"}}));
    QCOMPARE(effects.at(1).toObject(), (QJsonObject{{"kind", "trigger"},
                                                    {"name", "NOTE_AUDIT"},
                                                    {"table", "NOTE_CTKT"},
                                                    {"event", "DELETE"},
                                                    {"path", QJsonArray{fromHeaders, toNotes}}}));
    QCOMPARE(effects.at(2).toObject(), (QJsonObject{{"kind", "foreignKey"},
                                                    {"name", "FK_NOTE_LINE"},
                                                    {"table", "NOTE_CTKT"},
                                                    {"changes", "NOTE_LINE"},
                                                    {"onDelete", "CASCADE"},
                                                    {"path", QJsonArray{fromHeaders, toNotes, toLines}}}));

    const Run purge = runPurge(arguments, folder, Access::EmbeddedPath);
    QCOMPARE(purge.exitCode, 0);
    QVERIFY2(purge.err.startsWith("kirve-purge: " + notes.join("\nkirve-purge: ") + u'\n'), qPrintable(purge.err));
    QCOMPARE(rowsOf(database, false, "NOTE_LINE"), 0);
    QCOMPARE(rowsOf(database, false, "EFFECT_LOG"), notesOfYear);
}

void TestKirvePurge::previewRunsNoDatabaseTrigger_data()
{
    addEmbeddedAndServerRows();
}

// Database triggers that write on attaching and at every commit, a read-only transaction's too:
// the preview runs neither, so its read-only commit goes through and it counts as without them;
// it names them, and the purge, which runs them, names them before it starts.
void TestKirvePurge::previewRunsNoDatabaseTrigger()
{
    QFETCH(Access, access);
    const QString database = copyIntoAccountingFolder(templatePath);
    const RowCounts before = countRows(database, throughServer(access));
    test::executeStatements(
        database, throughServer(access),
        {
            "create table EFFECT_LOG (WHAT varchar(40))",
            "create trigger AT_CONNECT on connect as begin insert into EFFECT_LOG values ('connect'); end",
            "create trigger AT_COMMIT on transaction commit as begin insert into EFFECT_LOG values ('commit'); end",
        });
    const qint64 logged = rowsOf(database, throughServer(access), "EFFECT_LOG");
    const QStringList notes{
        "note: database trigger AT_CONNECT runs ON CONNECT and may change other rows",
        "note: database trigger AT_COMMIT runs ON TRANSACTION COMMIT and may change other rows",
    };
    const QString folder = accountingFolderOf(database);
    const QStringList arguments = QStringList{"-y", "2024", "-k", "all"} + databaseOptions(access, database);
    const std::vector<purge::TableRows> expected =
        rowsOfYear(before, purge::selectedTables(test::selectionOf(test::allKinds(), 2024)), 2024);

    const Run preview = runPurge(arguments + QStringList{"-n"}, folder, access);
    QCOMPARE(preview.exitCode, 0);
    QCOMPARE(preview.err, QString());
    QVERIFY2(preview.out.endsWith(notes.join(u'\n') + u'\n'), qPrintable(preview.out));
    const Run json = runPurge(arguments + QStringList{"-n", "--json"}, folder, access);
    QCOMPARE(json.exitCode, 0);
    const QJsonObject report = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(tablesOfJson(report), expected);
    QCOMPARE(report.value("sideEffects").toArray().last().toObject(),
             (QJsonObject{{"kind", "databaseTrigger"}, {"name", "AT_COMMIT"}, {"event", "TRANSACTION COMMIT"}}));
    QCOMPARE(rowsOf(database, throughServer(access), "EFFECT_LOG"), logged);

    // The collection after it reads in a read-only transaction of its own, where the commit
    // trigger does not run either.
    const Run purge = runPurge(arguments, folder, access);
    QCOMPARE(purge.exitCode, 0);
    QVERIFY2(purge.err.startsWith("kirve-purge: " + notes.join("\nkirve-purge: ") + u'\n'), qPrintable(purge.err));
    QVERIFY2(collectedLine.match(purge.err.section(u'\n', notes.size())).hasMatch(), qPrintable(purge.err));
    QVERIFY(rowsOf(database, throughServer(access), "EFFECT_LOG") > logged);
    db::Connection reader;
    attachWithoutDatabaseTriggers(reader, database, throughServer(access));
    QCOMPARE(test::rowCounts(reader), withoutYear(before, test::allKinds(), 2024));
}

void TestKirvePurge::collectionLeavesNothingToCollect_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<bool>("collect");

    QTest::newRow("embedded") << Access::EmbeddedPath << true;
    QTest::newRow("embedded, --no-collect") << Access::EmbeddedPath << false;
    QTest::newRow("server") << Access::ServerString << true;
}

// Once the purge has collected, the next reader of the purged tables finds no old version to
// remove or read past; left to it, it does.
void TestKirvePurge::collectionLeavesNothingToCollect()
{
    QFETCH(Access, access);
    QFETCH(bool, collect);
    const QString database = copyIntoAccountingFolder(templatePath);
    QStringList arguments = QStringList{"-y", "2024", "-k", "all"} + databaseOptions(access, database);
    if (!collect)
        arguments << "--no-collect";

    const Run run = runPurge(arguments, accountingFolderOf(database), access);
    QCOMPARE(run.exitCode, 0);
    if (collect) {
        QVERIFY2(collectedLine.match(run.err).hasMatch(), qPrintable(run.err));
        QCOMPARE(leftToCollect(database, throughServer(access)), 0);
    } else {
        QCOMPARE(run.err, QString());
        QVERIFY(leftToCollect(database, throughServer(access)) > 0);
    }
}

// Another user's transaction, started before the purge and still open, keeps the old versions
// alive: reading would collect nothing, so the purge says whose transaction it is and skips it.
void TestKirvePurge::olderTransactionSkipsCollection()
{
    const QString database = copyIntoAccountingFolder(templatePath);
    db::Connection other;
    test::attach(other, database, true);
    db::Transaction older(other);
    db::Query look(other, older);
    look.setSql({"select count(*) from CDTK"});
    look.open();
    const qint64 olderId = older.id();

    const Run run = runPurge(QStringList{"-y", "2024", "-k", "all"} + databaseOptions(Access::ServerString, database),
                             accountingFolderOf(database), Access::ServerString);
    QCOMPARE(run.exitCode, 0);
    const QString whose = QStringLiteral("transaction %1 (SYSDBA, 127.0.0.1").arg(olderId);
    QVERIFY2(run.err.startsWith("kirve-purge: collection skipped: " + whose), qPrintable(run.err));

    older.rollback();
    other.close();
    QVERIFY(leftToCollect(database, true) > 0);  // it was left for the next reader, as said
}

// Another purge of the year deletes the rows this one is about to delete, and commits first:
// the run says so, in those words, and deletes nothing.
void TestKirvePurge::anotherPurgeGotThereFirst()
{
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    const RowCounts before = countRows(database, true);
    test::HeldRow other(database, "CDTK", 2024, true);

    QProcess process;
    startPurge(process,
               QStringList{"-y", "2024", "-k", "all", "--archive", folder + "/archive.fdb"}
                   + databaseOptions(Access::ServerString, database),
               folder, Access::ServerString);
    QVERIFY2(other.waitForStatement("CDTK"), "the purge never waited on the other's rows");
    other.commit();
    const Run run = finish(process);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("kirve-purge: another purge of this database deleted these rows first"),
             qPrintable(run.err));
    QVERIFY2(run.err.endsWith("kirve-purge: nothing was deleted\n"), qPrintable(run.err));
    QCOMPARE(countRows(database, true), withoutYear(before, QStringList{"CDTK"}, 2024));
    QVERIFY(!QFileInfo::exists(folder + "/archive.fdb"));
}

// A cron job or `env -i` runs the program under the C locale, whose character set is ASCII; the
// folder it runs in and the backup it writes are named in Vietnamese all the same.
void TestKirvePurge::namesBeyondAsciiUnderTheCLocale()
{
    const QString database = test::freshCopy(templatePath, dir.filePath("Kế toán/DATA/QEN.FDB"));
    const QString backup = QFileInfo(database).absolutePath() + "/trước khi xóa.fbk";
    const RowCounts before = countRows(database, false);

    QProcess process;
    QProcessEnvironment environment = environmentFor(Access::EmbeddedFolder);
    for (const QString &name : environment.keys()) {
        if (name == "LANG" || name == "LANGUAGE" || name.startsWith("LC_"))
            environment.remove(name);
    }
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(accountingFolderOf(database));
    process.start(QStringLiteral(KIRVE_PURGE_PROGRAM), {"-y", "2024", "-k", "all", "--backup", backup});
    const Run run = finish(process);

    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(QFileInfo(backup).size() > 0);
    QCOMPARE(countRows(database, false), withoutYear(before, test::allKinds(), 2024));
}

void TestKirvePurge::databaseOfAnOlderFirebird_data()
{
    addEmbeddedAndServerRows();
}

// A Firebird 2.5 database file, which this machine's Firebird 3 does not open: kirve-purge says
// that it needs the Firebird that made it, and the file stays as it was.
void TestKirvePurge::databaseOfAnOlderFirebird()
{
    QFETCH(Access, access);
    const QString database = copyIntoAccountingFolder(templatePath);
    test::markAsFirebird25Database(database);
    QFile file(database);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    const Run run = runPurge(QStringList{"-y", "2024", "-k", "all"} + databaseOptions(access, database),
                             accountingFolderOf(database), access);
    QCOMPARE(run.exitCode, 1);
    // The database is named as it went to the client, since the engine's words do not name it.
    QVERIFY2(run.err.startsWith("kirve-purge: Cannot open ") && run.err.contains(database + ": "), qPrintable(run.err));
    QVERIFY2(run.err.contains("The database file was made by an older Firebird (its on-disk structure is 11.2")
                 && run.err.contains("open it through the Firebird server or engine that made it")
                 && run.err.endsWith("kirve-purge: nothing was deleted\n"),
             qPrintable(run.err));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

void TestKirvePurge::runsOnTheClientApiOfFirebird25_data()
{
    addEmbeddedAndServerRows();
}

// A user's Firebird 2.5 client (fbembed.dll, or its fbclient.dll) has the client API and no
// fb_get_master_interface. A stand-in with only those calls, which hands each on to this
// machine's client, serves kirve-purge from its own folder (local mode, as libfbclient.so beside
// it) and through the system's search (server mode, found on LD_LIBRARY_PATH): a preview, a
// backup and a purge all go through it.
void TestKirvePurge::runsOnTheClientApiOfFirebird25()
{
    QFETCH(Access, access);
    void *standIn = ::dlopen(KIRVE_CLIENT_STANDIN, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(standIn, ::dlerror());
    QVERIFY(::dlsym(standIn, "isc_attach_database"));
    QVERIFY(!::dlsym(standIn, "fb_get_master_interface"));
    ::dlclose(standIn);

    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    const QString programFolder = dir.filePath(QStringLiteral("standin%1").arg(copies));
    QVERIFY(QDir().mkpath(programFolder));
    const QString program = programFolder + "/kirve-purge";
    QVERIFY(QFile::copy(QStringLiteral(KIRVE_PURGE_PROGRAM), program));
    for (const char *name : {"libfbclient.so", "libfbclient.so.2"})
        QVERIFY(QFile::link(QStringLiteral(KIRVE_CLIENT_STANDIN), programFolder + u'/' + QLatin1String(name)));
    const QString log = programFolder + "/calls.log";
    const RowCounts before = countRows(database, throughServer(access));

    QProcessEnvironment environment = environmentFor(access);
    environment.insert(QStringLiteral("KIRVE_STANDIN_LOG"), log);
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), programFolder);
    const auto run = [&](const QStringList &extra) {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.setProcessEnvironment(environment);
        process.start(program, QStringList{"-y", "2024", "-k", "all"} + databaseOptions(access, database) + extra);
        return finish(process);
    };
    const Run preview = run({"-n"});
    QVERIFY2(preview.exitCode == 0, qPrintable(preview.err));
    const Run purge = run({"--backup", folder + "/before.fbk"});
    QVERIFY2(purge.exitCode == 0, qPrintable(purge.err));
    QCOMPARE(countRows(database, throughServer(access)), withoutYear(before, test::allKinds(), 2024));
    QVERIFY(QFileInfo(folder + "/before.fbk").size() > 0);

    QFile calls(log);
    QVERIFY(calls.open(QIODevice::ReadOnly));
    const QStringList called = QString::fromLatin1(calls.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (const char *name : {"isc_attach_database", "isc_dsql_prepare", "isc_dsql_fetch", "isc_commit_transaction",
                             "isc_service_start", "isc_detach_database"})
        QVERIFY2(called.contains(QLatin1String(name)), name);
}

void TestKirvePurge::dialectOneDatabase_data()
{
    addEmbeddedAndServerRows();
}

// A database of SQL dialect 1, as an old accounting database may be: the window's block purges
// it, and kirve-purge previews, archives and purges it with the same counts.
void TestKirvePurge::dialectOneDatabase()
{
    QFETCH(Access, access);
    const bool server = throughServer(access);
    const QString dialectOne = sampleDatabase({"--dialect", "1"});
    const QString byWindow = copyIntoAccountingFolder(dialectOne);
    const QString database = copyIntoAccountingFolder(dialectOne);
    const QString folder = accountingFolderOf(database);
    const RowCounts before = countRows(database, server);
    const std::vector<purge::TableRows> yearRows =
        rowsOfYear(before, purge::selectedTables(test::selectionOf(test::allKinds())), 2024);
    QVERIFY(sum(yearRows) > 0);

    {
        db::Connection connection;
        connection.setSettings(test::settingsFor(byWindow, server));
        db::Transaction transaction(connection);
        db::Query query(connection, transaction);
        purge::PurgeRun window(connection, query);
        QCOMPARE(window.run(purge::buildPurgeBlock(test::selectionOf(test::allKinds())).value(), 2024),
                 purge::PurgeRun::Outcome::Committed);
    }
    const RowCounts purgedByWindow = countRows(byWindow, server);
    QCOMPARE(purgedByWindow, withoutYear(before, test::allKinds(), 2024));

    const QString archive = folder + "/năm 2024.fdb";
    const QStringList arguments =
        QStringList{"-y", "2024", "-k", "all", "--archive", archive, "--json"} + databaseOptions(access, database);
    const Run preview = runPurge(arguments + QStringList{"-n"}, folder, access);
    QVERIFY2(preview.exitCode == 0, qPrintable(preview.err));
    QCOMPARE(tablesOfJson(QJsonDocument::fromJson(preview.out.toUtf8()).object()), yearRows);

    const Run purge = runPurge(arguments, folder, access);
    QVERIFY2(purge.exitCode == 0, qPrintable(purge.err));
    const QJsonObject report = QJsonDocument::fromJson(purge.out.toUtf8()).object();
    QCOMPARE(tablesOfJson(report), yearRows);
    QCOMPARE(tablesOfJson(report.value("archive").toObject()), yearRows);
    QCOMPARE(countRows(database, server), purgedByWindow);
    RowCounts yearOnly;
    for (const purge::TableRows &rows : yearRows)
        yearOnly[rows.table][2024] = rows.rows;
    QCOMPARE(countRows(archive, server), yearOnly);
}

void TestKirvePurge::refusalsSayWhy_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<QStringList>("sampleOptions");  // of make-sample-db
    QTest::addColumn<QStringList>("statements");     // run on the copy first
    QTest::addColumn<QStringList>("arguments");      // besides the database's
    QTest::addColumn<QString>("message");            // a part of standard error

    const QStringList smallYears{"--year-type", "smallint"};
    const QStringList noNamInGia{"drop index GIA_NAM", "alter table GIA drop NAM"};
    const QString tooLarge = "The year 40000 is too large for this database: its years (domain DM_NAM) go from "
                             "-32768 to 32767";
    for (const Access access : {Access::EmbeddedPath, Access::ServerString}) {
        const char *mode = throughServer(access) ? "server" : "embedded";
        QTest::addRow("%s: year past SMALLINT, preview", mode)
            << access << smallYears << QStringList() << QStringList{"-y", "40000", "-k", "all", "-n"} << tooLarge;
        // Refused before the backup is made: nothing is written.
        QTest::addRow("%s: year past SMALLINT, purge with a backup", mode)
            << access << smallYears << QStringList() << QStringList{"-y", "40000", "-k", "all", "--backup", "b.fbk"}
            << tooLarge;
        QTest::addRow("%s: year below SMALLINT, purge", mode)
            << access << smallYears << QStringList() << QStringList{"-y", "-40000", "-k", "balances"}
            << "The year -40000 is too small for this database: its years (domain DM_NAM) go from -32768 to 32767";
        QTest::addRow("%s: a table without NAM, preview", mode)
            << access << QStringList() << noNamInGia << QStringList{"-y", "2024", "-k", "all", "-n"}
            << "Table GIA has no year column NAM: Dynamic SQL Error";
        // In block order, whichever order the database keeps them in.
        QTest::addRow("%s: two tables without NAM, purge", mode)
            << access << QStringList() << noNamInGia + QStringList{"drop index DTKP3_NAM", "alter table DTKP3 drop NAM"}
            << QStringList{"-y", "2024", "-k", "all"} << "Tables GIA, DTKP3 have no year column NAM: Dynamic SQL Error";
    }
}

// What the database refuses is said in words that name the cause (a year its year column cannot
// hold, a table without the year column), before the server's text; nothing is deleted or
// written.
void TestKirvePurge::refusalsSayWhy()
{
    QFETCH(Access, access);
    QFETCH(QStringList, sampleOptions);
    QFETCH(QStringList, statements);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const bool server = throughServer(access);
    const QString database =
        copyIntoAccountingFolder(sampleOptions.isEmpty() ? templatePath : sampleDatabase(sampleOptions));
    const QString folder = accountingFolderOf(database);
    if (!statements.isEmpty())
        test::executeStatements(database, server, statements);
    // The first and last tables of the block: a table without NAM cannot be counted by year.
    const auto rowsAtTheEnds = [&] {
        return QList<qint64>{rowsOf(database, server, "CDTK"), rowsOf(database, server, "BLUONG")};
    };
    const QList<qint64> before = rowsAtTheEnds();
    const QStringList entriesBefore = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    for (const bool json : {false, true}) {
        const QStringList asJson = json ? QStringList{"--json"} : QStringList();
        const Run run = runPurge(arguments + databaseOptions(access, database) + asJson, folder, access);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith("kirve-purge: " + message), qPrintable(run.err));
        if (json) {
            const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
            QCOMPARE(report.value("outcome"), QJsonValue("failed"));
            const QString reported = report.value("error").toObject().value("message").toString();
            QVERIFY2(reported.startsWith(message), qPrintable(run.out));
        }
    }
    QCOMPARE(rowsAtTheEnds(), before);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entriesBefore);
}

// Text from the database reaches a terminal with its control characters shown, not obeyed: an
// exception's message with colour codes, a bell and a carriage return that would write over the
// line. JSON keeps the text as it is, escaped as JSON escapes it.
void TestKirvePurge::controlCharactersAreShownEscaped()
{
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString text = QStringLiteral("Sổ \x1b[31mđã khóa\x1b[0m\a\rnothing was refused");
    test::executeStatements(
        database, false,
        {
            QStringLiteral("create exception E_CONTROLS '%1'").arg(text),
            "create trigger BLUONG_CONTROLS for BLUONG before delete as begin exception E_CONTROLS; end",
        });

    const Run run =
        runPurge({"-y", "2024", "-k", "all", "-d", database}, accountingFolderOf(database), Access::EmbeddedPath);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("Sổ \\x1b[31mđã khóa\\x1b[0m\\x07\\x0dnothing was refused")),
             qPrintable(run.err));
    for (const QChar control : {QChar(0x1b), QChar(0x07), QChar(u'\r')})
        QVERIFY2(!run.err.contains(control), qPrintable(run.err));

    const Run json = runPurge({"-y", "2024", "-k", "all", "-d", database, "--json"}, accountingFolderOf(database),
                              Access::EmbeddedPath);
    QCOMPARE(json.exitCode, 1);
    QVERIFY(!json.out.contains(QChar(0x1b)));
    const QJsonObject report = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QVERIFY2(report.value("error").toObject().value("message").toString().contains(text), qPrintable(json.out));
}

KIRVE_GUILESS_TEST_MAIN(TestKirvePurge)
#include "tst_kirvepurge.moc"
