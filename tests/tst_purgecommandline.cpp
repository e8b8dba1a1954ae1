// kirve-purge's command line, which needs no database: the options it takes and refuses, its
// help and version.
#include "cli/exitstatus.h"
#include "cli/options.h"
#include "cli/progressline.h"

#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTest>

using namespace kirve;
using cli::CommandLine;
using cli::DatabaseTarget;

// The parsing and escaping tests call the cli functions within this process, which makes a refused
// command line cheap to try. The help, version and language tests start the built program instead,
// since its output, exit status and choice of language are what they check.
class TestPurgeCommandLine : public QObject {
    Q_OBJECT

private slots:
    void parsesCommandLines_data();
    void parsesCommandLines();
    void parsesRestore_data();
    void parsesRestore();
    void parsesCompaction_data();
    void parsesCompaction();
    void helpAndVersion();
    void controlsAreShownEscaped_data();
    void controlsAreShownEscaped();
    void speaksTheLocalesLanguage_data();
    void speaksTheLocalesLanguage();
};

namespace {

// Every kind's keyword, in block order.
const QStringList allKeywords{"balances", "funding", "vouchers", "budget", "payroll"};

struct Run {
    // Stays -1 when the program did not start, ran past the time limit or crashed, so a comparison
    // with an expected status of 0 fails.
    int exitCode = -1;
    QString out;
};

Run runProgram(const QStringList &arguments)
{
    QProcess process;
    // As text: a line ends in CR LF on Windows, read as LF.
    process.start(QStringLiteral(KIRVE_PURGE_PROGRAM), arguments, QIODevice::ReadWrite | QIODevice::Text);
    Run run;
    // A run that did not end normally within 30 seconds is returned as it was initialised. If the
    // program is still running, the QProcess destructor kills it.
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    // Only standard output is kept, so a caller that needs standard error has to run the process
    // itself, as speaksTheLocalesLanguage does.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    return run;
}

// Whether the command line was refused with a usage error that says `error`.
bool isUsageError(const CommandLine &commandLine, const QString &error)
{
    // The text need only contain the expected part, so a row can leave out what the program adds
    // around it, such as the pointer to --help.
    return commandLine.action == CommandLine::Action::UsageError && commandLine.text.contains(error);
}

}  // namespace

