#include "purge/yearrestore.h"

#include "db/connection.h"
#include "db/error.h"
#include "purge/archive.h"
#include "purge/purgeblock.h"
#include "text/kirvepurgetext.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace kirve::purge {
namespace {

// The block's inputs that name the archive to the server, and how it logs in there: the same
// user as the database's.
constexpr auto archiveParameter = "ARCHIVE";
constexpr auto archiveUserParameter = "ARCHIVE_USER";
constexpr auto archivePasswordParameter = "ARCHIVE_PASSWORD";

// A table's columns that hold data (no computed one), in their order.
using Columns = QHash<QString, QStringList>;

const QStringList storedColumns{
    QStringLiteral("select trim(rf.rdb$field_name) from rdb$relation_fields rf"),
    QStringLiteral("join rdb$fields f on f.rdb$field_name = rf.rdb$field_source"),
    QStringLiteral("where rf.rdb$relation_name = :TABLE_NAME and f.rdb$computed_blr is null"),
    QStringLiteral("order by rf.rdb$field_position"),
};

Columns readColumns(db::Transaction &transaction, const QStringList &tables)
{
    db::Query query(transaction.connection(), transaction);
    query.setSql(storedColumns);
    Columns columns;
    for (const QString &table : tables) {
        query.setParameter(QStringLiteral("TABLE_NAME"), table);
        for (query.open(); !query.eof(); query.next())
            columns[table] << query.value(0).toString();
    }
    return columns;
}

// A name read from a database's own description, as SQL text: bare when it is a plain
// upper-case name, as the purge's statements write theirs, else quoted.
QString sqlName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Z][A-Z0-9_$]*$"));
    return plain.match(name).hasMatch() ? name : db::quotedName(name);
}

QString countsText(const TableCounts &counts)
{
    QStringList parts;
    for (const TableRows &rows : counts)
        parts << QStringLiteral("%1 (%2)").arg(rows.table).arg(rows.rows);
    return parts.join(QStringLiteral(", "));
}

// One table's rows of the year, read from the archive by the server and inserted as they come,
// every column as it was; one row back: the table and the rows inserted.
QStringList insertionBlock(const QString &table, const QStringList &columns, qint32 year)
{
    QStringList declarations;
    QStringList names;
    QStringList variables;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QString variable = QStringLiteral("C%1").arg(i + 1);
        declarations << QStringLiteral("    declare %1 type of column %2.%3;")
                            .arg(variable, sqlName(table), sqlName(columns[i]));
        names << sqlName(columns[i]);
        variables << u':' + variable;
    }
    QString reading = QStringLiteral("select %1 from %2 where NAM = %3")
                          .arg(names.join(QStringLiteral(", ")), sqlName(table))
                          .arg(year);
    reading.replace(u'\'', QStringLiteral("''"));
    return QStringList{QStringLiteral("execute block (%1 varchar(4000) character set UTF8 = :%1,")
                           .arg(QLatin1StringView(archiveParameter)),
                       QStringLiteral("    %1 varchar(63) character set UTF8 = :%1,")
                           .arg(QLatin1StringView(archiveUserParameter)),
                       QStringLiteral("    %1 varchar(255) character set UTF8 = :%1)")
                           .arg(QLatin1StringView(archivePasswordParameter)),
                       QStringLiteral("returns (%1 varchar(63), %2 type of RDB$COUNTER)")
                           .arg(QLatin1StringView(tableNameColumn), QLatin1StringView(tableRowsColumn)),
                       QStringLiteral("as")}
           + declarations
           + QStringList{
               QStringLiteral("begin"),
               QStringLiteral("    %1 = '%2';").arg(QLatin1StringView(tableNameColumn), table),
               QStringLiteral("    %1 = 0;").arg(QLatin1StringView(tableRowsColumn)),
               QStringLiteral("    for execute statement '%1'").arg(reading),
               QStringLiteral("        on external :%1 as user :%2 password :%3")
                   .arg(QLatin1StringView(archiveParameter), QLatin1StringView(archiveUserParameter),
                        QLatin1StringView(archivePasswordParameter)),
               QStringLiteral("        into %1").arg(variables.join(QStringLiteral(", "))),
               QStringLiteral("    do begin"),
               QStringLiteral("        insert into %1 (%2) values (%3);")
                   .arg(sqlName(table), names.join(QStringLiteral(", ")), variables.join(QStringLiteral(", "))),
               QStringLiteral("        %1 = %1 + 1;").arg(QLatin1StringView(tableRowsColumn)),
               QStringLiteral("    end"),
               QStringLiteral("    suspend;"),
               QStringLiteral("end"),
           };
}

