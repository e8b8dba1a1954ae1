// A database rebuilt into a new file and put in place of the old one, run in this process so that
// it can be given up at each of its steps: embedded, and through the private server on this
// machine.
#include "backup/compaction.h"
#include "backup/compactionrecord.h"
#include "db/connection.h"
#include "db/databaseproperties.h"
#include "db/query.h"
#include "db/transaction.h"
#include "os/filereplacement.h"
#include "os/privatefolder.h"
#include "testsupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace kirve;
using OldFile = backup::Compaction::OldFile;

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
    void aWriteBetweenTheBackupAndTheSwapIsNotLost();
    void keepsTheHeader_data();
    void keepsTheHeader();
    void killedRunIsPutBackByTheNext_data();
    void killedRunIsPutBackByTheNext();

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
    transaction.setReadOnly(true);  // a read-only database takes no other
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

// Runs gfix on a database file with the embedded engine, as its administrator would.
bool gfix(const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(test::toolEnvironment());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start("gfix", arguments);
    return process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A database with a table, made by the embedded engine as `user`, who owns it then.
bool createOwnedBy(const QString &user, const QString &path)
{
    QProcess isql;
    isql.setProcessEnvironment(test::toolEnvironment());
    isql.start("isql-fb", {"-q", "-bail"});
    isql.write(
        QStringLiteral("create database '%1' user %2; create table T (N integer); commit;\n").arg(path, user).toUtf8());
    isql.closeWriteChannel();
    return isql.waitForFinished(60'000) && isql.exitStatus() == QProcess::NormalExit && isql.exitCode() == 0;
}

// kirve-purge with the arguments, through the private server; its exit status and standard error.
struct Run {
    int exitCode = -1;
    QString errors;
};

void startPurge(QProcess &process, const QStringList &arguments)
{
    QProcessEnvironment environment = test::toolEnvironment();
    environment.insert(QStringLiteral("ISC_PASSWORD"), test::testServer().password);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KIRVE_PURGE_PROGRAM), arguments);
}