void TestPurgeCommandLine::parsesCommandLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");  // a part of the usage error; empty when accepted
    QTest::addColumn<qint32>("year");
    QTest::addColumn<QStringList>("kinds");  // in block order
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("database");  // empty: found as the window finds it
    QTest::addColumn<bool>("dryRun");
    QTest::addColumn<bool>("json");
    QTest::addColumn<bool>("collect");
    QTest::addColumn<QString>("backup");

    // What an accepted command line is read as; what a row leaves out is the default.
    struct Read {
        // Designated initialisers must follow the order of declaration, so a reordering of these
        // members would break the rows below.
        qint32 year = 0;
        QStringList kinds = {};  // in block order
        QString server = {};
        QString database = {};
        bool dryRun = false;
        bool json = false;
        // Collection is on unless refused, so only the row with --no-collect has to mention it.
        bool collect = true;
        QString backup = {};
    };
    // Writes an empty error, by which parsesCommandLines knows that the row is to be accepted. The
    // values must go in the order in which the columns were added.
    const auto accepted = [](const char *name, const QStringList &arguments, const Read &read) {
        QTest::newRow(name) << arguments << QString() << read.year << read.kinds << read.server << read.database
                            << read.dryRun << read.json << read.collect << read.backup;
    };
    // QtTest wants a value for every column and the test fetches them all before it looks at the
    // error, so a refused row is filled up with defaults. Of these, none is compared.
    const auto refused = [](const char *name, const QStringList &arguments, const char *error) {
        const Read nothing;
        // The expected error is read as UTF-8 because one row has digits outside ASCII.
        QTest::newRow(name) << arguments << QString::fromUtf8(error) << nothing.year << nothing.kinds << nothing.server
                            << nothing.database << nothing.dryRun << nothing.json << nothing.collect << nothing.backup;
    };

    accepted("short options", {"-y", "2024", "-k", "vouchers"}, {.year = 2024, .kinds = {"vouchers"}});
    // With the = form, the minus sign cannot be mistaken for the start of another option.
    accepted("long options with =", {"--year=-1", "--kind=payroll"}, {.year = -1, .kinds = {"payroll"}});
    // Here the value is an argument of its own that starts with a dash, and it must still be taken
    // as the year. The expected number is written as -2147483647 - 1 because 2147483648 does not
    // fit in a 32-bit int before the sign is applied.
    accepted("lowest year, all kinds", {"-y", "-2147483648", "-k", "all"},
             {.year = -2147483647 - 1, .kinds = allKeywords});
    accepted("highest year with a plus sign", {"-y", "+2147483647", "-k", "budget"},
             {.year = 2147483647, .kinds = {"budget"}});
    // 0 is a year like any other, and must not be treated as if --year had been left out, which
    // the "no year" row refuses.
    accepted("year 0", {"-y", "0", "-k", "balances"}, {.year = 0, .kinds = {"balances"}});
    // Kinds come in block order whatever order they are given in.
    accepted("kinds repeated and comma-separated", {"-k", "payroll,balances", "-y", "2023", "-k", "vouchers"},
             {.year = 2023, .kinds = {"balances", "vouchers", "payroll"}});
    // "all" takes in the kind named beside it, and budget is not listed twice.
    accepted("all among others", {"-y", "2023", "-k", "budget,all"}, {.year = 2023, .kinds = allKeywords});
    // Spaces around a keyword and its case are dropped: " Vouchers , FUNDING" becomes vouchers and
    // funding, then is put in block order.
    accepted("kinds in any case, spaced", {"-y", "2023", "-k", " Vouchers , FUNDING"},
             {.year = 2023, .kinds = {"funding", "vouchers"}});
    accepted("dry run and json", {"-n", "--json", "-y", "2024", "-k", "funding"},
             {.year = 2024, .kinds = {"funding"}, .dryRun = true, .json = true});
    // In "-ny2024" the n is a flag of its own and the y takes the rest, 2024, as its value.
    accepted("compacted short options", {"-ny2024", "-kbudget"}, {.year = 2024, .kinds = {"budget"}, .dryRun = true});
    // With no host before it, the path leaves the server empty.
    accepted("embedded path", {"-y", "1", "-k", "all", "-d", "/srv/ketoan/QEN.FDB"},
             {.year = 1, .kinds = allKeywords, .database = "/srv/ketoan/QEN.FDB"});
    accepted("host:path", {"-y", "1", "-k", "all", "-d", "ketoan.local:/srv/ketoan/QEN.FDB"},
             {.year = 1, .kinds = allKeywords, .server = "ketoan.local", .database = "/srv/ketoan/QEN.FDB"});
    accepted("host/port:path", {"-y", "1", "-k", "all", "--database", "10.0.0.5/3051:/srv/QEN.FDB"},
             {.year = 1, .kinds = allKeywords, .server = "10.0.0.5/3051", .database = "/srv/QEN.FDB"});
    // A single letter before the colon is read as a Windows drive, so the whole text is the path
    // and the server stays empty.
    accepted("a drive letter is no host", {"-y", "1", "-k", "all", "-d", "C:\\ketoan\\DATA\\QEN.FDB"},
             {.year = 1, .kinds = allKeywords, .database = "C:\\ketoan\\DATA\\QEN.FDB"});
    // The split comes at the colon after the host, and the drive's own colon remains in the path.
    accepted("host with a Windows path", {"-y", "1", "-k", "all", "-d", "MAYCHU:D:\\ketoan\\QEN.FDB"},
             {.year = 1, .kinds = allKeywords, .server = "MAYCHU", .database = "D:\\ketoan\\QEN.FDB"});
    // The colons inside the brackets belong to the address, so splitting at the first colon would
    // cut it apart.
    accepted("IPv6 host", {"-y", "1", "-k", "all", "-d", "[::1]/3050:/srv/QEN.FDB"},
             {.year = 1, .kinds = allKeywords, .server = "[::1]/3050", .database = "/srv/QEN.FDB"});

    accepted("no collection", {"-y", "2024", "-k", "funding", "--no-collect"},
             {.year = 2024, .kinds = {"funding"}, .collect = false});
    accepted("backup first", {"-y", "2024", "-k", "funding", "--backup", "/srv/kt/before 2024.fbk"},
             {.year = 2024, .kinds = {"funding"}, .backup = "/srv/kt/before 2024.fbk"});

    refused("no year", {"-k", "all"}, "--year is required");
    // A preview with -n does not count as a purge for this rule, even though a year and kinds are
    // given.
    refused("backup of a preview", {"-y", "2024", "-k", "all", "-n", "--backup", "b.fbk"},
            "--backup goes with a purge");
    refused("backup twice", {"-y", "2024", "-k", "all", "--backup", "a.fbk", "--backup", "b.fbk"},
            "--backup is given more than once");
    // A name made of blanks counts as none.
    refused("backup without a name", {"-y", "2024", "-k", "all", "--backup", " "}, "--backup needs a file name");
    refused("year twice", {"-y", "2023", "-y", "2024", "-k", "all"}, "--year is given more than once");
    // One more than the highest year accepted above, 2147483647, so the value must be refused and
    // not wrapped to a negative year.
    refused("year past 32 bits", {"-y", "2147483648", "-k", "all"}, "--year: '2147483648' is not a whole number");
    refused("year with a decimal part", {"-y", "2024.0", "-k", "all"}, "--year: '2024.0'");
    // Unlike a kind, a year is not trimmed.
    refused("year with spaces", {"-y", " 2024", "-k", "all"}, "--year: ' 2024'");
    // The digits are Arabic-Indic and spell 2024, but only the plain ASCII ones are taken.
    refused("year in other digits", {"-y", "٢٠٢٤", "-k", "all"}, "--year: '٢٠٢٤'");
    // An empty value is still a value and is refused as a number. In the next row the value is
    // absent, which Qt's parser reports in its own words.
    refused("year empty", {"-y", "", "-k", "all"}, "--year: ''");
    refused("year without a value", {"-k", "all", "-y"}, "Missing value after '-y'");
    refused("no kind", {"-y", "2024"}, "--kind is required");
    refused("unknown kind", {"-y", "2024", "-k", "vouchers,salaries"}, "--kind: unknown kind 'salaries'");
    // The trailing comma leaves an empty last keyword, which is refused and not passed over.
    refused("empty kind", {"-y", "2024", "-k", "vouchers,"}, "--kind: unknown kind ''");
    refused("database twice", {"-y", "2024", "-k", "all", "-d", "a.fdb", "-d", "b.fdb"},
            "--database is given more than once");
    // A colon with nothing before it names no host, and in the next row nothing after it names no
    // path. Both are refused with the text as it was given.
    refused("database without host", {"-y", "2024", "-k", "all", "-d", ":/srv/QEN.FDB"}, "--database: ':/srv/QEN.FDB'");
    refused("database without path", {"-y", "2024", "-k", "all", "-d", "ketoan.local:"}, "--database: 'ketoan.local:'");
    refused("unknown option", {"-y", "2024", "-k", "all", "--force"}, "Unknown option 'force'");
    refused("stray argument", {"-y", "2024", "-k", "all", "QEN.FDB"}, "unexpected argument 'QEN.FDB'");
    // A refusal keeps --json, when the parser read it, so that the error is reported as JSON too.
    refused("no year, as JSON", {"--json", "-k", "all"}, "--year is required");
    // --json comes after the option that fails here, and still has to be noticed.
    refused("unknown option, as JSON", {"-y", "2024", "-k", "all", "--force", "--json"}, "Unknown option 'force'");
}

