// The sample database maker, checked against the tables the purge block deletes from.
#include "purge/purgeblock.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kirve;

// Each test runs the maker script as a child process and then reads the finished file back through
// isql, so what is checked is what a database client sees. No test uses another test's database:
// each passes its own name to databasePath.
class TestSampleDb : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void fillsEveryPurgedTableForEachYear();
    void yearDomainFollowsYearType_data();
    void yearDomainFollowsYearType();
    void detailTablesReferenceTheirHeaders();
    void purgeInBlockOrderRemovesOnlyThatYear();
    void refusesBadArguments_data();
    void refusesBadArguments();
    void replacesAnExistingFileOnlyWhenForced();
    void serverNeedsPassword();

private:
    // Every database has the same file name, so the folder tells them apart: "counts" gives
    // counts/QEN.FDB under the temporary directory. Only the name is built here; a test that needs
    // the folder beforehand makes it itself.
    QString databasePath(const QString &name) const { return dir.filePath(name + QStringLiteral("/QEN.FDB")); }

    QTemporaryDir dir;
};

namespace {

struct Outcome {
    // Stays -1 when the program did not start, timed out or crashed, which keeps those cases apart
    // from the codes 0 and 2 that the tests compare with.
    int exitCode = -1;
    QString out;
    QString err;
};

// Never a server password from the surroundings: these runs are embedded or must fail without one.
Outcome run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    // A copy of this process's environment: the changes below reach the child alone.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("ISC_PASSWORD"));
    environment.insert(QStringLiteral("KIRVE_TABLES"), QStringLiteral(KIRVE_TABLES_PROGRAM));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return {-1, {}, process.errorString()};
    process.write(input);
    // Closing the channel gives the child its end of input. Without it isql would keep waiting for
    // more statements until the timeout below.
    process.closeWriteChannel();
    // A crash is handled like a timeout because the exit code means nothing after one. A child
    // still running at this point is killed when `process` is destroyed on return.
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, {}, QStringLiteral("did not finish")};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

Outcome makeSampleDb(const QStringList &arguments)
{
    return run(QStringLiteral(KIRVE_SOURCE_DIR "/scripts/make-sample-db"), arguments);
}

Outcome isql(const QString &database, const QString &sql)
{
    // With -b isql stops at the first failing statement and exits with a non-zero code, which the
    // tests rely on; -q drops its greeting. Headings are turned off so that the output holds data
    // rows alone, as rowsOf expects.
    return run(QStringLiteral("isql-fb"), {QStringLiteral("-b"), QStringLiteral("-q"), database},
               ("set heading off;\n" + sql).toUtf8());
}

// The non-empty output lines of a query, trimmed and with runs of blanks made single.
QStringList rowsOf(const Outcome &outcome)
{
    // isql pads its columns to a fixed width, so a row is comparable only once its blanks are
    // reduced: "CDTK     2024      7" becomes "CDTK 2024 7".
    QStringList rows;
    for (const QString &line : outcome.out.split(u'\n')) {
        if (!line.trimmed().isEmpty())
            rows << line.simplified();
    }
    return rows;
}

// All 42 tables as the purge block names them, in block order.
QStringList purgedTables()
{
    // Taken from the purge code instead of a list kept here, so a table added to the purge is
    // expected in the sample database as well.
    QStringList tables;
    for (const purge::CategoryInfo &info : purge::categories())
        tables << purge::tablesOf(info.category);
    return tables;
}

// "TABLE YEAR COUNT" for every table and year that has rows, sorted.
QString countsQuery()
{
    // A table without rows forms no group and so gives no line, which the comparison with
    // expectedCounts then shows as a missing entry. The single arg() fills both places of %1, the
    // quoted name and the table itself.
    QStringList selects;
    for (const QString &table : purgedTables())
        selects << QStringLiteral("select '%1', NAM, count(*) from %1 group by NAM").arg(table);
    return selects.join(QStringLiteral("\nunion all\n")) + QStringLiteral("\norder by 1, 2;");
}

