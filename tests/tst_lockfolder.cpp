// The embedded engine on POSIX systems: which library local mode loads, which lock folder a user
// gets, and the built kirve-purge run by an ordinary user after root has used the engine on the
// same machine.
#include "db/clientplatform.h"
#include "db/lockfolder.h"
#include "purge/categories.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kirve;

class TestLockFolder : public QObject {
    Q_OBJECT

private slots:
    void localEngineFromProgramFolder_data();
    void localEngineFromProgramFolder();
    void chooses_data();
    void chooses();
    void ordinaryUserAfterRoot();
    void engineModeDecides_data();
    void engineModeDecides();
};

namespace {

// What is at a path before the folder is chosen.
enum class Before {
    Nothing,
    OwnFolder,   // mode 0700
    OpenFolder,  // mode 0770 (fixed path) or 0755 (runtime folder)
    LinkToOwn,   // a symbolic link to a folder of ours, mode 0700
    File,
    OtherOwner,  // a folder of another user's, mode 0700
};

enum class Chosen { RuntimeFolder, FixedFolder, NewFolder, None };

bool isOwnPrivateFolder(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
           && info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

void makeFolder(const QString &path, mode_t mode)
{
    // chmod as well: mkdir's mode passes through the umask.
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), mode) != 0 || ::chmod(name.constData(), mode) != 0)
        qFatal("cannot make %s", qPrintable(path));
}

// Puts `what` at `path`; false when it needs root and this is not.
bool prepare(const QString &path, Before what, mode_t openMode)
{
    switch (what) {
    case Before::Nothing:
        return true;
    case Before::OwnFolder:
        makeFolder(path, 0700);
        return true;
    case Before::OpenFolder:
        makeFolder(path, openMode);
        return true;
    case Before::LinkToOwn:
        makeFolder(path + QStringLiteral(".target"), 0700);
        return QFile::link(path + QStringLiteral(".target"), path);
    case Before::File: {
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    }
    case Before::OtherOwner:
        if (::geteuid() != 0)
            return false;
        makeFolder(path, 0700);
        return ::chown(QFile::encodeName(path).constData(), 1, 1) == 0;
    }
    return false;
}