void TestPurgeCommandLine::parsesCommandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(qint32, year);
    QFETCH(QStringList, kinds);
    QFETCH(QString, server);
    QFETCH(QString, database);
    QFETCH(bool, dryRun);
    QFETCH(bool, json);
    QFETCH(bool, collect);
    QFETCH(QString, backup);

    // The first entry is the program's own name, as in the arguments of a running process, and is
    // not parsed as an option.
    const CommandLine commandLine = cli::parseCommandLine(QStringList{"kirve-purge"} + arguments);
    if (!error.isEmpty()) {
        QCOMPARE(commandLine.action, CommandLine::Action::UsageError);
        QVERIFY2(commandLine.text.contains(error), qPrintable(commandLine.text));
        // A usage error is a single line, whichever rule was broken.
        QVERIFY(!commandLine.text.contains(u'\n'));
        // Compares with the row's own arguments, so the rows without --json check that the flag is
        // not set by mistake.
        QCOMPARE(commandLine.request.json, arguments.contains("--json"));
        return;
    }
    QCOMPARE(commandLine.action, CommandLine::Action::Purge);
    const cli::PurgeRequest &request = commandLine.request;
    QCOMPARE(request.selection.year, year);
    // Turns the ticked categories back into keywords in block order, which is why the rows list
    // them so and not as they were typed.
    QCOMPARE(cli::kindKeywords(request.selection), kinds);
    if (database.isEmpty())
        QVERIFY(!request.database.has_value());
    else
        QCOMPARE(request.database, (DatabaseTarget{server, database}));
    QCOMPARE(request.dryRun, dryRun);
    QCOMPARE(request.json, json);
    QCOMPARE(request.collect, collect);
    QCOMPARE(request.backupFile, backup);
}

