#include "backup/backup.h"
#include "db/clientlibrary.h"
#include "db/connection.h"
#include "db/error.h"
#include "db/servicemanager.h"
#include "os/privatefolder.h"
#include "os/thismachine.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include <sys/statvfs.h>
#include <unistd.h>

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
    void onAStickWithoutHardLinks_data();
    void onAStickWithoutHardLinks();
    void restoreFedPastItsEnd();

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

// A USB stick's file system, which has no hard links: an exFAT image, mounted through its FUSE
// driver on a loop device (the kernel here may have no FAT driver to load). Needs root and
// mkfs.exfat, losetup and mount.exfat-fuse; why it could not be made is in problem().
class ExfatStick {
public:
    ExfatStick(const QString &image, const QString &folder, qint64 bytes) : m_folder(folder)
    {
        if (::geteuid() != 0) {
            m_problem = QStringLiteral("mounting a file system needs root");
            return;
        }
        QFile file(image);
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || !file.resize(bytes)) {
            m_problem = QStringLiteral("cannot make %1").arg(image);
            return;
        }
        file.close();
        if (!run(QStringLiteral("mkfs.exfat"), {image}))
            return;
        QString device;
        if (!run(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), image}, &device))
            return;
        m_device = device.trimmed();
        m_mounted = run(QStringLiteral("mount.exfat-fuse"), {m_device, folder});
    }
    ~ExfatStick()
    {
        // Lazily when busy: a file still open in this process keeps it mounted until it closes.
        if (m_mounted && !run(QStringLiteral("umount"), {m_folder}))
            run(QStringLiteral("umount"), {QStringLiteral("--lazy"), m_folder});
        if (!m_device.isEmpty())
            run(QStringLiteral("losetup"), {QStringLiteral("--detach"), m_device});
    }
    ExfatStick(const ExfatStick &) = delete;
    ExfatStick &operator=(const ExfatStick &) = delete;

    QString problem() const { return m_mounted ? QString() : m_problem; }

    // Takes room with a file until only `left` bytes are free.
    bool leaveFree(qint64 left)
    {
        struct statvfs room {};
        if (::statvfs(QFile::encodeName(m_folder).constData(), &room) != 0)
            return false;
        qint64 filler = qint64(room.f_bavail) * qint64(room.f_frsize) - left;
        QFile file(m_folder + QStringLiteral("/filler"));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(1 << 20, '\0');
        for (; filler > 0; filler -= block.size()) {
            if (file.write(block.constData(), std::min<qint64>(filler, block.size())) < 0)
                return false;
        }
        return file.flush();
    }

