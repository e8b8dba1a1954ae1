#include "purge/purgeblock.h"
#include "testsupport.h"

#include <QRegularExpression>
#include <QTest>

using namespace kirve;
using test::selectionOf;

class TestPurgeBlock : public QObject {
    Q_OBJECT

private slots:
    void blockForSelection_data();
    void blockForSelection();
    void categoriesAreFixed();
    void reportingAndCountingBlocks();
};

namespace {

const QStringList header{"execute block (pnam dm_nam = :pnam)", "returns (RCOUNT DM_BAC)", "as", "begin"};
const QStringList footer{"    RCOUNT=1;", "    suspend;", "end"};

}  // namespace

void TestPurgeBlock::blockForSelection_data()
{
    QTest::addColumn<PurgeSelection>("selection");
    QTest::addColumn<QStringList>("statements");  // expected body; empty means no block

    QTest::newRow("nothing") << PurgeSelection{} << QStringList{};
    QTest::newRow("balances only") << selectionOf({Category::Balances})
                                   << QStringList{"DELETE FROM CDTK WHERE NAM=:PNAM;"};
    QTest::newRow("funding balances only")
        << selectionOf({Category::FundingBalances})
        << QStringList{"DELETE FROM DUKP WHERE NAM=:PNAM;", "DELETE FROM DUTU WHERE NAM=:PNAM;"};
    // Ticking order plays no part: balances always come before vouchers.
    QTest::newRow("vouchers with balances")
        << selectionOf({Category::Vouchers, Category::Balances})
        << QStringList{"DELETE FROM CDTK WHERE NAM=:PNAM;",      "DELETE FROM HISXUAT1 WHERE NAM=:PNAM;",
                       "DELETE FROM HISXUAT10 WHERE NAM=:PNAM;", "DELETE FROM HISXUAT2 WHERE NAM=:PNAM;",
                       "DELETE FROM HISXUAT20 WHERE NAM=:PNAM;", "DELETE FROM GIA WHERE NAM=:PNAM;",
                       "DELETE FROM GIAHT WHERE NAM=:PNAM;",     "DELETE FROM cttt WHERE NAM=:PNAM;",
                       "DELETE FROM CTKT_D WHERE NAM=:PNAM;",    "DELETE FROM CTKT_H WHERE NAM=:PNAM;"};
}

void TestPurgeBlock::blockForSelection()
{
    QFETCH(PurgeSelection, selection);
    QFETCH(QStringList, statements);

    const std::optional<QStringList> block = buildPurgeBlock(selection);
    if (statements.isEmpty()) {
        QVERIFY(!block.has_value());
        return;
    }
    QVERIFY(block.has_value());
    QCOMPARE(*block, header + statements + footer);
}

void TestPurgeBlock::categoriesAreFixed()
{
    // Only payroll: 23 statements on lines 5 to 27, then the closing lines.
    PurgeSelection payroll = selectionOf({Category::Payroll});
    const QStringList payrollBlock = buildPurgeBlock(payroll).value();
    QCOMPARE(payrollBlock.size(), 30);
    QCOMPARE(payrollBlock.at(4), "DELETE FROM nguonluongmuc WHERE NAM=:PNAM;");
    QCOMPARE(payrollBlock.at(14), "delete from DKRUTLUONGTONG  WHERE NAM=:PNAM;");
    QCOMPARE(payrollBlock.at(15), "delete from DKRUTLUONGCT  WHERE NAM=:PNAM;");
    QCOMPARE(payrollBlock.at(26), "DELETE FROM BLUONG WHERE NAM=:PNAM;");

    // All five: 42 statements, 49 lines, from CDTK to BLUONG, each table named once.
    PurgeSelection all;
    all.ticked.fill(true);
    all.year = 2024;  // the year never enters the text
    const QStringList allBlock = buildPurgeBlock(all).value();
    QCOMPARE(allBlock.size(), 49);
    QCOMPARE(allBlock.at(4), "DELETE FROM CDTK WHERE NAM=:PNAM;");
    QCOMPARE(allBlock.at(45), "DELETE FROM BLUONG WHERE NAM=:PNAM;");
    QCOMPARE(allBlock.mid(0, 4), header);
    QCOMPARE(allBlock.mid(46), footer);
    QStringList tables = selectedTables(all);
    tables.removeDuplicates();
    QCOMPARE(tables.size(), 42);

    // Each statement deletes the year's rows from the table named beside it, and from no other.
    const QRegularExpression deletion(QStringLiteral("^delete from (\\w+) +WHERE NAM=:PNAM;$"),
                                      QRegularExpression::CaseInsensitiveOption);
    for (const CategoryInfo &info : categories()) {
        for (const PurgeStatement &statement : info.statements) {
            const QRegularExpressionMatch match = deletion.match(statement.deletion());
            QVERIFY2(match.hasMatch(), qPrintable(statement.deletion()));
            QCOMPARE(match.captured(1).toUpper(), QLatin1String(statement.table));
        }
    }

    const QList<int> tableCounts{1, 2, 9, 7, 23};
    const QStringList captions{"Xóa số dư", "Xóa số dư kinh phí", "Xóa chứng từ", "Xóa dự toán", "Xóa số liệu lương"};
    for (int i = 0; i < categoryCount; ++i) {
        const CategoryInfo &info = categories()[i];
        QCOMPARE(int(info.statements.size()), tableCounts[i]);
        QCOMPARE(info.caption, captions[i]);
        QCOMPARE(info.caption, info.caption.normalized(QString::NormalizationForm_C));
    }

    QCOMPARE(joinSqlLines({"a", "b", "c"}), "a\r\nb\r\nc");
}

