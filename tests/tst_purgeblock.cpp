/*
 * Compares the SQL that the purge builders make from a selection with the expected text, line by
 * line and without a database. The ticked categories choose the statements, and three builders
 * wrap them: buildPurgeBlock deletes and returns one fixed row, buildReportingPurgeBlock deletes
 * and returns a row count for each table, and buildCountingBlock only counts. The first test
 * spells out whole blocks for small selections, the second pins the full set of categories, and
 * the third holds the other two builders to the statements of the first. With nothing ticked, each
 * builder returns an empty optional.
 */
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

// These four lines put the first statement at index 4 of a block. The year comes in through the
// :pnam parameter, so the same text serves for any year.
const QStringList header{"execute block (pnam dm_nam = :pnam)", "returns (RCOUNT DM_BAC)", "as", "begin"};
// RCOUNT is set to a constant, so the single row returned does not tell how many rows were
// deleted.
const QStringList footer{"    RCOUNT=1;", "    suspend;", "end"};

}  // namespace

void TestPurgeBlock::blockForSelection_data()
{
    QTest::addColumn<purge::PurgeSelection>("selection");
    QTest::addColumn<QStringList>("statements");  // expected body; empty means no block

    QTest::newRow("nothing") << purge::PurgeSelection{} << QStringList{};
    // One statement between the four opening and three closing lines makes a block of eight lines.
    QTest::newRow("balances only") << selectionOf({purge::Category::Balances})
                                   << QStringList{"DELETE FROM CDTK WHERE NAM=:PNAM;"};
    QTest::newRow("funding balances only")
        << selectionOf({purge::Category::FundingBalances})
        << QStringList{"DELETE FROM DUKP WHERE NAM=:PNAM;", "DELETE FROM DUTU WHERE NAM=:PNAM;"};
    // Ticking order plays no part: balances always come before vouchers.
    QTest::newRow("vouchers with balances")
        << selectionOf({purge::Category::Vouchers, purge::Category::Balances})
        << QStringList{"DELETE FROM CDTK WHERE NAM=:PNAM;",      "DELETE FROM HISXUAT1 WHERE NAM=:PNAM;",
                       "DELETE FROM HISXUAT10 WHERE NAM=:PNAM;", "DELETE FROM HISXUAT2 WHERE NAM=:PNAM;",
                       "DELETE FROM HISXUAT20 WHERE NAM=:PNAM;", "DELETE FROM GIA WHERE NAM=:PNAM;",
                       "DELETE FROM GIAHT WHERE NAM=:PNAM;",     "DELETE FROM cttt WHERE NAM=:PNAM;",
                       "DELETE FROM CTKT_D WHERE NAM=:PNAM;",    "DELETE FROM CTKT_H WHERE NAM=:PNAM;"};
}

void TestPurgeBlock::blockForSelection()
{
    QFETCH(purge::PurgeSelection, selection);
    QFETCH(QStringList, statements);

    const std::optional<QStringList> block = purge::buildPurgeBlock(selection);
    // An empty list expects no block at all, and the test must return here because there is
    // nothing to dereference below.
    if (statements.isEmpty()) {
        QVERIFY(!block.has_value());
        return;
    }
    // QVERIFY leaves the function when it fails, which keeps the next line from dereferencing an
    // empty optional.
    QVERIFY(block.has_value());
    QCOMPARE(*block, header + statements + footer);
}

