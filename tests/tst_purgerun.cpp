// The purge run against real databases from the sample maker, embedded and through the private
// server: exactly the chosen year's rows of the chosen kinds go, everything else stays.
#include "db/connection.h"
#include "db/query.h"
#include "db/transaction.h"
#include "purge/purgeblock.h"
#include "purge/purgerun.h"
#include "testsupport.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <optional>
#include <stdexcept>

using namespace kirve;
using test::countRows;
using test::RowCounts;
using test::withoutYear;

Q_DECLARE_METATYPE(QList<kirve::purge::Category>)

class TestPurgeRun : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void deletesExactlyTheChosenRows_data();
    void deletesExactlyTheChosenRows();
    void failingBlockDeletesNothing_data();
    void failingBlockDeletesNothing();
    void failingObserverDeletesNothing();
    void yearOutsideTheDomainIsRefused();
    void serverKilledMidPurgeLosesNothing();

private:
    // A fresh copy of the template database; server mode when `throughServer`.
    void useFreshDatabase(bool throughServer);
    void runPurge(const QList<purge::Category> &kinds, qint32 year);

    QTemporaryDir dir;
    QString templatePath;
    int copies = 0;
    QString databasePath;
    db::Connection connection;
    db::Transaction transaction{connection};
    db::Query query{connection, transaction};
};

namespace {

const QStringList templateYears{"2023", "2024", "0", "-1"};

}  // namespace

void TestPurgeRun::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY2(test::testServer().isValid(), "run through ctest: the private server fixture is needed");
    templatePath = dir.filePath("template/QEN.FDB");
    const test::IsqlResult made =
        test::makeSampleDatabase(templatePath, {"--years", templateYears.join(' '), "--rows", "12"});
    QVERIFY2(made.ok, qPrintable(made.output));
}

void TestPurgeRun::useFreshDatabase(bool throughServer)
{
    connection.close();
    databasePath = test::freshCopy(templatePath, dir.filePath(QStringLiteral("copy%1.FDB").arg(++copies)));
    connection.setSettings(test::settingsFor(databasePath, throughServer));
}

void TestPurgeRun::runPurge(const QList<purge::Category> &kinds, qint32 year)
{
    QCOMPARE(
        purge::PurgeRun(connection, query).run(purge::buildPurgeBlock(test::selectionOf(kinds, year)).value(), year),
        purge::PurgeRun::Outcome::Committed);
}

void TestPurgeRun::deletesExactlyTheChosenRows_data()
{
    QTest::addColumn<bool>("throughServer");
    QTest::addColumn<QList<purge::Category>>("kinds");
    QTest::addColumn<qint32>("year");
    QTest::addColumn<int>("runs");

    const QList<purge::Category> all = test::allKinds();
    for (bool throughServer : {false, true}) {
        const char *mode = throughServer ? "server" : "embedded";
        for (purge::Category kind : all) {
            QTest::addRow("%s: %s alone", mode, purge::categoryInfo(kind).keyword)
                << throughServer << QList<purge::Category>{kind} << 2024 << 1;
        }
        QTest::addRow("%s: all five", mode) << throughServer << all << 2024 << 1;
        QTest::addRow("%s: balances and payroll", mode)
            << throughServer << QList<purge::Category>{purge::Category::Payroll, purge::Category::Balances} << 2023
            << 1;
        QTest::addRow("%s: year 0", mode) << throughServer << all << 0 << 1;
        QTest::addRow("%s: negative year", mode) << throughServer << all << -1 << 1;
        QTest::addRow("%s: the same run twice", mode)
            << throughServer << QList<purge::Category>{purge::Category::Vouchers} << 2024 << 2;
        QTest::addRow("%s: a year with no rows", mode) << throughServer << all << 1999 << 1;
    }
}

void TestPurgeRun::deletesExactlyTheChosenRows()
{
    QFETCH(bool, throughServer);
    QFETCH(QList<purge::Category>, kinds);
    QFETCH(qint32, year);
    QFETCH(int, runs);

    useFreshDatabase(throughServer);
    const RowCounts before = countRows(databasePath, throughServer);
    QCOMPARE(before.size(), 42);
    QCOMPARE(before.value("CDTK").contains(year), templateYears.contains(QString::number(year)));

    for (int run = 0; run < runs; ++run) {
        runPurge(kinds, year);
        QVERIFY2(!connection.isConnected(), "the run detaches after its commit");
    }
    QCOMPARE(countRows(databasePath, throughServer), withoutYear(before, kinds, year));
}

