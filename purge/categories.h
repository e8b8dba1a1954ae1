#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <span>

namespace kirve {

// The five kinds of data a user can purge, in the fixed order their statements run.
enum class Category { Balances, FundingBalances, Vouchers, BudgetEstimates, Payroll };

inline constexpr int categoryCount = 5;

struct CategoryInfo {
    Category category;
    const char *checkBoxName;  // object name of its check box in the window
    const char *keyword;       // its name on the command line
    QString caption;           // its check box caption
    std::span<const char *const> statements;  // verbatim, in block order
};

// All five, in block order.
const std::array<CategoryInfo, categoryCount> &categories();
const CategoryInfo &categoryInfo(Category category);

// The table a DELETE statement of the block names ("DELETE FROM CDTK WHERE ..." -> "CDTK").
QString tableOfStatement(const char *statement);

// The tables of one category, in block order.
QStringList tablesOf(Category category);

}  // namespace kirve