void TestPurgeCommandLine::parsesCompaction_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");  // a part of the usage error; empty when accepted
    QTest::addColumn<bool>("purge");
    // For rows that expect an error, this column and the one before it are not compared.
    QTest::addColumn<bool>("removeOld");

    QTest::newRow("alone") << QStringList{"--compact"} << QString() << false << false;
    // A backup may go with a compaction alone, although it is refused with a preview.
    QTest::newRow("alone, with a backup")
        << QStringList{"--compact", "--backup", "b.fbk"} << QString() << false << false;
    QTest::newRow("after a purge, the old file removed")
        << QStringList{"-y", "2024", "-k", "all", "--compact", "--remove-old"} << QString() << true << true;
    // Giving a year asks for a purge even beside --compact, so the kinds become required again.
    QTest::newRow("a year without a kind")
        << QStringList{"--compact", "-y", "2024"} << "--kind is required" << true << false;
    QTest::newRow("a preview") << QStringList{"-y", "2024", "-k", "all", "-n", "--compact"}
                               << "--compact goes with a purge or alone" << true << false;
    // --compact alone deletes no rows, so there is nothing for an archive to take.
    QTest::newRow("an archive without a purge")
        << QStringList{"--compact", "--archive", "a.fdb"} << "--archive goes with a purge" << false << false;
    QTest::newRow("the old file removed without compacting")
        << QStringList{"-y", "2024", "-k", "all", "--remove-old"} << "--remove-old goes with --compact" << true << true;
}

// --compact needs no year nor kind: alone, it rebuilds what an earlier purge left. The rebuilt
// file has no old versions to collect.
void TestPurgeCommandLine::parsesCompaction()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(bool, purge);
    QFETCH(bool, removeOld);

    const CommandLine commandLine = cli::parseCommandLine(QStringList{"kirve-purge"} + arguments);
    if (!error.isEmpty()) {
        QVERIFY2(isUsageError(commandLine, error), qPrintable(commandLine.text));
        return;
    }
    QCOMPARE(commandLine.action, CommandLine::Action::Purge);
    const cli::PurgeRequest &request = commandLine.request;
    QVERIFY(request.compact);
    QCOMPARE(request.purge, purge);
    QCOMPARE(request.removeOld, removeOld);
    // No accepted row gives --no-collect, so it is --compact that turns the collection off.
    QVERIFY(!request.collect);
    // A request without a purge carries no kinds, and one with a purge has at least one.
    QCOMPARE(cli::kindKeywords(request.selection).isEmpty(), !purge);
}

