#pragma once

#include <QString>

#include <vector>

namespace kirve::db {
class Query;
}  // namespace kirve::db

namespace kirve::purge {

// A table and a number of its rows: deleted, counted, or kept in an archive.
struct TableRows {
    QString table;
    qint64 rows = 0;
    friend bool operator==(const TableRows &, const TableRows &) = default;
};

using TableCounts = std::vector<TableRows>;

// The rows of all the tables.
qint64 totalRows(const TableCounts &tables);

// The current row of a reporting or counting block (purgeblock.h): its table and rows.
TableRows tableRowsOf(const db::Query &row);

}  // namespace kirve::purge
