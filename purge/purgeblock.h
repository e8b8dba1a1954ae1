#pragma once

#include "purge/categories.h"

#include <QStringList>

#include <array>
#include <optional>

namespace kirve::purge {

// What the user chose: the ticked kinds (indexed by Category) and the year.
struct PurgeSelection {
    std::array<bool, categoryCount> ticked{};
    qint32 year = 0;

    bool isTicked(Category category) const { return ticked[static_cast<std::size_t>(category)]; }
    void setTicked(Category category, bool on = true) { ticked[static_cast<std::size_t>(category)] = on; }

    // Every kind ticked, for `year`.
    static PurgeSelection everyKind(qint32 year)
    {
        PurgeSelection selection;
        selection.ticked.fill(true);
        selection.year = year;
        return selection;
    }
};

// Name of the blocks' one client-side parameter: the year.
inline constexpr auto yearParameter = "PNAM";

// The two output columns of the reporting and counting blocks.
inline constexpr auto tableNameColumn = "TABLE_NAME";
inline constexpr auto tableRowsColumn = "TABLE_ROWS";

// Every block below is one EXECUTE BLOCK over the statements of the ticked kinds, in block
// order, one line per element; nullopt when nothing is ticked. The year is not part of the
// text: it is bound to PNAM when the block runs.

// The window's block: the deletions, then one row (RCOUNT = 1).
std::optional<QStringList> buildPurgeBlock(const PurgeSelection &selection);

// The same deletions in the same order, each followed by a row with the table's name and the
// rows its DELETE removed (TABLE_NAME, TABLE_ROWS).
std::optional<QStringList> buildReportingPurgeBlock(const PurgeSelection &selection);

// The same rows counted instead of deleted, a row per table, so that a preview counts exactly
// the rows the purge would remove.
std::optional<QStringList> buildCountingBlock(const PurgeSelection &selection);

// The window's block for a tool that cannot bind a parameter (isql): the year declared inside
// it, a variable of the same name and domain; every other line as in the window's.
std::optional<QStringList> buildPurgeBlockWithYear(const PurgeSelection &selection);

// The tables of the ticked kinds in block order, named as the database stores them.
QStringList selectedTables(const PurgeSelection &selection);

// SQL text is kept as lines and sent joined by CR LF.
QString joinSqlLines(const QStringList &lines);

}  // namespace kirve::purge
