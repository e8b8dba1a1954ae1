#include "purge/categories.h"

#include <QRegularExpression>

namespace kirve {
namespace {

// Each statement is sent exactly as written here; the block runs them in this order.
constexpr const char *balanceStatements[] = {
    "DELETE FROM CDTK WHERE NAM=:PNAM;",
};

constexpr const char *fundingBalanceStatements[] = {
    "DELETE FROM DUKP WHERE NAM=:PNAM;",
    "DELETE FROM DUTU WHERE NAM=:PNAM;",
};

constexpr const char *voucherStatements[] = {
    "DELETE FROM HISXUAT1 WHERE NAM=:PNAM;",
    "DELETE FROM HISXUAT10 WHERE NAM=:PNAM;",
    "DELETE FROM HISXUAT2 WHERE NAM=:PNAM;",
    "DELETE FROM HISXUAT20 WHERE NAM=:PNAM;",
    "DELETE FROM GIA WHERE NAM=:PNAM;",
    "DELETE FROM GIAHT WHERE NAM=:PNAM;",
    "DELETE FROM cttt WHERE NAM=:PNAM;",
    "DELETE FROM CTKT_D WHERE NAM=:PNAM;",
    "DELETE FROM CTKT_H WHERE NAM=:PNAM;",
};

constexpr const char *budgetStatements[] = {
    "DELETE FROM DTKP3 WHERE NAM=:PNAM;",
    "DELETE FROM DTKP1_D WHERE NAM=:PNAM;",
    "DELETE FROM DTKP1_H WHERE NAM=:PNAM;",
    "DELETE FROM DTKP2_D WHERE NAM=:PNAM;",
    "DELETE FROM DTKP2_H WHERE NAM=:PNAM;",
    "DELETE FROM CKC_D WHERE NAM=:PNAM;",
    "DELETE FROM CKC_H WHERE NAM=:PNAM;",
};

constexpr const char *payrollStatements[] = {
    "DELETE FROM nguonluongmuc WHERE NAM=:PNAM;",
    "DELETE FROM nguonluong WHERE NAM=:PNAM;",
    "DELETE FROM PBLUONGCT WHERE NAM=:PNAM;",
    "DELETE FROM DKLUONG WHERE NAM=:PNAM;",
    "DELETE FROM kqluong WHERE NAM=:PNAM;",
    "DELETE FROM kqtruylinh WHERE NAM=:PNAM;",
    "DELETE FROM kqtruylinhmltt WHERE NAM=:PNAM;",
    "DELETE FROM kqtl2 WHERE NAM=:PNAM;",
    "DELETE FROM kqtl3 WHERE NAM=:PNAM;",
    "DELETE FROM kqtl4 WHERE NAM=:PNAM;",
    "delete from DKRUTLUONGTONG  WHERE NAM=:PNAM;",
    "delete from DKRUTLUONGCT  WHERE NAM=:PNAM;",
    "DELETE FROM PHUCAP WHERE NAM=:PNAM;",
    "DELETE FROM TNKHAC WHERE NAM=:PNAM;",
    "DELETE FROM GIAMTRU WHERE NAM=:PNAM;",
    "DELETE FROM PHUCAPTL WHERE NAM=:PNAM;",
    "DELETE FROM btlinh WHERE NAM=:PNAM;",
    "DELETE FROM BTLINH3PC WHERE NAM=:PNAM;",
    "DELETE FROM BTLINH3L WHERE NAM=:PNAM;",
    "DELETE FROM BTLINH2PC WHERE NAM=:PNAM;",
    "DELETE FROM BTLINH2L WHERE NAM=:PNAM;",
    "DELETE FROM BLDTG WHERE NAM=:PNAM;",
    "DELETE FROM BLUONG WHERE NAM=:PNAM;",
};

}  // namespace

const std::array<CategoryInfo, categoryCount> &categories()
{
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
    return categories()[static_cast<std::size_t>(category)];
}

QString tableOfStatement(const char *statement)
{
    static const QRegularExpression fromTable(QStringLiteral("^delete\\s+from\\s+(\\S+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    return fromTable.match(QLatin1StringView(statement)).captured(1);
}

QStringList tablesOf(Category category)
{
    QStringList tables;
    for (const char *statement : categoryInfo(category).statements)
        tables << tableOfStatement(statement);
    return tables;
}

}  // namespace kirve
