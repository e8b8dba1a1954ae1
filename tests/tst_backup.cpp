#include "db/connection.h"
#include "db/error.h"
#include "db/backup.h"
#include "db/thismachine.h"
#include "os/privatefolder.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>
#include <thread>

using namespace kirve;

class TestBackup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void restoresTheSameRows_data();
    void restoresTheSameRows();
    void refusedWithoutLeavingAFile_data();
    void refusedWithoutLeavingAFile();
    void changedUnderTheBackup_data();
    void changedUnderTheBackup();
    void twoBackupsToOneName();
    void foldersOfOthersStay();
    void relativeNameIsThisFolders_data();
    void relativeNameIsThisFolders();
    void thisMachine_data();
    void thisMachine();

private:
    QString freshFolder();

    QTemporaryDir dir;
    QString samplePath;
    int folders = 0;
};

namespace {

const char *modeName(bool throughServer)
{
    return throughServer ? "server" : "embedded";
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A row of `values` for the embedded engine and one for the server, after "throughServer".
template <typename... Values>
void addModeRows(const char *name, const Values &...values)
{
    for (bool throughServer : {false, true}) {
        QTestData &row = QTest::addRow("%s: %s", modeName(throughServer), name) << throughServer;
        ((row << values), ...);
    }
}

}  // namespace

void TestBackup::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY2(test::testServer().isValid(), "run through ctest: the private server fixture is needed");
    samplePath = dir.filePath("sample/QEN.FDB");
    const test::IsqlResult made = test::makeSampleDatabase(samplePath, {"--years", "2023 2024 0", "--rows", "40"});
    QVERIFY2(made.ok, qPrintable(made.output));
}

// A new folder with a copy of the sample database in it.
QString TestBackup::freshFolder()
{
    const QString folder = dir.filePath(QStringLiteral("run%1").arg(++folders));
    test::freshCopy(samplePath, folder + QStringLiteral("/QEN.FDB"));
    return folder;
}

void TestBackup::restoresTheSameRows_data()
{
    QTest::addColumn<bool>("throughServer");
    QTest::addColumn<bool>("withProgress");
    addModeRows("quiet", false);
    addModeRows("with progress", true);
}

// The backup, restored by gbak, holds every row of every table and year. Its file is the size
// reported and readable by its owner alone, whatever the umask.
void TestBackup::restoresTheSameRows()
{
    QFETCH(bool, throughServer);
    QFETCH(bool, withProgress);
    const QString folder = freshFolder();
    const QString database = folder + QStringLiteral("/QEN.FDB");
    // A name beyond ASCII: the service must take the database's name as UTF-8.
    const QString file = folder + QStringLiteral("/Sao lưu/năm 2024.fbk");
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));

    QList<qint64> progress;
    db::Backup backup(test::settingsFor(database, throughServer), file);
    const db::BackupResult result = withProgress ? backup.run([&progress](qint64 bytes) { progress << bytes; })
                                                 : backup.run();

    QCOMPARE(result.file, file);
    QCOMPARE(result.size, QFileInfo(file).size());
    QCOMPARE(QFileInfo(file).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
    if (withProgress) {
        QVERIFY(!progress.isEmpty());
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QCOMPARE(progress.last(), result.size);
    }

    const QString restored = folder + QStringLiteral("/RESTORED.FDB");
    const QString failure = test::restoreBackup(file, restored);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const test::RowCounts before = test::countRows(database, throughServer);
    QCOMPARE(before.value(QStringLiteral("CTKT_D")).value(2024), qint64(40));
    QCOMPARE(test::countRows(restored, false), before);
}

void TestBackup::refusedWithoutLeavingAFile_data()
{
    QTest::addColumn<bool>("throughServer");
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");  // a part of the error's text

    addModeRows("an existing file", QStringLiteral("existing"), QStringLiteral("exists already"));
    addModeRows("the database itself", QStringLiteral("database"), QStringLiteral("exists already"));
    addModeRows("a link that leads nowhere", QStringLiteral("dangling link"), QStringLiteral("exists already"));
    addModeRows("a folder that does not exist", QStringLiteral("missing folder"),
                QStringLiteral("Cannot open the folder"));
    // Below a file: nobody, root included, can make a file there, whatever the file system.
    addModeRows("a place that cannot be written", QStringLiteral("unwritable"),
                QStringLiteral("Cannot open the folder"));
    addModeRows("a NUL in the name", QStringLiteral("nul"), QStringLiteral("NUL"));
}