void TestPurgeCommandLine::parsesRestore_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");  // a part of the usage error; empty when accepted
    QTest::addColumn<bool>("moved");

    QTest::newRow("alone") << QStringList{"--restore-year", "a.fdb"} << QString() << false;
    // A restore can still be previewed, reported as JSON and pointed at a database. -n is checked
    // as well, against the arguments.
    QTest::newRow("a preview, moved, in JSON, through a server")
        << QStringList{"--restore-year", "/k/a.fdb", "-n", "--database-moved", "--json", "-d", "h:/k/Q.FDB"}
        << QString() << true;
    // Each option that a restore rules out has its own row and its own message, so the user learns
    // which one to drop.
    QTest::newRow("with a year") << QStringList{"--restore-year", "a.fdb", "-y", "2024"}
                                 << "--restore-year goes without --year: the archive says the year" << false;
    QTest::newRow("with kinds") << QStringList{"--restore-year", "a.fdb", "-k", "all"}
                                << "--restore-year goes without --kind" << false;
    QTest::newRow("with an archive") << QStringList{"--restore-year", "a.fdb", "--archive", "b.fdb"}
                                     << "--restore-year goes without --archive" << false;
    QTest::newRow("with a backup") << QStringList{"--restore-year", "a.fdb", "--backup", "b.fbk"}
                                   << "--restore-year goes without --backup" << false;
    QTest::newRow("with a compaction") << QStringList{"--restore-year", "a.fdb", "--compact"}
                                       << "--restore-year goes without --compact" << false;
    QTest::newRow("an empty name") << QStringList{"--restore-year", " "} << "--restore-year needs the archive's"
                                   << false;
    QTest::newRow("twice") << QStringList{"--restore-year", "a.fdb", "--restore-year", "b.fdb"}
                           << "--restore-year is given more than once" << false;
    // The rule also works the other way round: --database-moved has no meaning without an archive
    // to restore.
    QTest::newRow("moved without a restore") << QStringList{"-y", "2024", "-k", "all", "--database-moved"}
                                             << "--database-moved goes with --restore-year" << false;
}

// --restore-year takes its year and kinds from the archive, and does nothing else in the run.
void TestPurgeCommandLine::parsesRestore()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(bool, moved);

    const CommandLine commandLine = cli::parseCommandLine(QStringList{"kirve-purge"} + arguments);
    if (!error.isEmpty()) {
        QVERIFY2(isUsageError(commandLine, error), qPrintable(commandLine.text));
        return;
    }
    QCOMPARE(commandLine.action, CommandLine::Action::Purge);
    const cli::PurgeRequest &request = commandLine.request;
    QVERIFY(request.restores());
    // Takes the second argument as the archive's name, so every accepted row has to begin with
    // --restore-year and the name.
    QCOMPARE(request.restoreArchive, arguments.at(1));
    QVERIFY(!request.purge && !request.compact);
    QCOMPARE(request.databaseMoved, moved);
    // Looks for the short form only; a row that used --dry-run would be expected, wrongly, not to
    // be a preview.
    QCOMPARE(request.dryRun, arguments.contains("-n"));
}

