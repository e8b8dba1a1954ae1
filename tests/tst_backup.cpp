#include "db/connection.h"
#include "db/error.h"
#include "db/backup.h"
#include "db/thismachine.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace kirve;

class TestBackup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void restoresTheSameRows_data();
    void restoresTheSameRows();
    void refusedWithoutLeavingAFile_data();
    void refusedWithoutLeavingAFile();
    void sizeOfAFileElsewhere_data();
    void sizeOfAFileElsewhere();
    void abandonLeavesNoFile_data();
    void abandonLeavesNoFile();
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
    for (bool throughServer : {false, true}) {
        QTest::addRow("%s, quiet", modeName(throughServer)) << throughServer << false;
        QTest::addRow("%s, with progress", modeName(throughServer)) << throughServer << true;
    }
}

// The backup, restored by gbak, holds every row of every table and year. Its size comes from
// the service's last line with progress, from the file without.
void TestBackup::restoresTheSameRows()
{
    QFETCH(bool, throughServer);
    QFETCH(bool, withProgress);
    const QString folder = freshFolder();
    const QString database = folder + QStringLiteral("/QEN.FDB");
    // A name beyond ASCII: the service must take it as UTF-8.
    const QString file = folder + QStringLiteral("/Sao lưu/năm 2024.fbk");
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));

    QStringList lines;
    db::Backup backup(test::settingsFor(database, throughServer), file);
    const db::BackupResult result = withProgress ? backup.run([&lines](const QString &line) { lines << line; })
                                                 : backup.run();

    QCOMPARE(result.file, file);
    QVERIFY(result.size.has_value());
    QCOMPARE(*result.size, QFileInfo(file).size());
    if (withProgress) {
        QVERIFY2(lines.filter(QStringLiteral("records written")).size() >= 3, qPrintable(lines.join(u'\n')));
        QVERIFY(!lines.contains(QString()));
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

    for (bool throughServer : {false, true}) {
        const char *mode = modeName(throughServer);
        // Through a server the server is asked first, and opens the file.
        QTest::addRow("%s: an existing file", mode)
            << throughServer << "existing" << (throughServer ? "the server has a file there" : "exists already");
        QTest::addRow("%s: the database itself", mode)
            << throughServer << "database" << (throughServer ? "the server has a database there" : "exists already");
        // The server cannot open the file behind it; found here.
        QTest::addRow("%s: a link that leads nowhere", mode) << throughServer << "dangling link" << "exists already";
        QTest::addRow("%s: a folder that does not exist", mode)
            << throughServer << "missing folder" << "cannot open backup file";
        // Below a file: nobody, root included, can make a file there, whatever the file system.
        QTest::addRow("%s: a place that cannot be written", mode)
            << throughServer << "unwritable" << "cannot open backup file";
        QTest::addRow("%s: a NUL in the name", mode) << throughServer << "nul" << "NUL";
    }
}

// Each fails with an error that says why, and leaves the folder as it was: an existing file
// byte for byte, a link still leading nowhere.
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

    try {
        db::Backup(test::settingsFor(database, throughServer), file).run([](const QString &) {});
        QFAIL("the backup was made");
    } catch (const db::Error &error) {
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
    }

    QCOMPARE(entriesOf(folder), entriesBefore);
    // Not compared byte for byte: the server's look at it counts as an attachment in its header.
    if (situation == "database")
        QCOMPARE(test::countRows(database, throughServer).value(QStringLiteral("CTKT_D")).value(2024), qint64(40));
    if (situation == "existing") {
        QFile existing(file);
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), existingBytes);
    }
    QVERIFY(!QFileInfo::exists(linkTarget));
}

void TestBackup::sizeOfAFileElsewhere_data()
{
    QTest::addColumn<bool>("withProgress");
    QTest::newRow("quiet") << false;
    QTest::newRow("with progress") << true;
}

// A path relative to the server's folder is not taken as a file on this machine, as for a server
// elsewhere: its size is known only from the service's progress.
void TestBackup::sizeOfAFileElsewhere()
{
    QFETCH(bool, withProgress);
    const QString folder = freshFolder();
    const QString file = folder + QStringLiteral("/backup.fbk");
    const QString serverFolder =
        QFileInfo(QStringLiteral("/proc/%1/cwd").arg(test::testServer().pid)).symLinkTarget();
    QVERIFY(!serverFolder.isEmpty());

    db::Backup backup(test::settingsFor(folder + QStringLiteral("/QEN.FDB"), true),
                      QDir(serverFolder).relativeFilePath(file));
    QVERIFY(!backup.fileIsLocal());
    const db::BackupResult result = withProgress ? backup.run([](const QString &) {}) : backup.run();
    QVERIFY(QFileInfo::exists(file));
    if (withProgress)
        QCOMPARE(result.size, std::optional<qint64>(QFileInfo(file).size()));
    else
        QVERIFY(!result.size.has_value());
}

void TestBackup::abandonLeavesNoFile_data()
{
    test::addThroughServerRows();
}

// Given up once the file is being written: the file goes at once, though the service runs on,
// and the run that finishes after it reports no backup.
void TestBackup::abandonLeavesNoFile()
{
    QFETCH(bool, throughServer);
    const QString folder = freshFolder();
    const QString file = folder + QStringLiteral("/backup.fbk");
    db::Backup backup(test::settingsFor(folder + QStringLiteral("/QEN.FDB"), throughServer), file);
    QVERIFY(backup.fileIsLocal());

    bool abandoned = false;
    bool goneAtOnce = false;
    try {
        backup.run([&](const QString &) {
            if (abandoned || !QFileInfo::exists(file))
                return;
            backup.abandon();
            abandoned = true;
            goneAtOnce = !QFileInfo::exists(file);
        });
        QFAIL("the abandoned backup was reported as made");
    } catch (const db::Error &error) {
        QVERIFY2(error.message().contains(QStringLiteral("given up")), qPrintable(error.message()));
    }
    QVERIFY(abandoned);
    QVERIFY(goneAtOnce);
    QCOMPARE(entriesOf(folder), QStringList{"QEN.FDB"});
}

void TestBackup::thisMachine_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("local");
    QTest::newRow("IPv4 loopback with a port") << "127.0.0.1/3050" << true;
    QTest::newRow("elsewhere in 127/8") << "127.1.2.3" << true;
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
