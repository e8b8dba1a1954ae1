/*
 * Holds the fixed list of deletions for each kind of data and the look-ups over it. One array per
 * kind gives its statements in running order, and categories() ties each array to its keyword,
 * check box and caption. The block builders, the archive's record and the table lists all draw on
 * that one list, so a table added to an array here reaches each of them.
 */
#include "purge/categories.h"

namespace kirve::purge {
namespace {

// Each statement is sent exactly as written here; the block runs them in this order.
constexpr PurgeStatement balanceStatements[] = {
    {"CDTK", "DELETE", "FROM CDTK WHERE NAM=:PNAM"},
};

constexpr PurgeStatement fundingBalanceStatements[] = {
    {"DUKP", "DELETE", "FROM DUKP WHERE NAM=:PNAM"},
    {"DUTU", "DELETE", "FROM DUTU WHERE NAM=:PNAM"},
};

// The order within an array is the order of deletion: CTKT_D is emptied before CTKT_H. Where the
// row text has small letters, as in "cttt", Firebird folds the unquoted name to capitals and finds
// the same table.
constexpr PurgeStatement voucherStatements[] = {
    {"HISXUAT1", "DELETE", "FROM HISXUAT1 WHERE NAM=:PNAM"}, {"HISXUAT10", "DELETE", "FROM HISXUAT10 WHERE NAM=:PNAM"},
    {"HISXUAT2", "DELETE", "FROM HISXUAT2 WHERE NAM=:PNAM"}, {"HISXUAT20", "DELETE", "FROM HISXUAT20 WHERE NAM=:PNAM"},
    {"GIA", "DELETE", "FROM GIA WHERE NAM=:PNAM"},           {"GIAHT", "DELETE", "FROM GIAHT WHERE NAM=:PNAM"},
    {"CTTT", "DELETE", "FROM cttt WHERE NAM=:PNAM"},         {"CTKT_D", "DELETE", "FROM CTKT_D WHERE NAM=:PNAM"},
    {"CTKT_H", "DELETE", "FROM CTKT_H WHERE NAM=:PNAM"},
};

constexpr PurgeStatement budgetStatements[] = {
    {"DTKP3", "DELETE", "FROM DTKP3 WHERE NAM=:PNAM"},     {"DTKP1_D", "DELETE", "FROM DTKP1_D WHERE NAM=:PNAM"},
    {"DTKP1_H", "DELETE", "FROM DTKP1_H WHERE NAM=:PNAM"}, {"DTKP2_D", "DELETE", "FROM DTKP2_D WHERE NAM=:PNAM"},
    {"DTKP2_H", "DELETE", "FROM DTKP2_H WHERE NAM=:PNAM"}, {"CKC_D", "DELETE", "FROM CKC_D WHERE NAM=:PNAM"},
    {"CKC_H", "DELETE", "FROM CKC_H WHERE NAM=:PNAM"},
};

// The third text must begin with FROM and also read correctly after "select count(*)", since the
// counting block reuses it to count the same rows.
constexpr PurgeStatement payrollStatements[] = {
    {"NGUONLUONGMUC", "DELETE", "FROM nguonluongmuc WHERE NAM=:PNAM"},
    {"NGUONLUONG", "DELETE", "FROM nguonluong WHERE NAM=:PNAM"},
    {"PBLUONGCT", "DELETE", "FROM PBLUONGCT WHERE NAM=:PNAM"},
    {"DKLUONG", "DELETE", "FROM DKLUONG WHERE NAM=:PNAM"},
    {"KQLUONG", "DELETE", "FROM kqluong WHERE NAM=:PNAM"},
    {"KQTRUYLINH", "DELETE", "FROM kqtruylinh WHERE NAM=:PNAM"},
    {"KQTRUYLINHMLTT", "DELETE", "FROM kqtruylinhmltt WHERE NAM=:PNAM"},
    {"KQTL2", "DELETE", "FROM kqtl2 WHERE NAM=:PNAM"},
    {"KQTL3", "DELETE", "FROM kqtl3 WHERE NAM=:PNAM"},
    {"KQTL4", "DELETE", "FROM kqtl4 WHERE NAM=:PNAM"},
    {"DKRUTLUONGTONG", "delete", "from DKRUTLUONGTONG  WHERE NAM=:PNAM"},
    {"DKRUTLUONGCT", "delete", "from DKRUTLUONGCT  WHERE NAM=:PNAM"},
    {"PHUCAP", "DELETE", "FROM PHUCAP WHERE NAM=:PNAM"},
    {"TNKHAC", "DELETE", "FROM TNKHAC WHERE NAM=:PNAM"},
    {"GIAMTRU", "DELETE", "FROM GIAMTRU WHERE NAM=:PNAM"},
    {"PHUCAPTL", "DELETE", "FROM PHUCAPTL WHERE NAM=:PNAM"},
    {"BTLINH", "DELETE", "FROM btlinh WHERE NAM=:PNAM"},
    {"BTLINH3PC", "DELETE", "FROM BTLINH3PC WHERE NAM=:PNAM"},
    {"BTLINH3L", "DELETE", "FROM BTLINH3L WHERE NAM=:PNAM"},
    {"BTLINH2PC", "DELETE", "FROM BTLINH2PC WHERE NAM=:PNAM"},
    {"BTLINH2L", "DELETE", "FROM BTLINH2L WHERE NAM=:PNAM"},
    {"BLDTG", "DELETE", "FROM BLDTG WHERE NAM=:PNAM"},
    {"BLUONG", "DELETE", "FROM BLUONG WHERE NAM=:PNAM"},
};

}  // namespace

QString PurgeStatement::deletion() const
{
    // The first entry becomes "DELETE FROM CDTK WHERE NAM=:PNAM;". The semicolon ends a statement
    // inside the block, where :PNAM is the block's own variable.
    return QStringLiteral("%1 %2;").arg(QLatin1StringView(verb), QLatin1StringView(rows));
}

const std::array<CategoryInfo, categoryCount> &categories()
{
    // Entries must follow the order of the Category enum, because categoryInfo() finds them by
    // position. The keywords are also written into archives: after renaming one,
    // readArchiveRecord() would refuse archives that hold the old word, and a comma in one would
    // split it in two.
    static const std::array<CategoryInfo, categoryCount> all{{
        {Category::Balances, "chkDU", "balances", QStringLiteral("Xóa số dư"), balanceStatements},
        {Category::FundingBalances, "chkDUKP", "funding", QStringLiteral("Xóa số dư kinh phí"),
         fundingBalanceStatements},
        {Category::Vouchers, "chkCHUNGTU", "vouchers", QStringLiteral("Xóa chứng từ"), voucherStatements},
        {Category::BudgetEstimates, "chkDUTOAN", "budget", QStringLiteral("Xóa dự toán"), budgetStatements},
        {Category::Payroll, "chkLUONG", "payroll", QStringLiteral("Xóa số liệu lương"), payrollStatements},
    }};
    return all;
}

const CategoryInfo &categoryInfo(Category category)
{
    // Vouchers has the value 2 and so gets the third entry. The index is not checked, so the
    // argument must be one of the enum's named values.
    return categories()[static_cast<std::size_t>(category)];
}

QStringList tablesOf(Category category)
{
    QStringList tables;
    // One name per statement, in the same order: the reporting purge matches the block's rows to
    // these names by position when it announces the next table.
    for (const PurgeStatement &statement : categoryInfo(category).statements)
        tables << QLatin1String(statement.table);
    return tables;
}

}  // namespace kirve::purge
