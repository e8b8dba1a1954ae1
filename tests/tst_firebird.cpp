#include "db/connection.h"
#include "db/handles.h"
#include "db/query.h"
#include "db/transaction.h"
#include "purge/purgeblock.h"
#include "purge/purgerun.h"
#include "testsupport.h"

#include <ibase.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <thread>

using namespace kirve::db;
using kirve::test::attach;
using kirve::test::settingsFor;

Q_DECLARE_METATYPE(kirve::db::ParameterBlock::Kind)

class TestFirebird : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void purgeBlock_data();
    void purgeBlock();
    void readsColumnTypes();
    void closeCommitsAndUnprepares();
    void connectionMayGoFirst();
    void unknownParameter();
    void parameterBlockLength_data();
    void parameterBlockLength();
    void lockConflictEndsInError();
    void cancelFromAnotherThread();

    void attachThroughServer();
    void attachFailures_data();
    void attachFailures();
    void serverLostAndBack();

private:
    QString newDatabase(const QString &script);

    QTemporaryDir m_dir;
    int m_databases = 0;
};

namespace {

// The tables of two purge kinds and one that no kind names, with rows of several years. The
// domain dm_nam comes before it, as INTEGER or SMALLINT.
const char *const purgeSchema = R"(
create domain DM_BAC as integer;
create table CDTK (NAM dm_nam, TK varchar(20));
create table DUKP (NAM dm_nam);
create table DUTU (NAM dm_nam);
create table KEEP (NAM dm_nam);
insert into CDTK values (2023, 'Số dư');
insert into CDTK values (2023, 'b');
insert into CDTK values (2024, 'c');
insert into CDTK values (0, 'd');
insert into CDTK values (-5, 'e');
insert into CDTK values (-25536, 'f');
insert into CDTK values (null, 'g');
insert into CDTK values (25536, 'h');
insert into DUKP values (2023);
insert into DUKP values (2022);
insert into DUTU values (2023);
insert into KEEP values (2023);
)";

// What yearsLeft gives before any purge.
const QStringList allRows{"CDTK:null", "CDTK:-25536", "CDTK:-5",   "CDTK:0",    "CDTK:2023", "CDTK:2023",
                          "CDTK:2024", "CDTK:25536",  "DUKP:2022", "DUKP:2023", "DUTU:2023", "KEEP:2023"};

// Whether the error carries the code; the message and its codes otherwise, for the log.
bool hasCode(const Error &error, ISC_STATUS code)
{
    if (error.hasCode(code))
        return true;
    QStringList codes;
    for (std::intptr_t each : error.codes())
        codes << QString::number(each);
    qWarning().noquote() << error.message() << "codes:" << codes.join(u' ') << "SQLSTATE:" << error.sqlState();
    return false;
}

// Every row of a one-integer-column query, as "value" or "null".
QStringList rowsOf(Connection &connection, const QString &sql)
{
    Transaction transaction(connection);
    Query query(connection, transaction);
    query.setSql({sql});
    QStringList rows;
    for (query.open(); !query.eof(); query.next())
        rows << (query.value(0).isNull() ? QStringLiteral("null") : query.value(0).toString());
    transaction.commit();
    return rows;
}

// Years left per table, "TABLE:year" in a fixed order.
QStringList yearsLeft(Connection &connection)
{
    QStringList left;
    for (const QString table : {"CDTK", "DUKP", "DUTU", "KEEP"}) {
        for (const QString &year : rowsOf(connection, QStringLiteral("select NAM from %1 order by NAM").arg(table)))
            left << table + u':' + year;
    }
    return left;
}

bool contains(const QString &text, const QString &part)
{
    return text.contains(part, Qt::CaseInsensitive);
}

}  // namespace

void TestFirebird::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TestFirebird::newDatabase(const QString &script)
{
    const QString path = m_dir.filePath(QStringLiteral("db%1.fdb").arg(++m_databases));
    const kirve::test::IsqlResult created = kirve::test::createDatabase(path, script);
    if (!created.ok)
        qWarning().noquote() << created.output;
    return created.ok ? path : QString();
}