void TestPurgeBlock::categoriesAreFixed()
{
    // Only payroll: 23 statements on lines 5 to 27, then the closing lines.
    purge::PurgeSelection payroll = selectionOf({purge::Category::Payroll});
    const QStringList payrollBlock = purge::buildPurgeBlock(payroll).value();
    // 4 opening lines, 23 statements and 3 closing lines make 30.
    QCOMPARE(payrollBlock.size(), 30);
    QCOMPARE(payrollBlock.at(4), "DELETE FROM nguonluongmuc WHERE NAM=:PNAM;");
    // The lower case and the two spaces after the table name are part of the expected text;
    // tidying them in the statement would fail here.
    QCOMPARE(payrollBlock.at(14), "delete from DKRUTLUONGTONG  WHERE NAM=:PNAM;");
    QCOMPARE(payrollBlock.at(15), "delete from DKRUTLUONGCT  WHERE NAM=:PNAM;");
    QCOMPARE(payrollBlock.at(26), "DELETE FROM BLUONG WHERE NAM=:PNAM;");

    // All five: 42 statements, 49 lines, from CDTK to BLUONG, each table named once.
    purge::PurgeSelection all;
    all.ticked.fill(true);
    all.year = 2024;  // the year never enters the text
    const QStringList allBlock = purge::buildPurgeBlock(all).value();
    QCOMPARE(allBlock.size(), 49);
    QCOMPARE(allBlock.at(4), "DELETE FROM CDTK WHERE NAM=:PNAM;");
    // The last of 42 statements stands at 4 + 41 = 45, and the closing lines start at 46.
    QCOMPARE(allBlock.at(45), "DELETE FROM BLUONG WHERE NAM=:PNAM;");
    QCOMPARE(allBlock.mid(0, 4), header);
    QCOMPARE(allBlock.mid(46), footer);
    // If two statements named the same table, removing duplicates would leave fewer than 42 names.
    QStringList tables = purge::selectedTables(all);
    tables.removeDuplicates();
    QCOMPARE(tables.size(), 42);

    // Each statement deletes the year's rows from the table named beside it, and from no other.
    const QRegularExpression deletion(QStringLiteral("^delete from (\\w+) +WHERE NAM=:PNAM;$"),
                                      QRegularExpression::CaseInsensitiveOption);
    for (const purge::CategoryInfo &info : purge::categories()) {
        for (const purge::PurgeStatement &statement : info.statements) {
            const QRegularExpressionMatch match = deletion.match(statement.deletion());
            QVERIFY2(match.hasMatch(), qPrintable(statement.deletion()));
            // The name is captured as the statement spells it and raised to upper case, so "cttt"
            // passes while the table beside it must read "CTTT".
            QCOMPARE(match.captured(1).toUpper(), QLatin1String(statement.table));
        }
    }

    // In the order of categories(), these add up to the 42 statements counted above: 1 + 2 + 9 + 7
    // + 23.
    const QList<int> tableCounts{1, 2, 9, 7, 23};
    const QStringList captions{"Xóa số dư", "Xóa số dư kinh phí", "Xóa chứng từ", "Xóa dự toán", "Xóa số liệu lương"};
    for (int i = 0; i < purge::categoryCount; ++i) {
        const purge::CategoryInfo &info = purge::categories()[i];
        QCOMPARE(int(info.statements.size()), tableCounts[i]);
        QCOMPARE(info.caption, captions[i]);
        // A Vietnamese letter can be one code point or a base letter with combining marks, which
        // look alike but compare unequal. Captions must be in the composed form.
        QCOMPARE(info.caption, info.caption.normalized(QString::NormalizationForm_C));
    }

    // CR LF goes between the lines only, with none after the last.
    QCOMPARE(purge::joinSqlLines({"a", "b", "c"}), "a\r\nb\r\nc");
}

void TestPurgeBlock::reportingAndCountingBlocks()
{
    purge::PurgeSelection selection;
    // Ticked in reverse on purpose: the expected text still begins with CDTK, from Balances.
    selection.setTicked(purge::Category::FundingBalances);
    selection.setTicked(purge::Category::Balances);
    selection.year = 2024;  // never part of the text

    // Hides the file's header of the same name, because these blocks return a table name and a row
    // count instead of RCOUNT.
    const QStringList header{"execute block (pnam dm_nam = :pnam)",
                             "returns (TABLE_NAME varchar(63), TABLE_ROWS type of RDB$COUNTER)", "as", "begin"};
    // ROW_COUNT refers to the latest statement, so it is saved straight after each delete; suspend
    // then sends out one row for that table.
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
    QCOMPARE(purge::buildReportingPurgeBlock(selection).value(), reporting);
    QCOMPARE(purge::buildCountingBlock(selection).value(), counting);
    QVERIFY(!purge::buildReportingPurgeBlock(purge::PurgeSelection{}).has_value());
    QVERIFY(!purge::buildCountingBlock(purge::PurgeSelection{}).has_value());

    // All five: the reporting block deletes exactly as the window's block does, and the counting
    // block counts with each statement's own condition, the lower-case ones included.
    purge::PurgeSelection all;
    all.ticked.fill(true);
    const QStringList windowBlock = purge::buildPurgeBlock(all).value();
    // Dropping the 4 opening and 3 closing lines leaves the deletes alone: 49 - 7 = 42 lines from
    // index 4.
    const QStringList windowDeletes = windowBlock.mid(4, windowBlock.size() - 7);
    const QRegularExpression deleteStatement("^delete ", QRegularExpression::CaseInsensitiveOption);
    // The filter ignores case so that the lower-case deletes are kept too. Comparing the lists
    // checks their order as well as their text.
    QCOMPARE(purge::buildReportingPurgeBlock(all).value().filter(deleteStatement), windowDeletes);
    const QStringList counts = purge::buildCountingBlock(all).value().filter(QRegularExpression("^select "));
    QCOMPARE(counts.size(), 42);
    // Payroll follows 1 + 2 + 9 + 7 = 19 other statements, and this one is at index 11 within it,
    // hence 30. Its lower-case "from" and double space are carried over from the delete.
    QCOMPARE(counts.at(30), "select count(*) from DKRUTLUONGCT  WHERE NAM=:PNAM into :TABLE_ROWS;");
    QCOMPARE(purge::selectedTables(all).size(), 42);
    // Vouchers start at index 3 and this table is at index 6 among them. selectedTables gives the
    // upper-case name although the statement says "cttt".
    QCOMPARE(purge::selectedTables(all).at(9), "CTTT");
}

QTEST_GUILESS_MAIN(TestPurgeBlock)
#include "tst_purgeblock.moc"
