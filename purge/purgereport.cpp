#include "purge/purgereport.h"

#include "db/firebird.h"

#include <QRegularExpression>

#include <numeric>

namespace kirve {
namespace {

enum Column { TableNameColumn, TableRowsColumn };

// Turns one DELETE of the window's block into the lines that take its place.
using StatementRewrite = QStringList (*)(const QString &statement, const QString &table);

QStringList reportTable(const QString &table)
{
    return {QStringLiteral("    %1='%2';").arg(QLatin1StringView(tableNameColumn), table),
            QStringLiteral("    suspend;")};
}

QStringList deleteAndReport(const QString &statement, const QString &table)
{
    // ROW_COUNT is taken first, while it still describes the DELETE.
    return QStringList{statement, QStringLiteral("    %1=ROW_COUNT;").arg(QLatin1StringView(tableRowsColumn))}
        + reportTable(table);
}

QStringList countAndReport(const QString &statement, const QString &table)
{
    static const QRegularExpression deleteKeyword(QStringLiteral("^delete\\b"),
                                                  QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression finalSemicolon(QStringLiteral(";\\s*$"));
    QString count = statement;
    count.replace(deleteKeyword, QStringLiteral("select count(*)"));
    count.replace(finalSemicolon, QStringLiteral(" into :%1;").arg(QLatin1StringView(tableRowsColumn)));
    return QStringList{count} + reportTable(table);
}

QString tableOfLine(const QString &line)
{
    return tableOfStatement(line.toLatin1().constData()).toUpper();
}

// The window's block with its result column swapped for the report's two, each DELETE
// rewritten, and its single closing row dropped: only the final "end" follows the statements.
std::optional<QStringList> rewrittenBlock(const PurgeSelection &selection, StatementRewrite rewrite)
{
    const std::optional<QStringList> windowBlock = buildPurgeBlock(selection);
    if (!windowBlock)
        return std::nullopt;
    const QString reportColumns = QStringLiteral("returns (%1 varchar(63), %2 bigint)")
                                      .arg(QLatin1StringView(tableNameColumn), QLatin1StringView(tableRowsColumn));
    QStringList lines;
    bool inStatements = false;
    for (const QString &line : *windowBlock) {
        const QString table = tableOfLine(line);
        if (!table.isEmpty()) {
            lines << rewrite(line, table);
            inStatements = true;
        } else if (!inStatements) {
            lines << (line.startsWith(QLatin1String("returns"), Qt::CaseInsensitive) ? reportColumns : line);
        }
    }
    lines << windowBlock->constLast();
    return lines;
}

}  // namespace

std::optional<QStringList> buildReportingPurgeBlock(const PurgeSelection &selection)
{
    return rewrittenBlock(selection, deleteAndReport);
}

std::optional<QStringList> buildCountingBlock(const PurgeSelection &selection)
{
    return rewrittenBlock(selection, countAndReport);
}

QStringList selectedTables(const PurgeSelection &selection)
{
    QStringList tables;
    for (const CategoryInfo &info : categories()) {
        if (!selection.isTicked(info.category))
            continue;
        for (const char *statement : info.statements)
            tables << tableOfStatement(statement).toUpper();
    }
    return tables;
}

qint64 PurgeReport::total() const
{
    return std::accumulate(tables.begin(), tables.end(), qint64{0},
                           [](qint64 sum, const TableRows &rows) { return sum + rows.rows; });
}

ReportingPurge::ReportingPurge(db::Connection &connection)
    : m_connection(connection)
{
}

PurgeReport ReportingPurge::run(const PurgeSelection &selection, Mode mode, const Observer &observer)
{
    PurgeReport report;
    const std::optional<QStringList> block =
        mode == Mode::Delete ? buildReportingPurgeBlock(selection) : buildCountingBlock(selection);
    if (!block)
        return report;
    const QStringList tables = selectedTables(selection);
    const auto announce = [&](qsizetype index) {
        if (observer.tableStarted && index < tables.size())
            observer.tableStarted(tables.at(index), static_cast<int>(index), static_cast<int>(tables.size()));
    };

    m_connection.close();
    m_connection.connect();
    db::Transaction transaction(m_connection);
    transaction.setReadOnly(mode == Mode::Count);
    db::Query query(m_connection, transaction);
    setAttached(true);
    try {
        if (!isCancelled()) {  // not already stopped while attaching
            query.setSql(*block);
            query.prepare();
            query.setParameter(QLatin1String(yearParameter), selection.year);
            announce(0);
            // A cancel that finds no statement running on the server is caught between rows.
            for (query.open(); !query.eof() && !isCancelled(); query.next()) {
                report.tables.push_back(
                    {query.value(TableNameColumn).toString(), query.value(TableRowsColumn).toLongLong()});
                if (observer.tableFinished)
                    observer.tableFinished(report.tables.back());
                announce(static_cast<qsizetype>(report.tables.size()));
            }
        }
        report.cancelled = !beginCommit();
        if (report.cancelled)
            transaction.rollback();
        else
            transaction.commit();
    } catch (const db::Error &) {
        setAttached(false);
        report.cancelled = isCancelled();
        try {
            transaction.rollback();
            m_connection.close();
        } catch (const db::Error &) {
            // The attachment is likely gone; the server then rolls the work back itself.
        }
        if (report.cancelled)
            return report;
        throw;
    }
    try {
        m_connection.close();
    } catch (const db::Error &) {
        // The work is committed (or, after a cancel, rolled back) and the report stands; the
        // attachment is let go when the connection goes.
    }
    return report;
}

void ReportingPurge::cancel()
{
    const std::lock_guard lock(m_mutex);
    m_cancelled = true;
    if (!m_attached)
        return;
    try {
        m_connection.cancelOperation();
    } catch (const db::Error &) {
        // The run then stops at its next row, or fails on its own and rolls back.
    }
}

bool ReportingPurge::isCancelled()
{
    const std::lock_guard lock(m_mutex);
    return m_cancelled;
}

bool ReportingPurge::beginCommit()
{
    const std::lock_guard lock(m_mutex);
    m_attached = false;
    return !m_cancelled;
}

void ReportingPurge::setAttached(bool attached)
{
    const std::lock_guard lock(m_mutex);
    m_attached = attached;
}

}  // namespace kirve