QStringList expectedCounts(const QList<int> &years, int rows)
{
    // One line for each pair of table and year, in the form rowsOf produces. Three years over 42
    // tables give 126 lines, such as "CDTK 2024 7" for seven rows.
    QStringList counts;
    for (const QString &table : purgedTables()) {
        for (int year : years)
            counts << QStringLiteral("%1 %2 %3").arg(table).arg(year).arg(rows);
    }
    counts.sort();
    return counts;
}

QStringList sortedCounts(const Outcome &outcome)
{
    // The database orders years as numbers while expectedCounts sorts whole lines as text, where
    // 10 comes before 5. Sorting again here puts both sides in the same order.
    QStringList counts = rowsOf(outcome);
    counts.sort();
    return counts;
}

}  // namespace

void TestSampleDb::initTestCase()
{
    QVERIFY(dir.isValid());
}

void TestSampleDb::fillsEveryPurgedTableForEachYear()
{
    const QString database = databasePath(QStringLiteral("counts"));
    // Year 0 and a negative year are included because they must be filled like any other, and the
    // purge test below depends on year 0 having rows.
    const Outcome made = makeSampleDb({"--years", "2024 0 -1", "--rows", "7", database});
    QCOMPARE(made.err, QString());
    QCOMPARE(made.exitCode, 0);
    QCOMPARE(made.out.count(u'\n'), 1);  // one summary line, nothing else
    QVERIFY2(made.out.contains(database), qPrintable(made.out));

    const Outcome counts = isql(database, countsQuery());
    QVERIFY2(counts.exitCode == 0, qPrintable(counts.err));
    QCOMPARE(sortedCounts(counts), expectedCounts({2024, 0, -1}, 7));
}

void TestSampleDb::yearDomainFollowsYearType_data()
{
    QTest::addColumn<QString>("yearType");
    QTest::addColumn<QList<int>>("years");  // the extremes the type holds
    QTest::addColumn<int>("fieldType");     // as the system tables code it

    // The lowest int is written as a subtraction because 2147483648 does not fit an int before the
    // minus sign is applied. The last column is Firebird's type code, 8 for INTEGER and 7 for
    // SMALLINT.
    QTest::newRow("integer") << "integer" << QList<int>{-2147483647 - 1, 2147483647} << 8;
    QTest::newRow("smallint") << "smallint" << QList<int>{-32768, 32767} << 7;
}

void TestSampleDb::yearDomainFollowsYearType()
{
    QFETCH(QString, yearType);
    QFETCH(QList<int>, years);
    QFETCH(int, fieldType);

    const QString database = databasePath(QStringLiteral("type-") + yearType);
    // Both years go into one argument separated by a blank, so each data row has to supply exactly
    // two.
    const QString yearsText = QStringLiteral("%1 %2").arg(years[0]).arg(years[1]);
    const Outcome made = makeSampleDb({"--year-type", yearType, "--years", yearsText, "--rows", "2", database});
    QVERIFY2(made.exitCode == 0, qPrintable(made.err));

    const Outcome domains = isql(database, QStringLiteral("select trim(rdb$field_name), rdb$field_type from rdb$fields"
                                                          " where rdb$field_name in ('DM_NAM', 'DM_BAC') order by 1;"));
    QVERIFY2(domains.exitCode == 0, qPrintable(domains.err));
    // DM_BAC is expected to stay an integer in both data rows: the year type may change DM_NAM and
    // nothing else.
    QCOMPARE(rowsOf(domains), (QStringList{"DM_BAC 8", QStringLiteral("DM_NAM %1").arg(fieldType)}));

    // Every purged table keeps its year in a column of that domain.
    const Outcome yearColumns =
        isql(database, QStringLiteral("select trim(rdb$relation_name) from rdb$relation_fields"
                                      " where rdb$field_name = 'NAM' and rdb$field_source = 'DM_NAM' order by 1;"));
    // Firebird stores unquoted names in upper case, so the names from the purge block are raised
    // to match, and then sorted like the query's result. The lists must be equal, so an extra
    // table with such a year column fails the test just as a missing one does.
    QStringList tables = purgedTables();
    for (QString &table : tables)
        table = table.toUpper();
    tables.sort();
    QCOMPARE(rowsOf(yearColumns), tables);

    const Outcome counts = isql(database, countsQuery());
    QCOMPARE(sortedCounts(counts), expectedCounts(years, 2));
}