void TestPurgeRun::failingBlockDeletesNothing_data()
{
    test::addThroughServerRows();
}

// A deletion refused late in the block (the last payroll table) undoes every earlier one; the
// next run, once the refusal is gone, commits its own deletions and nothing of the failed one.
void TestPurgeRun::failingBlockDeletesNothing()
{
    QFETCH(bool, throughServer);
    useFreshDatabase(throughServer);
    test::addRefusingTrigger(databasePath, throughServer);
    const RowCounts before = countRows(databasePath, throughServer);

    try {
        runPurge(test::allKinds(), 2024);
        QFAIL("the block should have failed");
    } catch (const db::Error &error) {
        QVERIFY2(error.message().contains(test::refusalMessage), error.what());
    }
    QCOMPARE(countRows(databasePath, throughServer), before);

    connection.close();  // the connection the failure left behind is closed before the DDL runs
    test::dropRefusingTrigger(databasePath, throughServer);
    runPurge({purge::Category::Balances}, 2023);
    QCOMPARE(countRows(databasePath, throughServer), withoutYear(before, {purge::Category::Balances}, 2023));
}

// Whatever an observer throws, not only a database error, fails the run and rolls it back at once.
void TestPurgeRun::failingObserverDeletesNothing()
{
    useFreshDatabase(false);
    const RowCounts before = countRows(databasePath, false);
    purge::PurgeRun run(connection, query);
    purge::PurgeRun::Observer observer;
    observer.committing = [] { throw std::runtime_error("refused by the observer"); };
    QVERIFY_THROWS_EXCEPTION(
        std::runtime_error,
        run.run(purge::buildPurgeBlock(test::selectionOf({purge::Category::Balances}, 2024)).value(), 2024, observer));
    QCOMPARE(run.outcome(), purge::PurgeRun::Outcome::Failed);
    QVERIFY2(!transaction.isActive(), "the purge's transaction is rolled back");
    connection.close();
    QCOMPARE(countRows(databasePath, false), before);
}

void TestPurgeRun::yearOutsideTheDomainIsRefused()
{
    const QString path = dir.filePath("smallint/QEN.FDB");
    const test::IsqlResult made =
        test::makeSampleDatabase(path, {"--year-type", "smallint", "--years", "2024 0", "--rows", "3"});
    QVERIFY2(made.ok, qPrintable(made.output));
    connection.close();
    connection.setSettings(test::settingsFor(path, false));
    const RowCounts before = countRows(path, false);

    // 40000 and -25536 agree in their low 16 bits: a truncated year would delete year -25536's rows,
    // and 65536 would become year 0.
    for (qint32 year : {40000, -40000, 65536}) {
        QVERIFY_THROWS_EXCEPTION(db::Error, runPurge({purge::Category::Payroll, purge::Category::Balances}, year));
        QCOMPARE(countRows(path, false), before);
    }
}

// Killed in the middle of a purge, the server comes back with every row in place. The purge
// waits on a row this test holds, past the deletions from the tables before it, when the server
// is killed; the server is back for the next test whatever this one finds.
void TestPurgeRun::serverKilledMidPurgeLosesNothing()
{
    const QString path = dir.filePath("large/QEN.FDB");
    const test::IsqlResult made = test::makeSampleDatabase(path, {"--years", "2024 2025", "--rows", "2000"});
    QVERIFY2(made.ok, qPrintable(made.output));
    connection.close();
    connection.setSettings(test::settingsFor(path, true));
    const RowCounts before = countRows(path, true);

    std::optional<std::future<void>> purge;
    {
        test::HeldRow heldRow(path, "CTKT_H", 2024);
        purge = std::async(std::launch::async, [&] { runPurge(test::allKinds(), 2024); });
        QVERIFY(heldRow.waitForStatement("RCOUNT"));
        QVERIFY(test::stopServer());
    }
    auto restartOnFailure = qScopeGuard([] { test::startServer(); });
    QVERIFY2(purge->wait_for(std::chrono::seconds(60)) == std::future_status::ready, "the run hangs");
    QVERIFY_THROWS_EXCEPTION(db::Error, purge->get());
    restartOnFailure.dismiss();
    QVERIFY(test::startServer());

    QCOMPARE(countRows(path, true), before);
}

KIRVE_GUILESS_TEST_MAIN(TestPurgeRun)
#include "tst_purgerun.moc"