// A user id that nobody on this machine has.
uid_t unusedUserId()
{
    for (uid_t id = 50000; id < 60000; ++id) {
        if (!::getpwuid(id) && !::getgrgid(id))
            return id;
    }
    qFatal("no unused user id");
}

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// The program run as `user`, in `folder`, with the environment of a fresh login: no lock
// folder, runtime folder or temporary folder of root's.
Run runAs(uid_t user, const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), folder);
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(environment);
    const QString id = QString::number(user);
    process.start(QStringLiteral("setpriv"),
                  QStringList{"--reuid=" + id, "--regid=" + id, "--clear-groups", program} + arguments);
    Run run;
    if (!process.waitForFinished(120'000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The packaged Firebird root: the folder whose plugins/ holds the embedded engine.
QString systemFirebirdRoot()
{
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg"), {"-L", "firebird3.0-server-core"});
    dpkg.waitForFinished();
    const QRegularExpression engine(QStringLiteral("^(.*)/plugins/libEngine12\\.so$"),
                                    QRegularExpression::MultilineOption);
    return engine.match(QString::fromUtf8(dpkg.readAllStandardOutput())).captured(1);
}

// Whether a process holds a whole-file lock (flock) on `path`, as the engine does on a database
// it has open.
bool isLockedByEngine(const QString &path)
{
    struct stat info;
    QFile locks(QStringLiteral("/proc/locks"));
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray inode = ':' + QByteArray::number(quint64(info.st_ino)) + ' ';
    for (const QByteArray &line : locks.readAll().split('\n')) {
        if (line.contains(" FLOCK ") && line.contains(inode))
            return true;
    }
    return false;
}

qint64 reportedTotal(const QString &out)
{
    const QRegularExpression total("^total +(\\d+)$", QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = total.match(out);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

}  // namespace

void TestLockFolder::localEngineFromProgramFolder_data()
{
    QTest::addColumn<QStringList>("besideProgram");
    QTest::addColumn<bool>("linked");     // each a link to a file in a Firebird's own folder
    QTest::addColumn<QString>("loaded");  // a name in the program's folder, or the system's library

    QTest::newRow("nothing beside the program: the system's client") << QStringList() << false << "libfbclient.so.2";
    QTest::newRow("Firebird 2.5's embedded engine") << QStringList{"libfbembed.so"} << false << "libfbembed.so";
    QTest::newRow("a client of Firebird 3 or later") << QStringList{"libfbclient.so"} << false << "libfbclient.so";
    QTest::newRow("both: the embedded engine")
        << QStringList{"libfbclient.so", "libfbembed.so"} << false << "libfbembed.so";
    QTest::newRow("a versioned name is not looked for")
        << QStringList{"libfbembed.so.2.5"} << false << "libfbclient.so.2";
    QTest::newRow("a link: the file it leads to") << QStringList{"libfbclient.so"} << true << "libfbclient.so";
}

// The Linux twin of fbembed.dll beside the program: the file is taken by its path, whatever the
// system has; the run against a real 2.5 engine is scripts/test-firebird's. A link is followed
// to the library itself, which finds what it loads from its own folder ($ORIGIN in its run path).
void TestLockFolder::localEngineFromProgramFolder()
{
    QFETCH(QStringList, besideProgram);
    QFETCH(bool, linked);
    QFETCH(QString, loaded);

    QTemporaryDir programFolder;
    QTemporaryDir firebirdFolder;
    QVERIFY(programFolder.isValid() && firebirdFolder.isValid());
    const QString folder = linked ? QFileInfo(firebirdFolder.path()).canonicalFilePath() : programFolder.path();
    for (const QString &name : besideProgram) {
        QFile file(QDir(folder).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (linked)
            QVERIFY(file.link(programFolder.filePath(name)));
    }
    const QString expected = besideProgram.contains(loaded) ? QDir(folder).filePath(loaded) : loaded;
    QCOMPARE(db::localClientLibrary(programFolder.path()), expected);
}

void TestLockFolder::chooses_data()
{
    QTest::addColumn<bool>("withRuntime");
    QTest::addColumn<Before>("runtime");          // at the runtime folder ($XDG_RUNTIME_DIR)
    QTest::addColumn<Before>("runtimeFirebird");  // at runtime/firebird
    QTest::addColumn<Before>("fixed");            // at temp/firebird-<uid>
    QTest::addColumn<bool>("withTemp");
    QTest::addColumn<Chosen>("chosen");

    using B = Before;
    QTest::newRow("runtime folder") << true << B::OwnFolder << B::Nothing << B::Nothing << true
                                    << Chosen::RuntimeFolder;
    QTest::newRow("runtime folder, its firebird folder from before")
        << true << B::OwnFolder << B::OwnFolder << B::Nothing << true << Chosen::RuntimeFolder;
    QTest::newRow("no runtime folder") << false << B::Nothing << B::Nothing << B::Nothing << true
                                       << Chosen::FixedFolder;
    QTest::newRow("runtime folder open to others")
        << true << B::OpenFolder << B::Nothing << B::Nothing << true << Chosen::FixedFolder;
    QTest::newRow("runtime folder a link")
        << true << B::LinkToOwn << B::Nothing << B::Nothing << true << Chosen::FixedFolder;
    QTest::newRow("runtime firebird a link")
        << true << B::OwnFolder << B::LinkToOwn << B::Nothing << true << Chosen::FixedFolder;
    QTest::newRow("fixed folder from before")
        << false << B::Nothing << B::Nothing << B::OwnFolder << true << Chosen::FixedFolder;
    QTest::newRow("fixed folder open to its group")
        << false << B::Nothing << B::Nothing << B::OpenFolder << true << Chosen::NewFolder;
    QTest::newRow("fixed path a link to a folder of ours")
        << false << B::Nothing << B::Nothing << B::LinkToOwn << true << Chosen::NewFolder;
    QTest::newRow("fixed path a file") << false << B::Nothing << B::Nothing << B::File << true << Chosen::NewFolder;
    QTest::newRow("fixed folder another user's")
        << false << B::Nothing << B::Nothing << B::OtherOwner << true << Chosen::NewFolder;
    QTest::newRow("no temporary folder") << false << B::Nothing << B::Nothing << B::Nothing << false << Chosen::None;
}

void TestLockFolder::chooses()
{
    QFETCH(bool, withRuntime);
    QFETCH(Before, runtime);
    QFETCH(Before, runtimeFirebird);
    QFETCH(Before, fixed);
    QFETCH(bool, withTemp);
    QFETCH(Chosen, chosen);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString runtimeFolder = dir.filePath("run");
    const QString tempFolder = dir.filePath("tmp");
    const QString fixedFolder = QDir(tempFolder).filePath(QStringLiteral("firebird-%1").arg(::geteuid()));
    if (withTemp)
        makeFolder(tempFolder, 0755);
    if (!prepare(runtimeFolder, runtime, 0755) || !prepare(runtimeFolder + "/firebird", runtimeFirebird, 0755)
        || !prepare(fixedFolder, fixed, 0770))
        QSKIP("this case needs root");

    const QString folder = db::ownLockFolder(withRuntime ? runtimeFolder : QString(), tempFolder);
    switch (chosen) {
    case Chosen::RuntimeFolder:
        QCOMPARE(folder, runtimeFolder + "/firebird");
        break;
    case Chosen::FixedFolder:
        QCOMPARE(folder, fixedFolder);
        break;
    case Chosen::NewFolder:
        QVERIFY2(folder.startsWith(fixedFolder + '-'), qPrintable(folder));
        break;
    case Chosen::None:
        QCOMPARE(folder, QString());
        return;
    }
    QVERIFY2(isOwnPrivateFolder(folder), qPrintable(folder));
    // What was there before is left as it was.
    QCOMPARE(QFileInfo(fixedFolder).isSymLink(), fixed == Before::LinkToOwn);
    QCOMPARE(QFileInfo(fixedFolder).isFile(), fixed == Before::File);
}

// Root uses the embedded engine first, which leaves its default lock folder closed to others;
// then a user who is not root runs kirve-purge on a database of their own. While root holds the
// database, the user's run fails and deletes nothing; after that, its preview and purge work.
void TestLockFolder::ordinaryUserAfterRoot()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to run the program as another user");

    // In /tmp itself, whatever TMPDIR says: the user must reach the program and their folder
    // inside this one, opened to them, and root's own temporary folder may be closed.
    QTemporaryDir dir(QStringLiteral("/tmp/kirve-lockfolder-XXXXXX"));
    QVERIFY(dir.isValid());
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                  | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    const QString program = dir.filePath("kirve-purge");
    QVERIFY(QFile::copy(QStringLiteral(KIRVE_PURGE_PROGRAM), program));
    const QString home = dir.filePath("home");
    const QString database = home + "/DATA/QEN.FDB";

    // Made by root with isql-fb: root's use of the engine, in its default lock folder.
    const test::IsqlResult made = test::makeSampleDatabase(database, {"--years", "2023 2024", "--rows", "5"});
    QVERIFY2(made.ok, qPrintable(made.output));
    const QFileInfo defaultFolder(QStringLiteral("/tmp/firebird"));
    QVERIFY2(defaultFolder.isDir() && !(defaultFolder.permissions() & QFile::ExeOther),
             "the engine's default lock folder should now be closed to other users");

    const uid_t user = unusedUserId();
    for (const QString &path : {home, home + "/DATA", database})
        QCOMPARE(::chown(QFile::encodeName(path).constData(), user, user), 0);
    const QString userLockFolder = QStringLiteral("/tmp/firebird-%1").arg(user);
    const auto removeLockFolder = qScopeGuard([&] { QDir(userLockFolder).removeRecursively(); });
    const test::RowCounts before = test::countRows(database, false);

    {
        // Root again, with isql-fb in the engine's default folder: attached once the engine
        // holds its lock on the file.
        QProcess holder;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("FIREBIRD_LOCK"));
        holder.setProcessEnvironment(environment);
        holder.start(QStringLiteral("isql-fb"), {"-q", "-user", "SYSDBA", database});
        QTRY_VERIFY_WITH_TIMEOUT(isLockedByEngine(database), 30'000);
        const Run refused = runAs(user, program, {"-y", "2023", "-k", "all"}, home);
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30'000));
        QCOMPARE(refused.exitCode, 1);
        // The engine's own words: the file is locked by another process, not out of reach.
        QVERIFY2(refused.err.contains("\"lock\" operation"), qPrintable(refused.err));
        QVERIFY2(refused.err.endsWith("kirve-purge: nothing was deleted\n"), qPrintable(refused.err));
    }
    QCOMPARE(test::countRows(database, false), before);

    const qint64 rowsOfYear = 42 * 5;
    const Run preview = runAs(user, program, {"-y", "2023", "-k", "all", "-n"}, home);
    QVERIFY2(preview.exitCode == 0, qPrintable(preview.err));
    QCOMPARE(reportedTotal(preview.out), rowsOfYear);
    const Run purge = runAs(user, program, {"-y", "2023", "-k", "all"}, home);
    QVERIFY2(purge.exitCode == 0, qPrintable(purge.err));
    QCOMPARE(reportedTotal(purge.out), rowsOfYear);
    QList<purge::Category> kinds;
    for (const purge::CategoryInfo &info : purge::categories())
        kinds << info.category;
    QCOMPARE(test::countRows(database, false), test::withoutYear(before, kinds, 2023));

    struct stat info;
    QCOMPARE(::lstat(QFile::encodeName(userLockFolder).constData(), &info), 0);
    QCOMPARE(info.st_uid, user);
    QCOMPARE(info.st_mode & 07777, mode_t(0700));
}

void TestLockFolder::engineModeDecides_data()
{
    QTest::addColumn<QString>("serverMode");  // firebird.conf's line; empty: none
    QTest::addColumn<bool>("lockFolderSet");  // FIREBIRD_LOCK set for the program
    QTest::addColumn<bool>("refused");

    QTest::newRow("mode unsaid") << "" << false << false;
    QTest::newRow("Super") << "Super" << false << false;
    QTest::newRow("ThreadedDedicated, Super's other name") << "ThreadedDedicated" << false << false;
    QTest::newRow("Classic") << "Classic" << false << true;
    QTest::newRow("SuperClassic") << "SuperClassic" << false << true;
    QTest::newRow("Classic with FIREBIRD_LOCK") << "Classic" << true << false;
}

// Only an engine that locks a database file for the one process that opens it (Super) may use a
// lock folder of the user's own; in another mode, processes share files through the folder, so
// the program asks for the folder they all use, and deletes nothing.
void TestLockFolder::engineModeDecides()
{
    QFETCH(QString, serverMode);
    QFETCH(bool, lockFolderSet);
    QFETCH(bool, refused);

    const QString systemRoot = systemFirebirdRoot();
    QVERIFY2(!systemRoot.isEmpty(), "firebird3.0-server-core is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.filePath("firebird");
    QVERIFY(QDir().mkpath(root));
    for (const QString entry : {"firebird.msg", "intl", "plugins", "lib", "plugins.conf"})
        QVERIFY(QFile::link(systemRoot + u'/' + entry, root + u'/' + entry));
    QFile config(root + "/firebird.conf");
    QVERIFY(config.open(QIODevice::WriteOnly));
    if (!serverMode.isEmpty())
        config.write("ServerMode = " + serverMode.toUtf8() + "\n");
    config.close();

    const QString database = dir.filePath("DATA/QEN.FDB");
    const test::IsqlResult made = test::makeSampleDatabase(database, {"--years", "2023", "--rows", "2"});
    QVERIFY2(made.ok, qPrintable(made.output));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FIREBIRD"), root);
    environment.remove(QStringLiteral("FIREBIRD_LOCK"));
    if (lockFolderSet)
        environment.insert(QStringLiteral("FIREBIRD_LOCK"), dir.filePath("lock"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(KIRVE_PURGE_PROGRAM), {"-y", "2023", "-k", "all", "-n"});
    QVERIFY(process.waitForFinished(60'000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    if (refused) {
        QCOMPARE(process.exitCode(), 1);
        QVERIFY2(err.contains(QStringLiteral("runs in %1 mode here").arg(serverMode)) && err.contains("FIREBIRD_LOCK"),
                 qPrintable(err));
    } else {
        QVERIFY2(process.exitCode() == 0, qPrintable(err));
        QCOMPARE(reportedTotal(QString::fromUtf8(process.readAllStandardOutput())), 42 * 2);
    }
}

KIRVE_GUILESS_TEST_MAIN(TestLockFolder)
#include "tst_lockfolder.moc"
