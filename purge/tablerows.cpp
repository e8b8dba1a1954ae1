#include "purge/tablerows.h"

#include "db/query.h"

namespace kirve {
namespace {

// As the reporting and counting blocks return them (purgeblock.h).
enum Column { TableNameColumn, TableRowsColumn };

}  // namespace

TableRows tableRowsOf(const db::Query &row)
{
    return {row.value(TableNameColumn).toString(), row.value(TableRowsColumn).toLongLong()};
}

}  // namespace kirve