void TestFirebird::purgeBlock_data()
{
    QTest::addColumn<QString>("yearDomain");
    QTest::addColumn<qint32>("year");
    QTest::addColumn<qlonglong>("error");          // a code of the server's error; 0: it succeeds
    QTest::addColumn<QStringList>("deletedRows");  // "TABLE:year"

    const QStringList rowsOf2023{"CDTK:2023", "CDTK:2023", "DUKP:2023", "DUTU:2023"};
    QTest::newRow("a year") << "integer" << 2023 << 0LL << rowsOf2023;
    QTest::newRow("year 0") << "integer" << 0 << 0LL << QStringList{"CDTK:0"};
    QTest::newRow("negative year") << "integer" << -5 << 0LL << QStringList{"CDTK:-5"};
    QTest::newRow("a year without rows") << "integer" << 1999 << 0LL << QStringList{};
    QTest::newRow("small domain") << "smallint" << 2023 << 0LL << rowsOf2023;
    // Cut to 16 bits, 40000 would be -25536 and -40000 would be 25536: those rows must stay,
    // and the server must say why.
    QTest::newRow("beyond the small domain")
        << "smallint" << 40000 << qlonglong(isc_numeric_out_of_range) << QStringList{};
    QTest::newRow("below the small domain")
        << "smallint" << -40000 << qlonglong(isc_numeric_out_of_range) << QStringList{};
}

// The program's own block for two kinds (three tables) run by the purge run: fresh attach,
// prepare, bind the year, open, commit every active transaction, detach.
void TestFirebird::purgeBlock()
{
    QFETCH(QString, yearDomain);
    QFETCH(qint32, year);
    QFETCH(qlonglong, error);
    QFETCH(QStringList, deletedRows);

    const QString path = newDatabase(QStringLiteral("create domain dm_nam as %1;\n").arg(yearDomain) + purgeSchema);
    QVERIFY(!path.isEmpty());
    kirve::purge::PurgeSelection selection;
    selection.setTicked(kirve::purge::Category::Balances);
    selection.setTicked(kirve::purge::Category::FundingBalances);
    selection.year = year;

    Connection connection(settingsFor(path, false));
    Transaction transaction(connection);
    Query query(connection, transaction);
    QVariant rowCount;  // what the block's one row holds
    kirve::purge::PurgeRun::Observer observer;
    observer.row = [&rowCount](const Query &row) {
        rowCount = row.value(0);
        return false;
    };
    try {
        kirve::purge::PurgeRun(connection, query)
            .run(*kirve::purge::buildPurgeBlock(selection), selection.year, observer);
        QVERIFY2(error == 0, "the block ran where it should have failed");
        QCOMPARE(rowCount, QVariant(qint64(1)));
        QVERIFY(!connection.isConnected());
    } catch (const Error &e) {
        QVERIFY2(error != 0 && hasCode(e, error), qPrintable(e.message()));
    }
    connection.close();

    Connection check;
    attach(check, path, false);
    QStringList left = allRows;
    for (const QString &row : deletedRows)
        left.removeOne(row);
    QCOMPARE(yearsLeft(check), left);
}

