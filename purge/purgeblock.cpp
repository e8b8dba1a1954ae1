#include "purge/purgeblock.h"

#include <functional>

namespace kirve::purge {
namespace {

// The block's input variable, which takes the year: its name (also the parameter's) and domain.
constexpr auto yearInputName = "pnam";
constexpr auto yearInputDomain = "dm_nam";

// What sets one kind of block apart; the kinds' statements fill the rest.
struct BlockShape {
    QString opening;                                              // "execute block", with its input when it has one
    QString returns;                                              // its output columns; empty: none
    QStringList declarations;                                     // between "as" and "begin"
    std::function<QStringList(const PurgeStatement &)> linesFor;  // what each statement becomes
    QStringList closing;                                          // after the last statement
};

std::optional<QStringList> buildBlock(const PurgeSelection &selection, const BlockShape &shape)
{
    QStringList body;
    for (const CategoryInfo &info : categories()) {
        if (!selection.isTicked(info.category))
            continue;
        for (const PurgeStatement &statement : info.statements)
            body << shape.linesFor(statement);
    }
    if (body.isEmpty())
        return std::nullopt;
    QStringList header{shape.opening};
    if (!shape.returns.isEmpty())
        header << shape.returns;
    return header + QStringList{QStringLiteral("as")} + shape.declarations + QStringList{QStringLiteral("begin")} + body
           + shape.closing;
}

QString openingWithYearParameter()
{
    return QStringLiteral("execute block (%1 %2 = :%1)")
        .arg(QLatin1StringView(yearInputName), QLatin1StringView(yearInputDomain));
}

BlockShape windowShape()
{
    return {openingWithYearParameter(),
            QStringLiteral("returns (RCOUNT DM_BAC)"),
            {},
            [](const PurgeStatement &statement) { return QStringList{statement.deletion()}; },
            {QStringLiteral("    RCOUNT=1;"), QStringLiteral("    suspend;"), QStringLiteral("end")}};
}

// One row per table: its name beside the rows counted into TABLE_ROWS. The count is a 64-bit
// integer taken from Firebird's own domain for counters, since a database of SQL dialect 1
// refuses the type's name (BIGINT) and accepts the domain.
BlockShape reportShape(std::function<QStringList(const PurgeStatement &)> rowsCounted)
{
    const auto linesFor = [rowsCounted = std::move(rowsCounted)](const PurgeStatement &statement) {
        return rowsCounted(statement)
               + QStringList{QStringLiteral("    %1='%2';")
                                 .arg(QLatin1StringView(tableNameColumn), QLatin1StringView(statement.table)),
                             QStringLiteral("    suspend;")};
    };
    return {openingWithYearParameter(),
            QStringLiteral("returns (%1 varchar(63), %2 type of RDB$COUNTER)")
                .arg(QLatin1StringView(tableNameColumn), QLatin1StringView(tableRowsColumn)),
            {},
            linesFor,
            {QStringLiteral("end")}};
}

}  // namespace

std::optional<QStringList> buildPurgeBlock(const PurgeSelection &selection)
{
    return buildBlock(selection, windowShape());
}

std::optional<QStringList> buildReportingPurgeBlock(const PurgeSelection &selection)
{
    return buildBlock(selection, reportShape([](const PurgeStatement &statement) {
                          // ROW_COUNT is taken first, while it still describes the DELETE.
                          return QStringList{
                              statement.deletion(),
                              QStringLiteral("    %1=ROW_COUNT;").arg(QLatin1StringView(tableRowsColumn))};
                      }));
}

std::optional<QStringList> buildCountingBlock(const PurgeSelection &selection)
{
    return buildBlock(selection, reportShape([](const PurgeStatement &statement) {
                          return QStringList{
                              QStringLiteral("select count(*) %1 into :%2;")
                                  .arg(QLatin1StringView(statement.rows), QLatin1StringView(tableRowsColumn))};
                      }));
}

std::optional<QStringList> buildPurgeBlockWithYear(const PurgeSelection &selection)
{
    BlockShape shape = windowShape();
    shape.opening = QStringLiteral("execute block");
    shape.declarations = {QStringLiteral("    declare %1 %2 = %3;")
                              .arg(QLatin1StringView(yearInputName), QLatin1StringView(yearInputDomain))
                              .arg(selection.year)};
    return buildBlock(selection, shape);
}

QStringList selectedTables(const PurgeSelection &selection)
{
    QStringList tables;
    for (const CategoryInfo &info : categories()) {
        if (selection.isTicked(info.category))
            tables << tablesOf(info.category);
    }
    return tables;
}

QString joinSqlLines(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

}  // namespace kirve::purge