// Rows of the year in the database already: putting the archive's back would double them, or
// collide with them.
void refuseUnlessNoneThere(TableCounts &there, const QString &archive, qint32 year)
{
    std::erase_if(there, [](const TableRows &rows) { return rows.rows == 0; });
    if (!there.empty()) {
        throw db::Error(KirvePurge::tr("The database holds rows of %1 already: %2; the year in %3 goes back only "
                                       "where none of it is")
                            .arg(year)
                            .arg(countsText(there), archive));
    }
}

// In the run's transaction, after the inserts: each table holds as many rows of the year as the
// archive, or the run is rolled back.
void refuseUnlessAllBack(const TableCounts &now, const TableCounts &archived, const QString &archive)
{
    for (const TableRows &rows : archived) {
        const auto back = std::ranges::find(now, rows.table, &TableRows::table);
        const qint64 backRows = back == now.end() ? -1 : back->rows;
        if (backRows != rows.rows) {
            throw db::Error(KirvePurge::tr("After the inserts %1 holds %2 rows of the year, and the archive %3 "
                                           "holds %4: nothing is put back")
                                .arg(rows.table)
                                .arg(backRows)
                                .arg(archive)
                                .arg(rows.rows));
        }
    }
}

}  // namespace

struct YearRestore::Archive {
    db::ConnectionSettings settings;
    ArchiveRecord record;
    TableCounts rows;  // of its year, in the order they go back
    Columns columns;
};

YearRestore::YearRestore(db::Connection &connection)
    : m_transaction(connection),
      m_query(connection, m_transaction),
      m_run(connection, m_query)
{}

void YearRestore::run(const QString &file, Mode mode, Origin origin, RestoreReport &report, const Observer &observer)
{
    m_statementStarted = false;
    m_failedBeforeRun = false;
    report.archive = file;
    const Archive archive = [&] {
        try {
            return readArchive(file, report);
        } catch (...) {
            m_failedBeforeRun = true;
            throw;
        }
    }();
    const PurgeSelection &selection = archive.record.selection;
    const auto announce = [&](std::size_t index) {
        if (observer.tableStarted && index < archive.rows.size()) {
            observer.tableStarted(archive.rows[index].table, static_cast<int>(index),
                                  static_cast<int>(archive.rows.size()));
        }
    };
    if (mode == Mode::Count)
        report.tables = archive.rows;

    // First the year's rows that the database holds already, counted in the run's transaction:
    // there must be none. Then the inserts, each table's rows reported as it is done.
    TableCounts there;
    bool inserting = false;
    std::vector<PurgeRun::Statement> statements{
        {*buildCountingBlock(selection),
         [&](db::Query &query) { query.setParameter(QLatin1String(yearParameter), selection.year); },
         [&] {
             refuseUnlessNoneThere(there, report.archive, selection.year);
             inserting = true;
             m_statementStarted = mode == Mode::Insert;
             if (mode == Mode::Insert)
                 announce(0);
         }}};
    if (mode == Mode::Insert)
        std::ranges::move(insertions(archive), std::back_inserter(statements));

    PurgeRun::Observer hooks;
    hooks.executing = [&] { check(archive, origin, observer, report); };
    hooks.row = [&](const db::Query &row) {
        (inserting ? report.tables : there).push_back(tableRowsOf(row));
        if (inserting)
            announce(report.tables.size());
        return true;
    };
    if (mode == Mode::Insert) {
        hooks.committing = [&] {
            refuseUnlessAllBack(YearArchive::countYear(m_transaction, selection), archive.rows, report.archive);
        };
    }
    // A preview reads only, with no database trigger run; the inserts run them, as the purge does.
    db::ConnectionSettings settings = m_transaction.connection().settings();
    settings.databaseTriggers = mode == Mode::Insert;
    m_transaction.connection().setSettings(settings);
    m_transaction.setReadOnly(mode == Mode::Count);
    m_run.run(statements, hooks);
}