void TestSampleDb::detailTablesReferenceTheirHeaders()
{
    const QString database = databasePath(QStringLiteral("keys"));
    QVERIFY(makeSampleDb({"--years", "2023 2024", "--rows", "5", database}).exitCode == 0);

    // A foreign key's entry names the unique constraint it points to, not the table. The second
    // join to rdb$relation_constraints turns that constraint into the header's table, giving lines
    // of the form "detail header".
    const Outcome keys =
        isql(database, QStringLiteral("select trim(d.rdb$relation_name), trim(h.rdb$relation_name)"
                                      " from rdb$relation_constraints d"
                                      " join rdb$ref_constraints r on r.rdb$constraint_name = d.rdb$constraint_name"
                                      " join rdb$relation_constraints h on h.rdb$constraint_name = r.rdb$const_name_uq"
                                      " where d.rdb$constraint_type = 'FOREIGN KEY' order by 1;"));
    QVERIFY2(keys.exitCode == 0, qPrintable(keys.err));
    const QStringList pairs{"CKC_D CKC_H", "CTKT_D CTKT_H", "DTKP1_D DTKP1_H", "DTKP2_D DTKP2_H",
                            "NGUONLUONGMUC NGUONLUONG"};
    QCOMPARE(rowsOf(keys), pairs);

    // Every line belongs to a header of its own year.
    QStringList mismatches;
    // Each select counts the lines whose header has another year. count(*) gives a row even when
    // nothing matches, so five zeros are expected; a single 2023 line under a 2024 header would
    // turn its table's 0 into 1.
    for (const QString &pair : pairs) {
        mismatches << QStringLiteral("select '%1', count(*) from %1 d join %2 h on h.ID = d.ID_H where h.NAM <> d.NAM")
                          .arg(pair.section(u' ', 0, 0), pair.section(u' ', 1));
    }
    const Outcome otherYear = isql(database, mismatches.join(QStringLiteral(" union all ")) + u';');
    QVERIFY2(otherYear.exitCode == 0, qPrintable(otherYear.err));
    QCOMPARE(rowsOf(otherYear), (QStringList{"CKC_D 0", "CTKT_D 0", "DTKP1_D 0", "DTKP2_D 0", "NGUONLUONGMUC 0"}));

    // The keys hold: a header goes only after its lines.
    for (const QString &pair : pairs) {
        const QString header = pair.section(u' ', 1);
        const Outcome refused = isql(database, QStringLiteral("delete from %1 where NAM = 2023;").arg(header));
        // A run that never started would also pass this check with its -1, so the next one looks
        // for the constraint in the error text.
        QVERIFY2(refused.exitCode != 0, qPrintable(header));
        QVERIFY2(refused.err.contains(QStringLiteral("FOREIGN KEY")), qPrintable(refused.err));
    }
}

// The purge block for year 0, its statements exactly as sent, in its order: they succeed only
// when every line refers to a header of its own year, and they leave the other years untouched.
void TestSampleDb::purgeInBlockOrderRemovesOnlyThatYear()
{
    const QString database = databasePath(QStringLiteral("purge"));
    QVERIFY(makeSampleDb({"--years", "2024 0 -1", "--rows", "10", database}).exitCode == 0);

    // Every category is ticked, so the block covers all the tables that countsQuery looks at.
    purge::PurgeSelection all;
    all.ticked.fill(true);
    all.year = 0;
    // The block contains semicolons of its own, so isql's terminator is changed to ^ while it is
    // read and changed back before the commit.
    const QString block = QStringLiteral("set term ^;\n%1^\nset term ;^\ncommit;\n")
                              .arg(purge::buildPurgeBlockWithYear(all)->join(u'\n'));
    const Outcome purged = isql(database, block);
    QVERIFY2(purged.exitCode == 0, qPrintable(purged.err));

    const Outcome counts = isql(database, countsQuery());
    // Year 0 must be missing from every table, while 2024 and -1 keep all ten rows in each: 84
    // lines instead of the 126 there were before.
    QCOMPARE(sortedCounts(counts), expectedCounts({2024, -1}, 10));
}