private:
    bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            m_problem = QStringLiteral("%1 %2 failed: %3%4")
                            .arg(program, arguments.join(u' '), process.errorString(),
                                 QString::fromLocal8Bit(process.readAllStandardError()));
            return false;
        }
        if (output)
            *output = QString::fromLocal8Bit(process.readAllStandardOutput());
        return true;
    }

    const QString m_folder;
    QString m_device;
    bool m_mounted = false;
    QString m_problem;
};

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
    backup::Backup backup(test::settingsFor(database, throughServer), file);
    const backup::BackupResult result =
        withProgress ? backup.run([&progress](qint64 bytes) { progress << bytes; }) : backup.run();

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
        backup::Backup(test::settingsFor(database, throughServer), file).run([](qint64) {});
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

    backup::Backup backup(test::settingsFor(folder + QStringLiteral("/QEN.FDB"), throughServer), file);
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
    const QStringList beside = QDir(here.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(beside.size(), 3);
    QVERIFY(beside.contains(".kirve-Others"));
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
        std::optional<backup::BackupResult> result;
        QString error;
    };
    Attempt attempts[] = {{first + QStringLiteral("/QEN.FDB"), {}, {}}, {second + QStringLiteral("/QEN.FDB"), {}, {}}};
    std::vector<std::thread> threads;
    for (Attempt &attempt : attempts) {
        threads.emplace_back([&attempt, &file] {
            try {
                attempt.result = backup::Backup(test::settingsFor(attempt.database, true), file).run();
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

    const backup::BackupResult result =
        backup::Backup(test::settingsFor(folder + QStringLiteral("/QEN.FDB"), throughServer), "relative.fbk").run();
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
    QCOMPARE(os::isThisMachine(server), local);
}

void TestBackup::onAStickWithoutHardLinks_data()
{
    QTest::addColumn<bool>("throughServer");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("message");  // a part of the error's text; none when it is made

    addModeRows("made whole", QStringLiteral("made"), QString());
    // Room for the backup but not for it twice: the embedded engine's backup is copied to its
    // name, since it cannot be linked there; a server's, written at its name, has not even that.
    addModeRows("a stick too full", QStringLiteral("full"), QStringLiteral("No space left on device"));
    // Through a server only: the embedded engine goes on writing a backup given up, and exFAT's
    // FUSE driver cannot remove a file that is still open, so its private folder stays until the
    // engine is done.
    QTest::newRow("server: given up") << true << QStringLiteral("abandon") << QStringLiteral("given up");
}

// A backup to a FAT or exFAT stick, where no file can have a second name: it is made at its name,
// exclusively, and restores every row; a run that ends early leaves nothing on the stick.
void TestBackup::onAStickWithoutHardLinks()
{
    QFETCH(bool, throughServer);
    QFETCH(QString, end);
    QFETCH(QString, message);
    const QString folder = freshFolder();
    const QString database = folder + QStringLiteral("/QEN.FDB");
    const qint64 size =
        backup::Backup(test::settingsFor(database, false), folder + QStringLiteral("/size.fbk")).run().size;
    ExfatStick stick(folder + QStringLiteral("/stick.img"), folder + QStringLiteral("/stick"), 32 << 20);
    if (!stick.problem().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no exFAT stick: ") + stick.problem()));
    const QString file = folder + QStringLiteral("/stick/Sao lưu 2024.fbk");
    // The stick has what the fallback is for: no second name for a file.
    const QByteArray probe = QFile::encodeName(folder + QStringLiteral("/stick/probe"));
    QFile probeFile(QFile::decodeName(probe));
    QVERIFY(probeFile.open(QIODevice::WriteOnly));
    probeFile.close();
    QVERIFY(::link(probe.constData(), (probe + "-link").constData()) != 0);
    QVERIFY(probeFile.remove());
    if (end == "full")
        QVERIFY(stick.leaveFree(throughServer ? size / 2 : size + size / 2));
    const QStringList entriesBefore = entriesOf(folder + QStringLiteral("/stick"));

    backup::Backup backup(test::settingsFor(database, throughServer), file);
    try {
        const backup::BackupResult result = backup.run([&](qint64) {
            if (end == "abandon")
                backup.abandon();
        });
        QVERIFY2(message.isEmpty(), "the backup was made");
        QCOMPARE(result.size, QFileInfo(file).size());
    } catch (const db::Error &error) {
        QVERIFY2(!message.isEmpty() && error.message().contains(message), qPrintable(error.message()));
        QCOMPARE(entriesOf(folder + QStringLiteral("/stick")), entriesBefore);
        return;
    }
    QStringList entriesAfter = entriesBefore + QStringList{QFileInfo(file).fileName()};
    entriesAfter.sort();
    QCOMPARE(entriesOf(folder + QStringLiteral("/stick")), entriesAfter);
    const QString restored = folder + QStringLiteral("/RESTORED.FDB");
    const QString failure = test::restoreBackup(file, restored);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(test::countRows(restored, false), test::countRows(database, throughServer));
}

// A restore fed the backup as the server sends it stops at the backup's end record, and gbak
// fills the last block past it: fed that filler a byte at a time, the restore is done before it
// has had it all, and the feed ends there instead of waiting for it to ask for more.
void TestBackup::restoreFedPastItsEnd()
{
    const QString folder = freshFolder();
    const QString database = folder + QStringLiteral("/QEN.FDB");
    const QString file = folder + QStringLiteral("/QEN.fbk");
    backup::Backup(test::settingsFor(database, true), file).run();
    const QByteArray backup = contentOf(file);
    QVERIFY(backup.size() > 4096);

    const QString restored = folder + QStringLiteral("/RESTORED.FDB");
    const db::ConnectionSettings settings = test::settingsFor(restored, true);
    db::ServiceManager restore(db::ClientLibrary::load(settings.clientLibraryCandidates()), settings);
    db::ParameterBlock spb = db::ServiceManager::startBlock(isc_action_svc_restore);
    spb.add(isc_spb_bkp_file, QByteArray("stdin"), "The backup file name");
    spb.add(isc_spb_dbname, restore.nameText(restored, "The copy's name"), "The copy's name");
    spb.add(isc_spb_options, qint32(isc_spb_res_create));
    restore.start(spb);
    // A feed that waits for the finished restore to ask for more never ends: failed here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    const auto inTime = [deadline] {
        if (std::chrono::steady_clock::now() >= deadline)
            throw db::Error(QStringLiteral("the feed did not end"));
        return true;
    };
    db::BackupFeed feed(restore, {});
    const qsizetype tail = 1024;  // more than gbak's last block can hold past the end record
    for (qsizetype at = 0; at < backup.size() - tail; at += 4096)
        feed.send(backup.mid(at, std::min<qsizetype>(4096, backup.size() - tail - at)), inTime);
    for (qsizetype at = backup.size() - tail; at < backup.size(); ++at)
        feed.send(backup.mid(at, 1), inTime);
    feed.end(inTime);

    QCOMPARE(test::countRows(restored, true), test::countRows(database, true));
}

KIRVE_GUILESS_TEST_MAIN(TestBackup)
#include "tst_backup.moc"