Run finish(QProcess &process)
{
    process.waitForFinished(300'000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

// Whether a compaction's record of what it changed is beside the database.
bool recordBeside(const QString &database)
{
    const QDir folder = QFileInfo(database).dir();
    for (const QString &name : folder.entryList({".kirve-*"}, QDir::Dirs | QDir::Hidden)) {
        if (QFileInfo::exists(folder.filePath(name + "/" + os::privateFolderRecordFile)))
            return true;
    }
    return false;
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
    for (const QString &table : purge::selectedTables(test::selectionOf(test::allKinds())))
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

    backup::Compaction compaction;
    const backup::CompactionResult result =
        compaction.run(test::settingsFor(database, throughServer), {}, removeOld ? OldFile::Remove : OldFile::Keep);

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

    backup::Compaction compaction;
    backup::Compaction::Observer observer;
    bool givenUp = false;
    const auto giveUp = [&] {
        givenUp = true;
        compaction.abandon();
    };
    observer.backingUp = [&](qint64) {
        if (when == "backing up" && !givenUp)
            giveUp();
    };
    observer.stepStarted = [&](backup::Compaction::Step step) {
        if ((when == "checking" && step == backup::Compaction::Step::Check)
            || (when == "swapping" && step == backup::Compaction::Step::Swap))
            giveUp();
    };
    QVERIFY_THROWS_EXCEPTION(db::Error,
                             compaction.run(test::settingsFor(database, throughServer), {}, OldFile::Remove, observer));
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

    backup::Compaction compaction;
    QVERIFY_THROWS_EXCEPTION(db::Error,
                             compaction.run(test::settingsFor(database, throughServer), {}, OldFile::Remove));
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
                                        << "it is a symbolic link, to ";
    QTest::newRow("a second name") << "hard link"
                                   << "the file has 2 names (hard links)";
    QTest::newRow("more files than one") << "secondary file"
                                         << "it is kept in more than one file (also ";
    QTest::newRow("a shadow") << "shadow"
                              << "it has a shadow, ";
    QTest::newRow("another owner, through the server") << "owner"
                                                       << "it belongs to KETOAN";
    QTest::newRow("another run compacting it") << "live run"
                                               << "another run of kirve-purge is compacting it now";
    QTest::newRow("shut down by someone else") << "shutdown"
                                               << "it is shut down (single-user maintenance); gfix -online";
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
    std::unique_ptr<os::PrivateFolder> live;  // a run that compacts the database now
    QString problem;                          // of the live run's folder
    if (obstacle == "attachment") {
        held.emplace(database, "CDTK", 2024);
    } else if (obstacle == "remote") {
        settings.server = "192.0.2.1/3050";
    } else if (obstacle == "kept file") {
        QVERIFY(QFile::copy(templatePath, database + ".before-compact"));
    } else if (obstacle == "link") {
        named = folder + "/link.fdb";
        QVERIFY(QFile::link(database, named));
        settings.database = named;
    } else if (obstacle == "hard link") {
        QCOMPARE(::link(QFile::encodeName(database).constData(), QFile::encodeName(folder + "/other.fdb").constData()),
                 0);
    } else if (obstacle == "secondary file") {
        test::executeStatements(database, false,
                                {QStringLiteral("alter database add file '%1/QEN.FD2' starting at "
                                                "page 100000")
                                     .arg(folder)});
    } else if (obstacle == "shadow") {
        test::executeStatements(database, false, {QStringLiteral("create shadow 1 '%1/QEN.SHD'").arg(folder)});
    } else if (obstacle == "owner") {
        QVERIFY(QFile::remove(database));
        QVERIFY(createOwnedBy("KETOAN", database));
    } else if (obstacle == "shutdown") {
        db::shutDownToOneAttachment(db::ClientLibrary::load(settings.clientLibraryCandidates()), settings, database);
    } else {
        live = os::PrivateFolder::createBeside(database, problem, os::PrivateFolder::AtPath::MayBeTaken);
        QVERIFY2(live, qPrintable(problem));
        const os::FileStatus file = statusOf(database);
        const backup::CompactionRecord record{database, file.device, file.inode, true};
        QVERIFY(live->writeFile(os::privateFolderRecordFile, record.text(), problem));
    }
    const QStringList entries = entriesOf(folder);
    const os::FileStatus old = statusOf(database);

    backup::Compaction compaction;
    try {
        compaction.run(settings, {}, OldFile::Remove);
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
    if (obstacle == "shutdown")  // as it was found, and left so
        db::bringOnline(db::ClientLibrary::load(settings.clientLibraryCandidates()), settings, database);
    QCOMPARE(shutdownModeOf(database, true), 0);
}

// Through the server the one attachment that the shutdown allows is free for a moment once the
// backup has let go of it. A writer takes it at that moment and changes a row: whatever it was
// let commit is in the database at the name afterwards, which is compacted all the same.
void TestCompaction::aWriteBetweenTheBackupAndTheSwapIsNotLost()
{
    const QString database = freshDatabase();
    backup::Compaction compaction;
    backup::Compaction::Observer observer;
    bool attached = false;
    bool committed = false;
    QString refusal;
    observer.stepStarted = [&](backup::Compaction::Step step) {
        if (step != backup::Compaction::Step::Restore)
            return;
        db::Connection writer(test::settingsFor(database, true));
        for (const QDeadlineTimer deadline(10'000); !attached && !deadline.hasExpired(); QThread::msleep(10)) {
            try {
                writer.connect();
                attached = true;
            } catch (const db::Error &) {
                // The backup's attachment may still be there.
            }
        }
        try {
            db::Transaction transaction(writer);
            db::Query query(writer, transaction);
            query.setSql({"update NOTE set TEXT = 'viết giữa chừng' where TEXT = 'một'"});
            query.open();
            transaction.commit();
            committed = true;
        } catch (const db::Error &error) {
            refusal = error.message();
        }
    };
    const backup::CompactionResult result =
        compaction.run(test::settingsFor(database, true), {}, OldFile::Remove, observer);
    QVERIFY(attached);
    QVERIFY(result.problem.isEmpty());
    QVERIFY(result.bytesAfter < result.bytesBefore);
    QCOMPARE(numberOf(database, true, "select count(*) from NOTE where TEXT = 'viết giữa chừng'"), committed ? 1 : 0);
    QVERIFY2(!committed && refusal.contains("read-only"), qPrintable(refusal));
    QCOMPARE(shutdownModeOf(database, true), 0);
    QCOMPARE(numberOf(database, true, "select mon$read_only from mon$database"), 0);
}

void TestCompaction::keepsTheHeader_data()
{
    QTest::addColumn<bool>("throughServer");
    QTest::addColumn<QStringList>("gfixOptions");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    const struct {
        const char *name;
        QStringList options;
        const char *column;
        const char *value;
    } settings[] = {
        {"read-only", {"-mode", "read_only"}, "mon$read_only", "1"},
        {"no space reserved", {"-use", "full"}, "mon$reserve_space", "0"},
        {"forced writes off", {"-write", "async"}, "mon$forced_writes", "0"},
        {"sweep interval", {"-housekeeping", "1234"}, "mon$sweep_interval", "1234"},
    };
    for (const bool server : {false, true}) {
        for (const auto &setting : settings) {
            QTest::addRow("%s, %s", server ? "server" : "embedded", setting.name)
                << server << setting.options << setting.column << setting.value;
        }
    }
    // Embedded, the copy is made as the owner (through a server it would be its user's: refused).
    QTest::newRow("embedded, another owner") << false << QStringList() << "mon$owner"
                                             << "KETOAN";
}

// What the database's header says of it is what the new file's says: every setting of the old
// file's, whatever the run changes of the old file meanwhile.
void TestCompaction::keepsTheHeader()
{
    QFETCH(bool, throughServer);
    QFETCH(QStringList, gfixOptions);
    QFETCH(QString, column);
    QFETCH(QString, value);
    QString database = freshDatabase();
    if (column == "mon$owner") {
        database = dir.filePath(QStringLiteral("owned%1/QEN.FDB").arg(++copies));
        QVERIFY(QDir().mkpath(QFileInfo(database).absolutePath()));
        QVERIFY(createOwnedBy("KETOAN", database));
    }
    if (!gfixOptions.isEmpty())
        QVERIFY(gfix(QStringList(gfixOptions) << database));
    const QString query = QStringLiteral("select trim(%1) from mon$database").arg(column);
    const auto setting = [&](const QString &file) {
        db::Connection connection;
        test::attach(connection, file, throughServer);
        db::Transaction transaction(connection);
        transaction.setReadOnly(true);
        db::Query read(connection, transaction);
        read.setSql({query});
        read.open();
        return read.value(0).toString();
    };
    QCOMPARE(setting(database), value);

    backup::Compaction compaction;
    const backup::CompactionResult result =
        compaction.run(test::settingsFor(database, throughServer), {}, OldFile::Keep);
    QVERIFY(result.problem.isEmpty());
    QCOMPARE(setting(database), value);
    QCOMPARE(setting(result.oldFile), value);  // the old file as it was
    QCOMPARE(shutdownModeOf(result.oldFile, throughServer), 0);
}

void TestCompaction::killedRunIsPutBackByTheNext_data()
{
    QTest::addColumn<int>("afterMs");
    for (const int after : {0, 150, 400, 1000, 2500})
        QTest::addRow("killed %d ms after the shutdown", after) << after;
}

// kirve-purge --compact through the server, killed (SIGKILL) at a moment after it shut the
// database down and made it read-only: the next run of kirve-purge, whatever it is, finds its
// record and puts the database back, online and writable, holding what it held, with nothing
// of the killed run beside it but the old file, should it have been put aside already.
void TestCompaction::killedRunIsPutBackByTheNext()
{
    QFETCH(int, afterMs);
    const QString database = freshDatabase();
    const QString folder = QFileInfo(database).absolutePath();
    const Held before = heldIn(database, true);
    const QString named = test::testServer().address + u':' + database;

    QProcess compacting;
    startPurge(compacting, {"--compact", "-d", named});
    QTRY_VERIFY_WITH_TIMEOUT(recordBeside(database) || compacting.state() == QProcess::NotRunning, 30'000);
    QThread::msleep(afterMs);
    ::kill(pid_t(compacting.processId()), SIGKILL);
    finish(compacting);

    QProcess next;
    startPurge(next, {"--dry-run", "-y", "2024", "-k", "all", "-d", named});
    const Run run = finish(next);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QVERIFY(!recordBeside(database));
    for (const QString &file : {database, database + ".before-compact"}) {
        if (!QFileInfo::exists(file))
            continue;
        QCOMPARE(shutdownModeOf(file, true), 0);
        QCOMPARE(numberOf(file, true, "select mon$read_only from mon$database"), 0);
    }
    const QStringList entries = entriesOf(folder);
    QVERIFY2(entries == QStringList{"QEN.FDB"} || entries == (QStringList{"QEN.FDB", "QEN.FDB.before-compact"}),
             qPrintable(entries.join(", ")));
    QCOMPARE(heldIn(database, true), before);
}

KIRVE_GUILESS_TEST_MAIN(TestCompaction)
#include "tst_compaction.moc"
