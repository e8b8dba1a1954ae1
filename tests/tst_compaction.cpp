// A database rebuilt into a new file and put in place of the old one, run in this process so that
// it can be given up at each of its steps: embedded, and through the private server on this
// machine.
#include "db/compaction.h"
#include "db/connection.h"
#include "db/query.h"
#include "db/transaction.h"
#include "os/filereplacement.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace kirve;

class TestCompaction : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void holdsWhatTheOldFileHeld_data();
    void holdsWhatTheOldFileHeld();
    void givenUpAtEachStep_data();
    void givenUpAtEachStep();
    void fullDiskLeavesTheOldFile_data();
    void fullDiskLeavesTheOldFile();
    void refused_data();
    void refused();

private:
    QString freshDatabase();

    QTemporaryDir dir;
    QString templatePath;
    int copies = 0;
};

namespace {

// What the tests compare beyond the 42 tables: objects of every kind, a generator moved on, and
// rows of a table of no kind.
const QStringList extras{
    "create domain DM_NOTE varchar(40) default 'ghi chú' not null",
    "create sequence SEQ_NOTE",
    "create table NOTE (ID integer not null primary key, TEXT DM_NOTE)",
    "create index NOTE_TEXT on NOTE (TEXT)",
    "create descending index NOTE_ID_DOWN on NOTE (ID)",
    "alter index NOTE_ID_DOWN inactive",
    "create view NOTE_VIEW as select ID from NOTE",
    "create exception NOTE_REFUSED 'Không được'",
    "create trigger NOTE_ID for NOTE before insert as begin new.ID = next value for SEQ_NOTE; end",
    "create procedure NOTE_TWO returns (N integer) as begin N = 2; suspend; end",
    "create role CLERK",
    "grant select on NOTE to CLERK",
    "insert into NOTE (TEXT) values ('một')",
    "insert into NOTE (TEXT) values ('hai')",
    "insert into NOTE (TEXT) values ('ba')",
};

// The metadata as isql extracts it, without the line that names the file.
QString metadataOf(const QString &database, bool throughServer)
{
    QProcess isql;
    isql.setProcessEnvironment(test::toolEnvironment());
    QStringList arguments{"-x", "-user", "SYSDBA"};
    if (throughServer)
        arguments << "-password" << test::testServer().password << test::testServer().address + u':' + database;
    else
        arguments << database;
    isql.start("isql-fb", arguments);
    if (!isql.waitForFinished(60'000) || isql.exitCode() != 0)
        return QStringLiteral("isql -x failed: ") + QString::fromLocal8Bit(isql.readAllStandardError());
    QStringList lines = QString::fromUtf8(isql.readAllStandardOutput()).split(u'\n');
    lines.removeIf([](const QString &line) { return line.contains("CREATE DATABASE"); });
    return lines.join(u'\n');
}

qint64 numberOf(const QString &database, bool throughServer, const QString &sql)
{
    db::Connection connection;
    test::attach(connection, database, throughServer);
    db::Transaction transaction(connection);
    db::Query query(connection, transaction);
    query.setSql({sql});
    query.open();
    const qint64 value = query.value(0).toLongLong();
    transaction.commit();
    connection.close();
    return value;
}

// Everything a test compares: the 42 tables' rows by year, NOTE's rows and the generator, the
// metadata.
struct Held {
    test::RowCounts rows;
    qint64 notes = 0;
    qint64 generator = 0;
    QString metadata;
    friend bool operator==(const Held &, const Held &) = default;
};

Held heldIn(const QString &database, bool throughServer)
{
    return {test::countRows(database, throughServer), numberOf(database, throughServer, "select count(*) from NOTE"),
            numberOf(database, throughServer, "select gen_id(SEQ_NOTE, 0) from rdb$database"),
            metadataOf(database, throughServer)};
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The file's identity and ownership, to tell that it was not replaced nor changed hands.
os::FileStatus statusOf(const QString &path)
{
    QString error;
    return os::fileStatus(path, error).value_or(os::FileStatus{});
}

// Whether the database is online: a shut-down one says its mode here.
qint64 shutdownModeOf(const QString &database, bool throughServer)
{
    return numberOf(database, throughServer, "select mon$shutdown_mode from mon$database");
}

}  // namespace

void TestCompaction::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY2(test::testServer().isValid(), "run through ctest: the private server fixture is needed");
    templatePath = dir.filePath("template/QEN.FDB");
    const test::IsqlResult made = test::makeSampleDatabase(templatePath, {"--years", "2023 2024", "--rows", "2000"});
    QVERIFY2(made.ok, qPrintable(made.output));
    test::executeStatements(templatePath, false, extras);
    // A year purged: its pages are free inside the file, which only a rebuild gives back.
    QStringList purge;
    for (const QString &table : selectedTables(test::selectionOf(test::allKinds())))
        purge << QStringLiteral("delete from %1 where NAM = 2023").arg(table);
    test::executeStatements(templatePath, false, purge);
}

QString TestCompaction::freshDatabase()
{
    return test::freshCopy(templatePath, dir.filePath(QStringLiteral("copy%1/QEN.FDB").arg(++copies)));
}

void TestCompaction::holdsWhatTheOldFileHeld_data()
{
    QTest::addColumn<bool>("throughServer");
    QTest::addColumn<bool>("removeOld");
    QTest::newRow("embedded, the old file kept") << false << false;
    QTest::newRow("embedded, the old file removed") << false << true;
    QTest::newRow("server, the old file kept") << true << false;
    QTest::newRow("server, the old file removed") << true << true;
}

// The new file at the name holds exactly what the old one held, is smaller, and has the old
// file's owner, group and mode; the old file is kept beside it, whole and online, or removed.
void TestCompaction::holdsWhatTheOldFileHeld()
{
    QFETCH(bool, throughServer);
    QFETCH(bool, removeOld);
    const QString database = freshDatabase();
    const QString folder = QFileInfo(database).absolutePath();
    // Another owner than this process, as a server's database has.
    QCOMPARE(::chown(QFile::encodeName(database).constData(), 1234, 2345), 0);
    QCOMPARE(::chmod(QFile::encodeName(database).constData(), 0640), 0);
    const Held before = heldIn(database, throughServer);
    const os::FileStatus old = statusOf(database);

    db::Compaction compaction;
    const db::CompactionResult result = compaction.run(test::settingsFor(database, throughServer), {}, removeOld);

    QCOMPARE(result.file, database);
    QCOMPARE(result.bytesBefore, old.size);
    const os::FileStatus now = statusOf(database);
    QCOMPARE(result.bytesAfter, now.size);
    QVERIFY2(now.size < old.size, qPrintable(QStringLiteral("%1 bytes, from %2").arg(now.size).arg(old.size)));
    QVERIFY(!now.isSameFile(old));
    QCOMPARE(now.owner, 1234);
    QCOMPARE(now.group, 2345);
    QCOMPARE(now.mode, 0640u);
    QVERIFY(result.problem.isEmpty());
    QCOMPARE(heldIn(database, throughServer), before);
    QCOMPARE(shutdownModeOf(database, throughServer), 0);

    const QString kept = database + ".before-compact";
    if (removeOld) {
        QVERIFY(result.oldFile.isEmpty());
        QCOMPARE(entriesOf(folder), QStringList{"QEN.FDB"});
        return;
    }
    QCOMPARE(result.oldFile, kept);
    QCOMPARE(entriesOf(folder), (QStringList{"QEN.FDB", "QEN.FDB.before-compact"}));
    QVERIFY(statusOf(kept).isSameFile(old));
    QCOMPARE(shutdownModeOf(kept, throughServer), 0);
    QCOMPARE(heldIn(kept, throughServer), before);
}

void TestCompaction::givenUpAtEachStep_data()
{
    QTest::addColumn<bool>("throughServer");
    QTest::addColumn<QString>("when");
    for (const bool server : {false, true}) {
        for (const char *when : {"backing up", "checking", "swapping"}) {
            QTest::addRow("%s, %s", server ? "server" : "embedded", when) << server << QString::fromLatin1(when);
        }
    }
}

// Given up at any step before the swap (as a stop signal does), the old file is at its name,
// the same file, unchanged and online, and nothing of the new one is left beside it.
void TestCompaction::givenUpAtEachStep()
{
    QFETCH(bool, throughServer);
    QFETCH(QString, when);
    const QString database = freshDatabase();
    const QString folder = QFileInfo(database).absolutePath();
    const Held before = heldIn(database, throughServer);
    const os::FileStatus old = statusOf(database);

    db::Compaction compaction;
    db::Compaction::Observer observer;
    bool givenUp = false;
    const auto giveUp = [&] {
        givenUp = true;
        compaction.abandon();
    };
    observer.backingUp = [&](qint64) {
        if (when == "backing up" && !givenUp)
            giveUp();
    };
    observer.stepStarted = [&](db::Compaction::Step step) {
        if ((when == "checking" && step == db::Compaction::Step::Check)
            || (when == "swapping" && step == db::Compaction::Step::Swap))
            giveUp();
    };
    QVERIFY_THROWS_EXCEPTION(db::Error, compaction.run(test::settingsFor(database, throughServer), {}, true, observer));
    QVERIFY(givenUp);
    QVERIFY(compaction.shutDownDatabase().isEmpty());
    QCOMPARE(entriesOf(folder), QStringList{"QEN.FDB"});
    QVERIFY(statusOf(database).isSameFile(old));
    QCOMPARE(shutdownModeOf(database, throughServer), 0);
    // Embedded, the engine of this process reads on for a backup given up, to the end of the
    // database; another process (isql) opens the file once it has.
    QTRY_COMPARE_WITH_TIMEOUT(metadataOf(database, throughServer), before.metadata, 30'000);
    QCOMPARE(heldIn(database, throughServer), before);
}

void TestCompaction::fullDiskLeavesTheOldFile_data()
{
    QTest::addColumn<bool>("throughServer");
    QTest::newRow("embedded") << false;
    QTest::newRow("server") << true;
}

// A file system with room for the database and not for the new file: the run fails, the old
// file stays at its name, unchanged, and nothing of the new one is left.
void TestCompaction::fullDiskLeavesTheOldFile()
{
    QFETCH(bool, throughServer);
    const QString folder = dir.filePath(QStringLiteral("small%1").arg(++copies));
    QVERIFY(QDir().mkpath(folder));
    const qint64 room = QFileInfo(templatePath).size() + 1024 * 1024;
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", QStringLiteral("size=%1").arg(room), "tmpfs", folder}) != 0)
        QSKIP("a small file system needs mount, as root");
    const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {folder}); });
    const QString database = test::freshCopy(templatePath, folder + "/QEN.FDB");
    const Held before = heldIn(database, throughServer);
    const os::FileStatus old = statusOf(database);