void TestPurgeCommandLine::helpAndVersion()
{
    const Run version = runProgram({"--version"});
    QCOMPARE(version.exitCode, 0);
    // KIRVE_VERSION is a string literal that the preprocessor joins to its neighbours, so the
    // whole output is compared, line end included.
    QCOMPARE(version.out, QStringLiteral("kirve-purge " KIRVE_VERSION "\n"));

    // The help's English words; in Vietnamese (as under test-windows' Vietnamese Windows, which
    // LANG does not change) speaksTheLocalesLanguage reads it.
    if (QLocale().language() == QLocale::Vietnamese)
        QSKIP("the help is in Vietnamese here");
    const Run help = runProgram({"--help"});
    QCOMPARE(help.exitCode, 0);
    for (const char *option : {"--year", "--kind", "--database", "--dry-run", "--json"})
        QVERIFY2(help.out.contains(QLatin1String(option)), option);
    // kirve-purge writes the backup itself, on this machine, whichever way it reaches the database.
    const QString backup = help.out.section("--backup <file>", 1).section("\n  -", 0, 0).simplified();
    // simplified() has turned line breaks and indentation into single spaces, so the phrase is
    // found wherever the help wraps it.
    QVERIFY2(backup.contains("written on this machine by kirve-purge (a server sends the backup here)"),
             qPrintable(backup));
    QVERIFY2(!backup.contains("as the server"), qPrintable(backup));
    // Each kind with its caption in the window and every one of its tables.
    for (const purge::CategoryInfo &info : purge::categories()) {
        // A width of -9 pads the keyword on the right to nine characters: "budget" gets three
        // spaces, then the one before the caption.
        const QString entry = QStringLiteral("%1 %2").arg(QLatin1String(info.keyword), -9).arg(info.caption);
        QVERIFY2(help.out.contains(entry), qPrintable(entry));
        // The tables run from the caption to the next line indented by exactly two spaces.
        // Continuation lines are indented further and do not end the list.
        const QString tables = help.out.section(entry, 1).section(QRegularExpression("\n  \\S"), 0, 0);
        // Splitting at commas and white space undoes the wrapping. The comparison then demands the
        // same tables in the same order, with nothing else in between.
        QCOMPARE(tables.split(QRegularExpression("[,\\s]+"), Qt::SkipEmptyParts), purge::tablesOf(info.category));
    }
    // Each exit status at the start of a line, with its meaning's words after it.
    const QString statuses = help.out.section(QStringLiteral("\nExit status:\n"), 1);
    for (const cli::ExitStatusMeaning &each : cli::exitStatusMeanings) {
        // With MultilineOption, ^ matches at the start of each line, so a number within a sentence
        // is not taken for a status. The entry ends where the next line begins with two spaces and
        // a digit.
        const QString entry = statuses
                                  .section(QRegularExpression(QStringLiteral("^  %1 +").arg(int(each.status)),
                                                              QRegularExpression::MultilineOption),
                                           1)
                                  .section(QRegularExpression("\n  \\d"), 0, 0);
        // The whole entry must equal the meaning, so words added to the help but not to
        // exitStatusMeanings fail here.
        QCOMPARE(entry.simplified(), QString::fromUtf8(each.meaning));
    }
    // Every option the help offers works: --help-all shows the same help.
    QVERIFY(help.out.contains("--help-all"));
    const Run helpAll = runProgram({"--help-all"});
    QCOMPARE(helpAll.exitCode, 0);
    // An option hidden from --help would appear in --help-all and make the two texts differ.
    QCOMPARE(helpAll.out, help.out);
    // The JSON keys it names are the report's.
    const QString json = help.out.section("--json", 1).section("\n  -", 0, 0).simplified();
    QVERIFY2(json.contains("outcome") && !json.contains("collection"), qPrintable(json));
}

void TestPurgeCommandLine::controlsAreShownEscaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Only the escape character itself is replaced, by the four characters \x1b. The rest of the
    // sequence is ordinary text and stays readable.
    QTest::newRow("colour codes") << "\x1b[31mđỏ\x1b[0m"
                                  << "\\x1b[31mđỏ\\x1b[0m";
    // Codes are written as two lower-case hexadecimal digits, so the bell is \x07 and the carriage
    // return \x0d.
    QTest::newRow("bell and carriage return") << "a\ab\rc"
                                              << "a\\x07b\\x0dc";
    // 0x9b is added as a QChar because that byte alone is not valid UTF-8 in a string literal. It
    // opens a control sequence by itself on terminals that honour 8-bit controls, hence the check
    // beyond ASCII.
    QTest::newRow("delete and an 8-bit control sequence") << QString("x\x7fy") + QChar(0x9b) + "2J"
                                                          << "x\\x7fy\\x9b2J";
    // Line ends and tabs are control characters too, but messages need them for their layout.
    QTest::newRow("line ends and tabs stay") << "Dòng 1\n\tDòng 2"
                                             << "Dòng 1\n\tDòng 2";
    QTest::newRow("Vietnamese stays") << "Bảng lương đã khóa sổ"
                                      << "Bảng lương đã khóa sổ";
}

