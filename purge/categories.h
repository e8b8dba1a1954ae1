#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <span>

namespace kirve::purge {

// The five kinds of data a user can purge, in the fixed order their statements run.
enum class Category { Balances, FundingBalances, Vouchers, BudgetEstimates, Payroll };

inline constexpr int categoryCount = 5;

// One DELETE of the purge block, sent as "<verb> <rows>;" exactly as written in the table.
struct PurgeStatement {
    const char *table;  // the table it deletes from, named as the database stores it
    const char *verb;   // "DELETE", or "delete" where it has always been written so
    const char *rows;   // which rows: "FROM <table> WHERE NAM=:PNAM", spacing as written

    QString deletion() const;  // the statement as sent
};

struct CategoryInfo {
    Category category;
    const char *checkBoxName;                    // object name of its check box in the window
    const char *keyword;                         // its name on the command line
    QString caption;                             // its check box caption
    std::span<const PurgeStatement> statements;  // in block order
};

// All five, in block order.
const std::array<CategoryInfo, categoryCount> &categories();
const CategoryInfo &categoryInfo(Category category);

// The tables of one category, in block order, named as the database stores them.
QStringList tablesOf(Category category);

}  // namespace kirve::purge