void TestFirebird::readsColumnTypes()
{
    const QString path = newDatabase({});
    QVERIFY(!path.isEmpty());
    Connection connection;
    attach(connection, path, false);
    Transaction transaction(connection);
    Query query(connection, transaction);
    query.setSql({"select cast(null as integer) as NOTHING, cast(-7 as smallint), cast(:big as bigint) * 1000000,",
                  "  cast('Đã thực hiện xong' as varchar(40)), cast('ab' as char(5)),",
                  "  cast(9000000002 as double precision), cast(0.5 as double precision) as HALF from rdb$database"});
    query.setParameter(QStringLiteral("BIG"), 9000);
    query.open();
    QVERIFY(!query.eof());
    QCOMPARE(query.columnCount(), 7);
    QCOMPARE(query.columnName(0), QStringLiteral("NOTHING"));
    QVERIFY(query.value(0).isNull());
    QCOMPARE(query.value(1), QVariant(qint64(-7)));
    QCOMPARE(query.value(2), QVariant(qint64(9'000'000'000)));
    QCOMPARE(query.value(3), QVariant(QStringLiteral("Đã thực hiện xong")));
    QCOMPARE(query.value(4), QVariant(QStringLiteral("ab")));
    // A whole number in double precision, as Firebird 2.5 gives a dialect 1 database's counts;
    // any other double is not read as a number.
    QCOMPARE(query.value(5), QVariant(qint64(9'000'000'002)));
    QVERIFY_THROWS_EXCEPTION(Error, query.value(6));
    QVERIFY(!query.next());
    QVERIFY(query.eof());
}

// Closing the connection commits what is pending (the program relies on it after a failed
// run) and leaves its queries unprepared, ready to prepare again on the next attach.
void TestFirebird::closeCommitsAndUnprepares()
{
    const QString path = newDatabase(QStringLiteral("create table T (N integer);"));
    QVERIFY(!path.isEmpty());
    Connection connection;
    attach(connection, path, false);
    Transaction transaction(connection);
    Query insert(connection, transaction);
    insert.setSql({"insert into T values (:n)"});
    insert.setParameter(QStringLiteral("n"), 1);
    insert.open();
    QVERIFY(transaction.isActive());
    QVERIFY(insert.isPrepared());

    connection.close();
    QVERIFY(!connection.isConnected());
    QVERIFY(!transaction.isActive());
    QVERIFY(!insert.isPrepared());
    connection.close();  // nothing left to do

    connection.connect();
    insert.setParameter(QStringLiteral("n"), 2);
    insert.open();
    transaction.rollback();
    QCOMPARE(rowsOf(connection, QStringLiteral("select N from T")), QStringList{"1"});
}

// The window releases its objects in any order: a connection destroyed under an open cursor
// commits, and the transaction and query left behind stay harmless.
void TestFirebird::connectionMayGoFirst()
{
    const QString path = newDatabase(QStringLiteral("create table T (N integer); insert into T values (1);"));
    QVERIFY(!path.isEmpty());
    auto connection = std::make_unique<Connection>();
    attach(*connection, path, false);
    Transaction transaction(*connection);
    Query query(*connection, transaction);
    query.setSql({"delete from T returning N"});
    query.open();
    Query select(*connection, transaction);
    select.setSql({"select N from T"});
    select.open();

    connection.reset();
    QVERIFY(!transaction.isActive());
    QVERIFY(!select.isPrepared());
    QVERIFY_THROWS_EXCEPTION(Error, select.open());

    Connection check;
    attach(check, path, false);
    QCOMPARE(rowsOf(check, QStringLiteral("select N from T")), QStringList{});
}

void TestFirebird::unknownParameter()
{
    Connection connection;
    Transaction transaction(connection);
    Query query(connection, transaction);
    query.setSql({"delete from T where a = :year or b = :YEAR"});
    query.setParameter(QStringLiteral("Year"), 1);  // both of them, whatever the case
    try {
        query.setParameter(QStringLiteral("pnam"), 1);
        QFAIL("an unknown parameter was accepted");
    } catch (const Error &e) {
        QVERIFY2(e.message().contains(QStringLiteral("pnam")), qPrintable(e.message()));
    }
}

// A row held by another transaction makes the purge wait for the lock timeout, then fail;
// nothing of the block stays.
void TestFirebird::parameterBlockLength_data()
{
    QTest::addColumn<ParameterBlock::Kind>("kind");
    QTest::addColumn<int>("largest");
    // isc_attach_database takes a signed 16-bit length; the service and transaction calls an
    // unsigned one.
    QTest::newRow("attach") << ParameterBlock::Kind::Attach << 32767;
    QTest::newRow("service attach") << ParameterBlock::Kind::ServiceAttach << 65535;
    QTest::newRow("transaction") << ParameterBlock::Kind::Transaction << 65535;
    QTest::newRow("service start") << ParameterBlock::Kind::ServiceStart << 65535;
}

// A block's length is read whole by the call it goes to, or refused: never cut short.
void TestFirebird::parameterBlockLength()
{
    QFETCH(ParameterBlock::Kind, kind);
    QFETCH(int, largest);
    QCOMPARE(int(ParameterBlock(kind, QByteArray(largest, '\1')).size()), largest);
    try {
        ParameterBlock(kind, QByteArray(largest + 1, '\1')).size();
        QFAIL("a block too long for its call was accepted");
    } catch (const Error &e) {
        QVERIFY2(e.message().contains(QString::number(largest)), qPrintable(e.message()));
    }
}

void TestFirebird::lockConflictEndsInError()
{
    const QString path = newDatabase(QStringLiteral("create domain dm_nam as integer;\n") + purgeSchema);
    QVERIFY(!path.isEmpty());
    Connection holder;
    attach(holder, path, false);
    Transaction holding(holder);
    Query update(holder, holding);
    update.setSql({"update CDTK set TK = 'x' where TK = 'b'"});
    update.open();

    kirve::purge::PurgeSelection selection;
    selection.setTicked(kirve::purge::Category::Balances);
    Connection connection;
    attach(connection, path, false);
    Transaction transaction(connection);
    transaction.setLockTimeout(2);
    Query purge(connection, transaction);
    purge.setSql(*kirve::purge::buildPurgeBlock(selection));
    purge.setParameter(QStringLiteral("PNAM"), 2023);

    QElapsedTimer timer;
    timer.start();
    try {
        purge.open();
        QFAIL("the purge ran over a row another transaction holds");
    } catch (const Error &e) {
        QVERIFY2(hasCode(e, isc_update_conflict), qPrintable(e.message()));
        QCOMPARE(e.sqlState(), QStringLiteral("40001"));  // a serialization failure
    }
    // The server counts the timeout in whole seconds on its own clock: it waits more than one.
    QVERIFY2(timer.elapsed() >= 1000 && timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
    connection.close();
    holding.rollback();
    QCOMPARE(rowsOf(holder, QStringLiteral("select count(*) from CDTK where NAM = 2023")), QStringList{"2"});
}

void TestFirebird::cancelFromAnotherThread()
{
    const QString path = newDatabase({});
    QVERIFY(!path.isEmpty());
    Connection connection;
    attach(connection, path, false);
    Transaction transaction(connection);
    Query endless(connection, transaction);
    endless.setSql({"execute block as declare i bigint = 0; begin while (1 = 1) do i = i + 1; end"});
    endless.prepare();

    std::thread canceller([&connection] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        connection.cancelOperation();
    });
    QElapsedTimer timer;
    timer.start();
    std::optional<Error> error;
    try {
        endless.open();
    } catch (const Error &e) {
        error = e;
    }
    canceller.join();
    QVERIFY2(error && hasCode(*error, isc_cancelled), "the statement was not cancelled");
    QVERIFY(timer.elapsed() < 10000);
    QVERIFY(connection.isConnected());
    QCOMPARE(rowsOf(connection, QStringLiteral("select 1 from rdb$database")), QStringList{"1"});
}

void TestFirebird::attachThroughServer()
{
    QVERIFY2(kirve::test::testServer().isValid(), "no test server: run through ctest");
    const QString path = newDatabase(QStringLiteral("create table T (N integer); insert into T values (5);"));
    QVERIFY(!path.isEmpty());
    Connection connection(settingsFor(path, true));
    QCOMPARE(connection.settings().connectionString(), kirve::test::testServer().address + u':' + path);
    connection.connect();
    QVERIFY(connection.isConnected());
    QCOMPARE(rowsOf(connection, QStringLiteral("select N from T")), QStringList{"5"});
    connection.close();
    QVERIFY(!connection.isConnected());
}

void TestFirebird::attachFailures_data()
{
    QTest::addColumn<bool>("throughServer");
    QTest::addColumn<QString>("database");  // relative to the test folder
    QTest::addColumn<QString>("password");  // empty: the server's
    QTest::addColumn<QString>("library");   // empty: the platform's default
    QTest::addColumn<qlonglong>("code");    // of the server's error; 0 for the client's own
    QTest::addColumn<QString>("message");   // part of the client's own error text

    QTest::newRow("wrong password") << true << "server.fdb"
                                    << "wrong" << QString() << qlonglong(isc_login) << QString();
    QTest::newRow("missing database") << true << "missing.fdb" << QString() << QString() << qlonglong(isc_io_error)
                                      << QString();
    QTest::newRow("missing embedded database")
        << false << "missing.fdb" << QString() << QString() << qlonglong(isc_io_error) << QString();
    QTest::newRow("missing client library")
        << true << "server.fdb" << QString() << "/nonexistent/libfbclient.so" << 0LL << "/nonexistent/libfbclient.so";
    QTest::newRow("not a client library")
        << true << "server.fdb" << QString() << "libz.so.1" << 0LL << "not a Firebird client library";
    // Read up to the NUL, the name would open server.fdb.
    QTest::newRow("database name with a NUL") << false << QStringLiteral("server.fdb\0/QEN.FDB") << QString()
                                              << QString() << 0LL << "The database name holds a NUL character";
}

void TestFirebird::attachFailures()
{
    QFETCH(bool, throughServer);
    QFETCH(QString, database);
    QFETCH(QString, password);
    QFETCH(QString, library);
    QFETCH(qlonglong, code);
    QFETCH(QString, message);

    QVERIFY2(kirve::test::testServer().isValid(), "no test server: run through ctest");
    const QString path = m_dir.filePath(database);
    const QString existing = m_dir.filePath("server.fdb");
    if (database.startsWith(QLatin1String("server.fdb")) && !QFileInfo::exists(existing))
        QVERIFY(kirve::test::createDatabase(existing).ok);

    ConnectionSettings settings = settingsFor(path, throughServer);
    if (!password.isEmpty())
        settings.password = password;
    settings.clientLibrary = library;
    Connection connection(settings);
    try {
        connection.connect();
        QFAIL("the attach succeeded");
    } catch (const Error &e) {
        if (code != 0)
            QVERIFY2(hasCode(e, code), qPrintable(e.message()));
        else
            QVERIFY2(contains(e.message(), message), qPrintable(e.message()));
    }
    QVERIFY(!connection.isConnected());
    connection.close();
}

// The server dies under an attached connection: the next statement fails with the network's
// error and leaves the connection detached, so that once the server is back a plain connect
// works again.
void TestFirebird::serverLostAndBack()
{
    QVERIFY2(kirve::test::testServer().isValid(), "no test server: run through ctest");
    const QString path = newDatabase(QStringLiteral("create table T (N integer); insert into T values (5);"));
    QVERIFY(!path.isEmpty());
    Connection connection;
    attach(connection, path, true);
    Transaction transaction(connection);
    Query query(connection, transaction);
    query.setSql({"select N from T"});
    query.open();

    QVERIFY(kirve::test::stopServer());
    std::optional<Error> error;
    try {
        query.close();
        query.open();
    } catch (const Error &e) {
        error = e;
    }
    QVERIFY(kirve::test::startServer());
    QVERIFY2(error && error->isConnectionLost(), error ? qPrintable(error->message()) : "no error");
    QVERIFY(!connection.isConnected());
    QVERIFY(!transaction.isActive());
    connection.close();

    connection.connect();
    QCOMPARE(rowsOf(connection, QStringLiteral("select N from T")), QStringList{"5"});
}

KIRVE_GUILESS_TEST_MAIN(TestFirebird)
#include "tst_firebird.moc"