// Each fails with an error that says why, before the service starts, and leaves the folder as
// it was: an existing file byte for byte, a link still leading nowhere.
void TestBackup::refusedWithoutLeavingAFile()
{
    QFETCH(bool, throughServer);
    QFETCH(QString, situation);
    QFETCH(QString, message);
    const QString folder = freshFolder();
    const QString database = folder + QStringLiteral("/QEN.FDB");
    const QByteArray existingBytes("an earlier backup\0\x01\x02", 20);
    const QString linkTarget = folder + QStringLiteral("/nowhere.fbk");

    QString file = folder + QStringLiteral("/backup.fbk");
    if (situation == "existing") {
        QFile existing(file);
        QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write(existingBytes) == existingBytes.size());
    } else if (situation == "database") {
        file = database;
    } else if (situation == "dangling link") {
        QVERIFY(QFile::link(linkTarget, file));
    } else if (situation == "missing folder") {
        file = folder + QStringLiteral("/missing/backup.fbk");
    } else if (situation == "unwritable") {
        file = database + QStringLiteral("/backup.fbk");
    } else if (situation == "nul") {
        file = folder + QStringLiteral("/back") + QChar(u'\0') + QStringLiteral("up.fbk");
    }
    const QStringList entriesBefore = entriesOf(folder);
    const QByteArray databaseBefore = contentOf(database);

    try {
        db::Backup(test::settingsFor(database, throughServer), file).run([](qint64) {});
        QFAIL("the backup was made");
    } catch (const db::Error &error) {
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
    }

    QCOMPARE(entriesOf(folder), entriesBefore);
    QCOMPARE(contentOf(database), databaseBefore);
    if (situation == "existing")
        QCOMPARE(contentOf(file), existingBytes);
    QVERIFY(!QFileInfo::exists(linkTarget));
}

void TestBackup::changedUnderTheBackup_data()
{
    QTest::addColumn<bool>("throughServer");
    QTest::addColumn<QString>("change");  // made while the backup is being written
    QTest::addColumn<QString>("message");

    // Another local user's link, planted where the backup is going: root must not write through
    // it into the file it leads to.
    addModeRows("a link planted at the name", QStringLiteral("link"), QStringLiteral("something else is there now"));
    addModeRows("a file made at the name", QStringLiteral("file"), QStringLiteral("something else is there now"));
    addModeRows("the folder removed", QStringLiteral("folder removed"), QStringLiteral("Cannot give"));
    addModeRows("given up", QStringLiteral("abandon"), QStringLiteral("given up"));
}

// What happens to the name or its folder while the backup is written: the backup fails, and
// nothing of it is left; whatever another put at the name stays as it was, and nothing is
// written through a link.
void TestBackup::changedUnderTheBackup()
{
    QFETCH(bool, throughServer);
    QFETCH(QString, change);
    QFETCH(QString, message);
    const QString folder = freshFolder();
    const QString outFolder = folder + QStringLiteral("/out");
    QVERIFY(QDir().mkpath(outFolder));
    const QString file = outFolder + QStringLiteral("/backup.fbk");
    const QString secret = folder + QStringLiteral("/secret");
    QFile secretFile(secret);
    QVERIFY(secretFile.open(QIODevice::WriteOnly) && secretFile.write("root's own") == 10);
    secretFile.close();

    db::Backup backup(test::settingsFor(folder + QStringLiteral("/QEN.FDB"), throughServer), file);
    bool changed = false;
    try {
        backup.run([&](qint64) {
            if (changed)
                return;
            changed = true;
            if (change == "link") {
                QVERIFY(QFile::link(secret, file));
            } else if (change == "file") {
                QFile other(file);
                QVERIFY(other.open(QIODevice::WriteOnly) && other.write("another run's") == 13);
            } else if (change == "folder removed") {
                QVERIFY(QDir(outFolder).removeRecursively());
            } else {
                backup.abandon();
            }
        });
        QFAIL("the backup was made");
    } catch (const db::Error &error) {
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
    }
    QVERIFY(changed);
    QCOMPARE(contentOf(secret), QByteArray("root's own"));
    if (change == "link")
        QCOMPARE(QFileInfo(file).symLinkTarget(), secret);
    else if (change == "file")
        QCOMPARE(contentOf(file), QByteArray("another run's"));
    else if (change == "abandon")
        QCOMPARE(entriesOf(outFolder), QStringList());
    else
        QVERIFY(!QFileInfo::exists(outFolder));
}