void TestPurgeBlock::reportingAndCountingBlocks()
{
    PurgeSelection selection;
    selection.setTicked(Category::FundingBalances);
    selection.setTicked(Category::Balances);
    selection.year = 2024;  // never part of the text

    const QStringList header{"execute block (pnam dm_nam = :pnam)",
                             "returns (TABLE_NAME varchar(63), TABLE_ROWS type of RDB$COUNTER)", "as", "begin"};
    const QStringList reporting = header
                                  + QStringList{
                                      "DELETE FROM CDTK WHERE NAM=:PNAM;",
                                      "    TABLE_ROWS=ROW_COUNT;",
                                      "    TABLE_NAME='CDTK';",
                                      "    suspend;",
                                      "DELETE FROM DUKP WHERE NAM=:PNAM;",
                                      "    TABLE_ROWS=ROW_COUNT;",
                                      "    TABLE_NAME='DUKP';",
                                      "    suspend;",
                                      "DELETE FROM DUTU WHERE NAM=:PNAM;",
                                      "    TABLE_ROWS=ROW_COUNT;",
                                      "    TABLE_NAME='DUTU';",
                                      "    suspend;",
                                      "end",
                                  };
    const QStringList counting = header
                                 + QStringList{
                                     "select count(*) FROM CDTK WHERE NAM=:PNAM into :TABLE_ROWS;",
                                     "    TABLE_NAME='CDTK';",
                                     "    suspend;",
                                     "select count(*) FROM DUKP WHERE NAM=:PNAM into :TABLE_ROWS;",
                                     "    TABLE_NAME='DUKP';",
                                     "    suspend;",
                                     "select count(*) FROM DUTU WHERE NAM=:PNAM into :TABLE_ROWS;",
                                     "    TABLE_NAME='DUTU';",
                                     "    suspend;",
                                     "end",
                                 };
    QCOMPARE(buildReportingPurgeBlock(selection).value(), reporting);
    QCOMPARE(buildCountingBlock(selection).value(), counting);
    QVERIFY(!buildReportingPurgeBlock(PurgeSelection{}).has_value());
    QVERIFY(!buildCountingBlock(PurgeSelection{}).has_value());

    // All five: the reporting block deletes exactly as the window's block does, and the counting
    // block counts with each statement's own condition, the lower-case ones included.
    PurgeSelection all;
    all.ticked.fill(true);
    const QStringList windowBlock = buildPurgeBlock(all).value();
    const QStringList windowDeletes = windowBlock.mid(4, windowBlock.size() - 7);
    const QRegularExpression deleteStatement("^delete ", QRegularExpression::CaseInsensitiveOption);
    QCOMPARE(buildReportingPurgeBlock(all).value().filter(deleteStatement), windowDeletes);
    const QStringList counts = buildCountingBlock(all).value().filter(QRegularExpression("^select "));
    QCOMPARE(counts.size(), 42);
    QCOMPARE(counts.at(30), "select count(*) from DKRUTLUONGCT  WHERE NAM=:PNAM into :TABLE_ROWS;");
    QCOMPARE(selectedTables(all).size(), 42);
    QCOMPARE(selectedTables(all).at(9), "CTTT");
}

QTEST_GUILESS_MAIN(TestPurgeBlock)
#include "tst_purgeblock.moc"