void TestPurgeCommandLine::controlsAreShownEscaped()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(cli::shownOnTerminal(text), shown);
    // The prefix is the name of the running application, here the test's own, so the expected text
    // asks for it and does not spell out kirve-purge.
    QCOMPARE(cli::programMessage(text), QCoreApplication::applicationName() + ": " + shown + "\n");
}

void TestPurgeCommandLine::speaksTheLocalesLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out");  // parts of standard output
    QTest::addColumn<QString>("err");      // standard error

    // The expected parts come from different places in the help, from the usage line through a
    // kind's caption to an exit status, so an untranslated section would show.
    QTest::newRow("Vietnamese help") << "vi_VN.UTF-8" << QStringList{"--help"} << 0
                                     << QStringList{"Cách dùng: ",
                                                    "Tùy chọn:",
                                                    "Năm cần xóa: một số nguyên, kể cả 0 và năm âm. Bắt buộc.",
                                                    "do kirve-purge ghi trên máy này",
                                                    "Xóa chứng từ",
                                                    "Mã thoát:",
                                                    "Đã xong."}
                                     << QString();
    QTest::newRow("Vietnamese usage error") << "vi_VN.UTF-8" << QStringList{"-k", "all"} << 2 << QStringList()
                                            << "kirve-purge: cần có --year (xem --help)\n";
    // "vi" without a country or an encoding is enough to choose Vietnamese. The message for an
    // unknown option comes from Qt's parser and must be translated as well.
    QTest::newRow("Vietnamese, in Qt's parser's words")
        << "vi" << QStringList{"-y", "2024", "-k", "all", "--force"} << 2 << QStringList()
        << "kirve-purge: Không có tùy chọn 'force'. (xem --help)\n";
    // A language without a translation falls back to English, not to Vietnamese.
    QTest::newRow("English for another language") << "fr_FR.UTF-8" << QStringList{"-k", "all"} << 2 << QStringList()
                                                  << "kirve-purge: --year is required (see --help)\n";
    QTest::newRow("English help under the C locale")
        << "C.UTF-8" << QStringList{"--help"} << 0 << QStringList{"Usage: ", "The year to delete"} << QString();
}

// The help and the messages are in Vietnamese where the locale is, precomposed (NFC), and in
// English in any other; JSON keys never change.
void TestPurgeCommandLine::speaksTheLocalesLanguage()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QString, err);

    // Windows takes the language from the user's settings, not from LANG (scripts/test-windows
    // runs with Vietnamese ones).
    if (QSysInfo::productType() == QLatin1String("windows") && !lang.startsWith(QLatin1String("vi")))
        QSKIP("the language on Windows is the user's Windows language");

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These variables take precedence over LANG, so one inherited from the tester's session would
    // override the row's language.
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("LANG"), lang);
    process.setProcessEnvironment(environment);
    // As text: a line ends in CR LF on Windows, read as LF.
    process.start(QStringLiteral(KIRVE_PURGE_PROGRAM), arguments, QIODevice::ReadWrite | QIODevice::Text);
    QVERIFY(process.waitForFinished(30'000));
    QCOMPARE(process.exitCode(), exitCode);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    // Each part is looked for by itself, so the row does not fix the order of the parts or what
    // stands between them.
    for (const QString &part : out)  // as words, wherever the help breaks its lines
        QVERIFY2(output.simplified().contains(part), qPrintable(part + u'\n' + output));
    // Text with combining marks would change under normalisation and so differ from itself here.
    QCOMPARE(output, output.normalized(QString::NormalizationForm_C));
    // Standard error is compared whole, so an empty expectation means that nothing at all was
    // written there.
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), err);
}

// Creates a QCoreApplication without a GUI, which is enough for QProcess and gives
// applicationName() its value.
QTEST_GUILESS_MAIN(TestPurgeCommandLine)
#include "tst_purgecommandline.moc"
