/*
 * Checks the translation of SQL with :name parameters into SQL with ? placeholders and a list of
 * names, one entry per placeholder in order of appearance. The table covers ordinary statements,
 * places where a colon must be left alone, and EXECUTE BLOCK, where only the header is translated.
 * The last test passes the program's own purge block through the same function, which ties the
 * builder's output to what the translator accepts.
 */
#include "db/namedparams.h"
#include "purge/purgeblock.h"

#include <QTest>

using kirve::db::toPositionalParameters;

class TestNamedParams : public QObject {
    Q_OBJECT

private slots:
    void translation_data();
    void translation();
    void purgeBlockKeepsItsBody();
};

void TestNamedParams::translation_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("positional");
    QTest::addColumn<QStringList>("names");

    // Repeats are not merged and case is kept: three placeholders give three names, "Year" and
    // "year" apart.
    QTest::newRow("names as written, repeated")
        << "select * from t where a = :Year and b = :x or c = :year"
        << "select * from t where a = ? and b = ? or c = ?" << QStringList{"Year", "x", "year"};
    QTest::newRow("name characters") << "where a=:y_2$b+1"
                                     << "where a=?+1" << QStringList{"y_2$b"};
    // A digit or $ may continue a name, as in the row above, but not begin one; the final "x:" has
    // nothing after its colon.
    QTest::newRow("not a name after the colon") << "select a::b, : c, :1, :$d, x:"
                                                << "select a::b, : c, :1, :$d, x:" << QStringList{};
    // The text's own ? takes an empty name, which keeps "a" in second place, matching the second
    // placeholder.
    QTest::newRow("a ? of the text stays, unnamed") << "values (?, :a)"
                                                    << "values (?, ?)" << QStringList{"", "a"};
    // The doubled quote in 'it''s :b' does not end the literal, so :b is still inside it.
    QTest::newRow("string literals") << "select ':a', 'it''s :b', :c from t"
                                     << "select ':a', 'it''s :b', ? from t" << QStringList{"c"};
    // This literal ends at the closing delimiter followed by a quote, so the apostrophe in "it's"
    // does not end it; # closes itself, while { is closed by }.
    QTest::newRow("alternative string literal") << "select q'{it's :a}', Q'#:b#', :c"
                                                << "select q'{it's :a}', Q'#:b#', ?" << QStringList{"c"};
    QTest::newRow("quoted identifiers") << "select \":a\", \"x\"\":b\" from t where n = :n"
                                        << "select \":a\", \"x\"\":b\" from t where n = ?" << QStringList{"n"};
    // The line comment ends at the line break, so :b is translated; the block comment runs across
    // one, and the unclosed comment reaches the end of the text.
    QTest::newRow("comments") << "select -- :a\r\n :b /* :c\n */ from t /* :d"
                              << "select -- :a\r\n ? /* :c\n */ from t /* :d" << QStringList{"b"};
    QTest::newRow("unclosed literal") << "select :a, 'x :b"
                                      << "select ?, 'x :b" << QStringList{"a"};

    // The header ends at AS. The second :pnam belongs to the body, where it names the block's
    // variable, and must stay.
    QTest::newRow("execute block: header only")
        << "execute block (pnam dm_nam = :pnam) returns (r int) as begin delete from t where nam = :pnam; end"
        << "execute block (pnam dm_nam = ?) returns (r int) as begin delete from t where nam = :pnam; end"
        << QStringList{"pnam"};
    QTest::newRow("execute block: case, comments and line breaks")
        << "  Execute /* x */\r\n\tBLOCK (a int = :A, b int = :b)\r\nAs\r\nbegin r = :a + :b; end"
        << "  Execute /* x */\r\n\tBLOCK (a int = ?, b int = ?)\r\nAs\r\nbegin r = :a + :b; end"
        << QStringList{"A", "b"};
    // "alias", the "as" in the comment and the quoted "AS" all come before :d; had one of them
    // ended the header, :d would be left untranslated.
    QTest::newRow("execute block: AS only as a whole word outside comments")
        << "execute block (alias int = :last /* as :c */, \"AS\" int = :d) as begin x = :alias; end"
        << "execute block (alias int = ? /* as :c */, \"AS\" int = ?) as begin x = :alias; end"
        << QStringList{"last", "d"};
    QTest::newRow("execute block without parameters")
        << "execute block as declare v int; begin v = :v; end"
        << "execute block as declare v int; begin v = :v; end" << QStringList{};
    // The words stand in a literal, so this is an ordinary statement, and the "as" before :a does
    // not stop the translation.
    QTest::newRow("the words elsewhere do not make a block")
        << "select 'execute block' as x from t where a = :a as b"
        << "select 'execute block' as x from t where a = ? as b" << QStringList{"a"};
}

void TestNamedParams::translation()
{
    QFETCH(QString, sql);
    QFETCH(QString, positional);
    QFETCH(QStringList, names);

    const kirve::db::PositionalSql result = toPositionalParameters(sql);
    QCOMPARE(result.sql, positional);
    QCOMPARE(result.names, names);
}

// The block the program sends: its one parameter is the header's, every statement of the body
// keeps its ":PNAM", the block's own variable.
void TestNamedParams::purgeBlockKeepsItsBody()
{
    kirve::purge::PurgeSelection selection;
    // Ticking every category puts the statements of all of them into the block under test.
    for (const kirve::purge::CategoryInfo &info : kirve::purge::categories())
        selection.setTicked(info.category);
    const QStringList lines = *kirve::purge::buildPurgeBlock(selection);

    const kirve::db::PositionalSql result = toPositionalParameters(kirve::purge::joinSqlLines(lines));
    QCOMPARE(result.names, QStringList{"pnam"});
    // Counted over the whole text, so a placeholder in the body would show up here.
    QCOMPARE(result.sql.count(u'?'), 1);
    // Splitting at CR LF has to give back the builder's lines, so that the body can be compared
    // line by line.
    const QStringList translated = result.sql.split(QStringLiteral("\r\n"));
    QCOMPARE(translated.first(), QStringLiteral("execute block (pnam dm_nam = ?)"));
    QCOMPARE(translated.mid(1), lines.mid(1));
}

QTEST_GUILESS_MAIN(TestNamedParams)
#include "tst_namedparams.moc"