std::vector<PurgeRun::Statement> YearRestore::insertions(const Archive &archive) const
{
    const db::ConnectionSettings &database = m_transaction.connection().settings();
    // Embedded, the file on this machine; through a server, the path that server opens.
    const QString reachedAs = archive.settings.database;
    std::vector<PurgeRun::Statement> statements;
    for (const TableRows &rows : archive.rows) {
        const auto bind = [reachedAs, &database](db::Query &query) {
            query.setParameter(QLatin1String(archiveParameter), reachedAs);
            query.setParameter(QLatin1String(archiveUserParameter), database.userName);
            query.setParameter(QLatin1String(archivePasswordParameter), database.password);
        };
        statements.push_back(
            {insertionBlock(rows.table, archive.columns.value(rows.table), archive.record.selection.year), bind});
    }
    return statements;
}

// Before anything is written, in the run's transaction: the database is the one the archive was
// made from, and its tables have the archive's columns; then what the inserts set off is named.
void YearRestore::check(const Archive &archive, Origin origin, const Observer &observer, RestoreReport &report)
{
    if (origin == Origin::SameFile) {
        const QString here = databaseFile(m_transaction);
        if (here != archive.record.sourceDatabase) {
            throw db::Error(KirvePurge::tr("%1 was made from the database %2, and this one is %3: a year goes back "
                                           "only into the database it was taken from; if that database has moved "
                                           "here since, give --database-moved")
                                .arg(report.archive, archive.record.sourceDatabase, here));
        }
    }
    QStringList tables;
    for (const TableRows &rows : archive.rows)
        tables << rows.table;
    const Columns here = readColumns(m_transaction, tables);
    for (const QString &table : tables) {
        QStringList inDatabase = here.value(table);
        QStringList inArchive = archive.columns.value(table);
        inDatabase.sort();
        inArchive.sort();
        if (inDatabase != inArchive) {
            throw db::Error(KirvePurge::tr("The columns of %1 are not the same in the database (%2) and in the "
                                           "archive %3 (%4): its rows cannot go back as they were")
                                .arg(table, inDatabase.join(QStringLiteral(", ")), report.archive,
                                     inArchive.join(QStringLiteral(", "))));
        }
    }
    report.sideEffects = findInsertSideEffects(m_transaction, tables);
    if (observer.sideEffectsFound)
        observer.sideEffectsFound(report.sideEffects);
}

YearRestore::Archive YearRestore::readArchive(const QString &file, RestoreReport &report) const
{
    Archive archive;
    archive.settings = m_transaction.connection().settings();
    archive.settings.database = archive.settings.server.isEmpty() ? QDir::current().absoluteFilePath(file) : file;
    archive.settings.databaseTriggers = false;  // only read
    db::Connection connection(archive.settings);
    connection.connect();
    db::Transaction transaction(connection);
    transaction.setReadOnly(true);
    archive.record = readArchiveRecord(transaction, file);
    report.record = archive.record;
    archive.rows = YearArchive::countYear(transaction, archive.record.selection);
    std::reverse(archive.rows.begin(), archive.rows.end());
    archive.columns = readColumns(transaction, selectedTables(archive.record.selection));
    transaction.rollback();  // it only read: the run's commit is the one commit
    connection.close();
    return archive;
}

}  // namespace kirve::purge