    db::Compaction compaction;
    QVERIFY_THROWS_EXCEPTION(db::Error, compaction.run(test::settingsFor(database, throughServer), {}, true));
    QCOMPARE(entriesOf(folder), QStringList{"QEN.FDB"});
    QVERIFY(statusOf(database).isSameFile(old));
    QCOMPARE(shutdownModeOf(database, throughServer), 0);
    QCOMPARE(heldIn(database, throughServer), before);
}

void TestCompaction::refused_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("said");
    QTest::newRow("another attachment") << "attachment"
                                        << "it is in use by attachment ";
    QTest::newRow("another machine's server") << "remote"
                                              << "is another machine";
    QTest::newRow("an earlier compaction's old file") << "kept file"
                                                      << "the old file of an earlier compaction";
    QTest::newRow("a link at the name") << "link"
                                        << "is not a file on this machine";
}

// Refused before anything is done, in words that name what is in the way: the database, and
// whatever was beside it, as they were.
void TestCompaction::refused()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, said);
    const QString database = freshDatabase();
    const QString folder = QFileInfo(database).absolutePath();
    db::ConnectionSettings settings = test::settingsFor(database, true);
    QString named = database;
    std::optional<test::HeldRow> held;
    if (obstacle == "attachment") {
        held.emplace(database, "CDTK", 2024);
    } else if (obstacle == "remote") {
        settings.server = "192.0.2.1/3050";
    } else if (obstacle == "kept file") {
        QVERIFY(QFile::copy(templatePath, database + ".before-compact"));
    } else {
        named = folder + "/link.fdb";
        QVERIFY(QFile::link(database, named));
        settings.database = named;
    }
    const QStringList entries = entriesOf(folder);
    const os::FileStatus old = statusOf(database);

    db::Compaction compaction;
    try {
        compaction.run(settings, {}, true);
        QFAIL("not refused");
    } catch (const db::Error &error) {
        QVERIFY2(error.message().contains(said), qPrintable(error.message()));
        QVERIFY2(error.message().contains(named), qPrintable(error.message()));
        if (obstacle == "attachment")  // who holds it: this test program
            QVERIFY2(error.message().contains(QCoreApplication::applicationFilePath()), qPrintable(error.message()));
    }
    held.reset();
    QCOMPARE(entriesOf(folder), entries);
    QVERIFY(statusOf(database).isSameFile(old));
    QCOMPARE(shutdownModeOf(database, true), 0);
}

KIRVE_GUILESS_TEST_MAIN(TestCompaction)
#include "tst_compaction.moc"
