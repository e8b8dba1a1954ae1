// kirve-bench-purge: deletes one year of every kind exactly as the window's Accept does, or
// prints the same deletions as isql-fb scripts, for bench/run.
#include "cli/exitstatus.h"
#include "db/clientlibrary.h"
#include "db/connection.h"
#include "db/query.h"
#include "db/transaction.h"
#include "location/connectionsetup.h"
#include "os/programfolder.h"
#include "purge/purgeblock.h"
#include "purge/purgerun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <map>

using namespace kirve;
using namespace kirve::cli;

namespace {

void write(std::FILE *stream, const QString &text)
{
    std::fputs(text.toUtf8().constData(), stream);
}

// The block's tables deleted from one statement at a time, the year written into each, as a
// generic SQL tool would send them.
QStringList statementsWithYear(const purge::PurgeSelection &selection)
{
    QStringList statements;
    for (const QString &table : purge::selectedTables(selection))
        statements << QStringLiteral("DELETE FROM %1 WHERE NAM=%2;").arg(table).arg(selection.year);
    return statements;
}

// What a person making a year's archive by hand sends to its copy: every other year's rows
// deleted from each table, one statement at a time.
QStringList otherYearsDeleted(const purge::PurgeSelection &selection)
{
    QStringList statements;
    for (const QString &table : purge::selectedTables(selection))
        statements << QStringLiteral("DELETE FROM %1 WHERE NAM IS DISTINCT FROM %2;").arg(table).arg(selection.year);
    return statements;
}

// The way by hand of putting a year back, the engine alone: its rows are copied beside each table
// first, into a table of the same columns named with copySuffix after it (bench/run makes them with
// scripts/make-sample-db --print-copies), in the block's order...
constexpr QLatin1StringView copySuffix("_COPY");

QStringList yearCopied(const purge::PurgeSelection &selection)
{
    QStringList statements;
    for (const QString &table : purge::selectedTables(selection))
        statements << QStringLiteral("INSERT INTO %1%2 SELECT * FROM %1 WHERE NAM=%3;")
                          .arg(table, copySuffix)
                          .arg(selection.year);
    return statements;
}

// ...then, once the year is purged, put back from there with one INSERT ... SELECT a table, in the
// reverse of the block's order: a voucher's header before its lines.
QStringList yearPutBack(const purge::PurgeSelection &selection)
{
    QStringList statements;
    const QStringList tables = purge::selectedTables(selection);
    for (auto table = tables.crbegin(); table != tables.crend(); ++table)
        statements << QStringLiteral("INSERT INTO %1 SELECT * FROM %1%2;").arg(*table, copySuffix);
    return statements;
}

// A full read of each table of the block, as the next reader of them would make.
QStringList readsOfTables(const purge::PurgeSelection &selection)
{
    QStringList reads;
    for (const QString &table : purge::selectedTables(selection))
        reads << QStringLiteral("select count(*) from %1;").arg(table);
    return reads;
}

// What Accept does after reading the window: the block for the selection, run on a connection
// configured from the server file or the DATA folder of the current folder.
int purgeAsTheWindowDoes(const purge::PurgeSelection &selection)
{
    try {
        const location::ServerInfo info = location::readServerInfo(QDir::currentPath());
        if (!info.complete) {
            write(stderr,
                  QStringLiteral("kirve-bench-purge: %1 is incomplete\n").arg(QLatin1String(location::serverFileName)));
            return UsageFailed;
        }
        db::Connection connection(location::startUpSettings(info.settings, os::programFolder()));
        db::Transaction transaction(connection);
        db::Query query(connection, transaction);
        purge::PurgeRun(connection, query).run(*purge::buildPurgeBlock(selection), selection.year);
    } catch (const db::Error &error) {
        write(stderr, QStringLiteral("kirve-bench-purge: %1\n").arg(error.message()));
        return DatabaseFailed;
    }
    return Done;
}

}  // namespace

int main(int argc, char *argv[])
{
    db::ClientLibraries clientLibraries;  // before any other thread starts: it sets the environment
    QCoreApplication application(argc, argv);
    clientLibraries.prepareLocale();  // Qt has set the locale from the environment
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Deletes the year's rows of every kind as the window's Accept does, from the database the\n"
                       "window would open in the current folder; or prints the same deletions as SQL for isql-fb."));
    parser.addHelpOption();
    const QCommandLineOption yearOption(QStringLiteral("year"), QStringLiteral("The year to delete."),
                                        QStringLiteral("year"));
    const QCommandLineOption printOption(
        QStringLiteral("print"),
        QStringLiteral("Print instead of deleting: \"block\", the purge block with the year declared inside "
                       "it; \"statements\", one DELETE a table with the year written in; \"reads\", a full "
                       "read of each table; \"other-years\", every other year's rows deleted from each table; "
                       "\"copies\", the year's rows copied into TABLE_COPY; \"put-back\", each table's rows put "
                       "back from TABLE_COPY, last table first."),
        QStringLiteral("what"));
    parser.addOptions({yearOption, printOption});
    parser.process(application);

    bool isNumber = false;
    const qint32 year = parser.value(yearOption).toInt(&isNumber);
    const QString print = parser.value(printOption);
    const purge::PurgeSelection selection = purge::PurgeSelection::everyKind(year);
    const std::map<QString, QStringList> printable{
        {QStringLiteral("block"), *purge::buildPurgeBlockWithYear(selection)},
        {QStringLiteral("statements"), statementsWithYear(selection)},
        {QStringLiteral("reads"), readsOfTables(selection)},
        {QStringLiteral("other-years"), otherYearsDeleted(selection)},
        {QStringLiteral("copies"), yearCopied(selection)},
        {QStringLiteral("put-back"), yearPutBack(selection)},
    };
    if (!isNumber || !parser.positionalArguments().isEmpty() || !(print.isEmpty() || printable.contains(print))) {
        write(
            stderr,
            QStringLiteral(
                "usage: kirve-bench-purge --year YEAR [--print block|statements|reads|other-years|copies|put-back]\n"));
        return UsageFailed;
    }
    if (print.isEmpty())
        return purgeAsTheWindowDoes(selection);
    write(stdout, printable.at(print).join(u'\n') + u'\n');
    return Done;
}