void TestSampleDb::refusesBadArguments_data()
{
    QTest::addColumn<QStringList>("options");

    QTest::newRow("sql in years") << QStringList{"--years", "2024; drop table CDTK"};
    QTest::newRow("word as year") << QStringList{"--years", "2024 abc"};
    // Numbers in other notations are refused too: 1e3 is not taken as 1000, nor 0x10 in the next
    // row as 16.
    QTest::newRow("exponent as year") << QStringList{"--years", "1e3"};
    QTest::newRow("hex as year") << QStringList{"--years", "0x10"};
    QTest::newRow("wildcard as year") << QStringList{"--years", "*"};
    QTest::newRow("year twice") << QStringList{"--years", "2024 2024"};
    QTest::newRow("year beyond integer") << QStringList{"--years", "2147483648"};
    // One past the smallint maximum of 32767. The same year fits an integer, so the check has to
    // take the year type into account.
    QTest::newRow("year beyond smallint") << QStringList{"--year-type", "smallint", "--years", "32768"};
    QTest::newRow("negative rows") << QStringList{"--rows", "-1"};
    QTest::newRow("two counts as rows") << QStringList{"--rows", "10 20"};
    // Each number fits an integer by itself, but three years of 1000000000 rows make 3000000000,
    // more than the 2147483647 an integer can hold.
    QTest::newRow("rows overflowing ids") << QStringList{"--rows", "1000000000", "--years", "1 2 3"};
    QTest::newRow("unknown year type") << QStringList{"--year-type", "bigint"};
    QTest::newRow("unknown dialect") << QStringList{"--dialect", "2"};
    QTest::newRow("unknown option") << QStringList{"--replace"};
    // The test appends the database path to the options, so here the path stands where the number
    // of rows is expected.
    QTest::newRow("option without value") << QStringList{"--rows"};
}

void TestSampleDb::refusesBadArguments()
{
    QFETCH(QStringList, options);

    const QString database = databasePath(QStringLiteral("refused"));
    const Outcome refused = makeSampleDb(options << database);
    // Exactly 2, not just any failure: a script that could not be started gives -1 and must not
    // pass as a refusal.
    QCOMPARE(refused.exitCode, 2);
    QVERIFY(!refused.err.isEmpty());
    QCOMPARE(refused.out, QString());
    // All data rows share this path, so a file left behind by one of them would also fail the rows
    // that follow.
    QVERIFY(!QFile::exists(database));
}

void TestSampleDb::replacesAnExistingFileOnlyWhenForced()
{
    const QString database = databasePath(QStringLiteral("existing"));
    QVERIFY(QDir().mkpath(QFileInfo(database).path()));
    QFile file(database);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a database");
    file.close();

    const Outcome refused = makeSampleDb({"--rows", "1", database});
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains(QStringLiteral("--force")), qPrintable(refused.err));
    // The refusal must also leave the old content alone, so the file is read back and compared
    // byte by byte.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("not a database"));
    file.close();

    // Counting the rows afterwards proves that the text file was really replaced by a working
    // database, which the exit code alone would not show.
    const Outcome forced = makeSampleDb({"--force", "--years", "2025", "--rows", "3", database});
    QVERIFY2(forced.exitCode == 0, qPrintable(forced.err));
    QCOMPARE(sortedCounts(isql(database, countsQuery())), expectedCounts({2025}, 3));
}

// Refused before anything is sent, so no server is needed here.
void TestSampleDb::serverNeedsPassword()
{
    // The host and port before the path make this a server database. run() takes ISC_PASSWORD out
    // of the environment, so the result is the same on a machine where it is set.
    const Outcome noPassword =
        makeSampleDb({QStringLiteral("127.0.0.1/3050:") + databasePath(QStringLiteral("remote"))});
    QCOMPARE(noPassword.exitCode, 2);
    QVERIFY2(noPassword.err.contains(QStringLiteral("ISC_PASSWORD")), qPrintable(noPassword.err));
}

QTEST_GUILESS_MAIN(TestSampleDb)
#include "tst_sampledb.moc"