// Two backups of two databases given the same name at the same time: one of them is there, whole,
// and is the backup of its own database; the other fails and leaves nothing.
// The hidden folder of a run still going, and one that looks like this program's but is not
// marked as its own, stay when another run makes one beside them.
void TestBackup::foldersOfOthersStay()
{
    QTemporaryDir here;
    QVERIFY(here.isValid());
    QString error;
    const std::unique_ptr<os::PrivateFolder> live = os::PrivateFolder::createBeside(here.filePath("a.fbk"), error);
    QVERIFY2(live, qPrintable(error));
    QVERIFY(QDir(here.path()).mkpath(".kirve-Others/inside"));
    const std::unique_ptr<os::PrivateFolder> next = os::PrivateFolder::createBeside(here.filePath("b.fbk"), error);
    QVERIFY2(next, qPrintable(error));
    const QStringList folders = QDir(here.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(folders.size(), 3);
    QVERIFY(folders.contains(".kirve-Others"));
    QVERIFY(QFileInfo::exists(live->filePath("")));
}

void TestBackup::twoBackupsToOneName()
{
    const QString first = freshFolder();
    const QString second = freshFolder();
    test::executeStatements(second + QStringLiteral("/QEN.FDB"), false, {"delete from CDTK where NAM = 2024"});
    const QString file = dir.filePath(QStringLiteral("shared-%1.fbk").arg(folders));

    struct Attempt {
        QString database;
        std::optional<db::BackupResult> result;
        QString error;
    };
    Attempt attempts[] = {{first + QStringLiteral("/QEN.FDB"), {}, {}}, {second + QStringLiteral("/QEN.FDB"), {}, {}}};
    std::vector<std::thread> threads;
    for (Attempt &attempt : attempts) {
        threads.emplace_back([&attempt, &file] {
            try {
                attempt.result = db::Backup(test::settingsFor(attempt.database, true), file).run();
            } catch (const db::Error &error) {
                attempt.error = error.message();
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    const auto made = std::ranges::find_if(attempts, [](const Attempt &attempt) { return attempt.result.has_value(); });
    QVERIFY2(made != std::end(attempts), qPrintable(attempts[0].error + u'\n' + attempts[1].error));
    const Attempt &failed = attempts[made == attempts ? 1 : 0];
    QVERIFY2(!failed.result && (failed.error.contains("exists already") || failed.error.contains("something else")),
             qPrintable(failed.error));
    QCOMPARE(made->result->size, QFileInfo(file).size());
    const QString restored = dir.filePath(QStringLiteral("restored-%1.fdb").arg(folders));
    const QString failure = test::restoreBackup(file, restored);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(test::countRows(restored, false), test::countRows(made->database, true));
}

void TestBackup::relativeNameIsThisFolders_data()
{
    test::addThroughServerRows();
}

// A relative name is a file in the folder the program runs in, wherever the server runs.
void TestBackup::relativeNameIsThisFolders()
{
    QFETCH(bool, throughServer);
    const QString folder = freshFolder();
    const QString workFolder = folder + QStringLiteral("/here");
    QVERIFY(QDir().mkpath(workFolder));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(workFolder));
    const auto back = qScopeGuard([&previous] { QDir::setCurrent(previous); });

    const db::BackupResult result =
        db::Backup(test::settingsFor(folder + QStringLiteral("/QEN.FDB"), throughServer), "relative.fbk").run();
    QCOMPARE(result.file, QStringLiteral("relative.fbk"));
    QCOMPARE(QFileInfo(workFolder + QStringLiteral("/relative.fbk")).size(), result.size);
}

void TestBackup::thisMachine_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("local");
    QTest::newRow("IPv4 loopback with a port") << "127.0.0.1/3050" << true;
    QTest::newRow("elsewhere in 127/8") << "127.1.2.3" << true;
    QTest::newRow("127.1, the short spelling") << "127.1" << true;
    QTest::newRow("loopback in hexadecimal") << "0x7f.0.0.1/3050" << true;
    QTest::newRow("loopback as one number") << "2130706433" << true;
    QTest::newRow("0.0.0.0, which reaches this machine") << "0.0.0.0" << true;
    QTest::newRow("localhost, any case") << "LocalHost/3051" << true;
    QTest::newRow("IPv6 loopback") << "[::1]/3050" << true;
    QTest::newRow("IPv4 loopback as IPv6") << "[::ffff:127.0.0.1]" << true;
    QTest::newRow("this host's name") << QSysInfo::machineHostName() << true;
    QTest::newRow("another address") << "192.0.2.10/3050" << false;
    QTest::newRow("past 127/8") << "128.0.0.1" << false;
    QTest::newRow("another IPv6 address") << "[2001:db8::1]/3050" << false;
    QTest::newRow("another name") << "ketoan.example.org" << false;
}

void TestBackup::thisMachine()
{
    QFETCH(QString, server);
    QFETCH(bool, local);
    QCOMPARE(db::isThisMachine(server), local);
}

KIRVE_GUILESS_TEST_MAIN(TestBackup)
#include "tst_backup.moc"
