#include "purge/tablerows.h"

#include "db/query.h"

#include <numeric>

namespace kirve::purge {
namespace {

// As the reporting and counting blocks return them (purgeblock.h).
enum Column { TableNameColumn, TableRowsColumn };

}  // namespace

qint64 totalRows(const TableCounts &tables)
{
    return std::accumulate(tables.begin(), tables.end(), qint64{0},
                           [](qint64 sum, const TableRows &rows) { return sum + rows.rows; });
}

TableRows tableRowsOf(const db::Query &row)
{
    return {row.value(TableNameColumn).toString(), row.value(TableRowsColumn).toLongLong()};
}

}  // namespace kirve::purge
