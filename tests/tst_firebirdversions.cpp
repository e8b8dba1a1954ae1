// Every Firebird version this program supports, tried as a user meets it: kirve-purge and the
// window's purge (kirve-bench-purge, in a folder as the accounting program has it) against a
// private server of each version, through the host's client and the version's own, and against its
// embedded engine, with the version's own isql and gbak to make the databases and read them back.
// scripts/firebird-versions sets the versions up (the ctest fixture "versions", which
// scripts/test-firebird asks for) and describes them in the file KIRVE_VERSIONS_FILE names;
// without it, the test skips. KIRVE_VERSIONS_CASES names the cases to run (default: all),
// KIRVE_VERSIONS_REPEAT how often the backup with the archive runs (default 3).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <csignal>
#include <functional>

namespace {

constexpr int sampleRows = 20;
const QStringList sampleYears{"2022", "2023", "2024"};
constexpr int purgedTables = 42;
constexpr int commandLimitMs = 300'000;  // a command still running then is stuck: its case fails

struct Way {
    QString name;  // server-host-client, server-own-client or embedded
    QStringList purge;
    QStringList bench;
    QStringList withoutLockFolder;  // 2.5's embedded engine without FIREBIRD_LOCK
};

struct Version {
    QString name;
    QStringList isql;
    QStringList gbak;
    QString address;
    QString password;
    qint64 serverPid = 0;
    QString serverFolder;
    bool resumable = false;  // tests/fbserver.sh can start its server again
    QList<Way> ways;
};

struct Result {
    int exitCode = -1;  // -1: it did not finish, or crashed
    QByteArray out;
    QString err;
};

QStringList stringsOf(const QJsonValue &value)
{
    QStringList strings;
    for (const QJsonValue &each : value.toArray())
        strings << each.toString();
    return strings;
}

// Runs `command` (its first word the program) with `arguments`, in `folder` ("@CWD@" in the
// command stands for it), `input` on its standard input.
Result run(QStringList command, const QStringList &arguments, const QString &folder = QDir::tempPath(),
           const QByteArray &input = {})
{
    command.replaceInStrings(QStringLiteral("@CWD@"), folder);
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(command.constFirst(), command.mid(1) + arguments);
    process.write(input);
    process.closeWriteChannel();
    Result result;
    if (!process.waitForFinished(commandLimitMs)) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("still running after %1 s: %2 ").arg(commandLimitMs / 1000).arg(command.join(u' '));
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.out = process.readAllStandardOutput();
    result.err += QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString said(const Result &result)
{
    return QStringLiteral("status %1; %2").arg(result.exitCode).arg(result.err.left(300));
}

QJsonObject jsonOf(const Result &result)
{
    return QJsonDocument::fromJson(result.out).object();
}

// What rows of each year a sample database holds, "YEAR:COUNT ..." in year order, for `rows` rows
// a table a year, with the year `gone` purged.
QString countsWithout(const QString &gone, const QStringList &years = sampleYears, int rows = sampleRows)
{
    QStringList counts;
    for (const QString &year : years) {
        if (year != gone)
            counts << QStringLiteral("%1:%2").arg(year).arg(purgedTables * rows);
    }
    return counts.join(u' ');
}

}  // namespace

class TestFirebirdVersions : public QObject {
    Q_OBJECT

public:
    using Case = void (TestFirebirdVersions::*)();

private slots:
    void initTestCase();
    void cases_data();
    void cases();

private:
    // The version and way of the case running, and its folder.
    const Version &version() const { return m_versions.at(m_version); }
    const Way &way() const { return version().ways.at(m_way); }
    QString connection(const QString &database) const;
    Result purge(const QStringList &arguments, const QString &folder = QDir::tempPath());
    Result wayIsql(const QString &database, const QByteArray &script, const QStringList &options = {});
    Result embeddedIsql(const QString &database, const QByteArray &script);
    QString makeDatabase(const QStringList &options = {}, const QString &at = {});
    QString yearCounts(const QString &database, bool embedded = false);
    bool serverAlive() const;

    void preview();
    void purgeTheYear();
    void windowPurge();
    void backup();
    void archive();
    void compact();
    void backupAndArchive();
    void sideEffects();
    void stopSignal();
    void otherStructure();
    void dialectOne();
    void win1258();
    void restoreYear();
    void withoutLockFolder();

    QList<Version> m_versions;
    QString m_work;
    int m_repeat = 3;
    qsizetype m_version = 0;
    qsizetype m_way = 0;
    QString m_folder;
};

Q_DECLARE_METATYPE(TestFirebirdVersions::Case)

void TestFirebirdVersions::initTestCase()
{
    QFile file(qEnvironmentVariable("KIRVE_VERSIONS_FILE"));
    if (!file.open(QIODevice::ReadOnly))
        QSKIP("no versions set up: scripts/test-firebird sets them up (ctest -L versions with KIRVE_VERSIONS)");
    m_work = QFileInfo(file).absolutePath();
    const QJsonDocument described = QJsonDocument::fromJson(file.readAll());
    for (const QJsonValue &each : described.object().value("versions").toArray()) {
        const QJsonObject object = each.toObject();
        const QJsonObject server = object.value("server").toObject();
        Version version{
            object.value("version").toString(), stringsOf(object.value("isql")),     stringsOf(object.value("gbak")),
            server.value("address").toString(), server.value("password").toString(), server.value("pid").toInteger(),
            server.value("folder").toString(),  server.value("resumable").toBool(),  {}};
        for (const QJsonValue &way : object.value("ways").toArray()) {
            version.ways.append({way["way"].toString(), stringsOf(way["purge"]), stringsOf(way["bench"]),
                                 stringsOf(way["withoutLockFolder"])});
        }
        m_versions.append(version);
    }
    QVERIFY2(!m_versions.isEmpty(), qPrintable(file.fileName()));
    if (const int repeat = qEnvironmentVariableIntValue("KIRVE_VERSIONS_REPEAT"); repeat > 0)
        m_repeat = repeat;
}

void TestFirebirdVersions::cases_data()
{
    QTest::addColumn<qsizetype>("version");
    QTest::addColumn<qsizetype>("way");
    QTest::addColumn<Case>("check");
    // The table, in the order the cases run for each way.
    const QList<std::pair<QString, Case>> table{
        {"preview", &TestFirebirdVersions::preview},
        {"purge", &TestFirebirdVersions::purgeTheYear},
        {"window_purge", &TestFirebirdVersions::windowPurge},
        {"backup", &TestFirebirdVersions::backup},
        {"archive", &TestFirebirdVersions::archive},
        {"compact", &TestFirebirdVersions::compact},
        {"backup_and_archive", &TestFirebirdVersions::backupAndArchive},
        {"side_effects", &TestFirebirdVersions::sideEffects},
        {"stop_signal", &TestFirebirdVersions::stopSignal},
        {"other_structure", &TestFirebirdVersions::otherStructure},
        {"dialect_1", &TestFirebirdVersions::dialectOne},
        {"win1258", &TestFirebirdVersions::win1258},
        {"restore_year", &TestFirebirdVersions::restoreYear},
        {"embedded_without_lock_folder", &TestFirebirdVersions::withoutLockFolder},
    };
    const QStringList asked = qEnvironmentVariable("KIRVE_VERSIONS_CASES").split(u' ', Qt::SkipEmptyParts);
    for (qsizetype v = 0; v < m_versions.size(); ++v) {
        for (qsizetype w = 0; w < m_versions.at(v).ways.size(); ++w) {
            const Way &each = m_versions.at(v).ways.at(w);
            for (const auto &[name, check] : table) {
                const bool lockFolderCase = name == QLatin1String("embedded_without_lock_folder");
                if ((!asked.isEmpty() && !asked.contains(name)) || (lockFolderCase && each.withoutLockFolder.isEmpty()))
                    continue;
                QTest::addRow("%s %s %s", qPrintable(m_versions.at(v).name), qPrintable(each.name), qPrintable(name))
                    << v << w << check;
            }
        }
    }
}

// Each case in a folder of its own. A private server that ended during the case fails it, and is
// started again for the cases after it.
void TestFirebirdVersions::cases()
{
    QFETCH(qsizetype, version);
    QFETCH(qsizetype, way);
    QFETCH(Case, check);
    m_version = version;
    m_way = way;
    m_folder = QStringLiteral("%1/%2/%3/%4")
                   .arg(m_work, this->version().name, this->way().name)
                   .arg(QString::fromLatin1(QTest::currentDataTag()).section(u' ', 2));
    QVERIFY(QDir().mkpath(m_folder + "/DATA"));
    const bool alive = [&] {
        (this->*check)();
        return serverAlive();
    }();
    if (!alive && this->version().resumable) {
        QProcess::execute(QStringLiteral(KIRVE_SOURCE_DIR "/tests/fbserver.sh"),
                          {"resume", this->version().serverFolder});
    }
    QVERIFY2(alive, "the server ended during the case");
}

QString TestFirebirdVersions::connection(const QString &database) const
{
    return way().name == QLatin1String("embedded") ? database : version().address + u':' + database;
}

Result TestFirebirdVersions::purge(const QStringList &arguments, const QString &folder)
{
    return run(way().purge, arguments, folder);
}

Result TestFirebirdVersions::wayIsql(const QString &database, const QByteArray &script, const QStringList &options)
{
    const bool embedded = way().name == QLatin1String("embedded");
    const QString password = embedded ? QStringLiteral("masterkey") : version().password;
    return run(version().isql,
               QStringList{"-q", "-user", "SYSDBA", "-password", password} + options << connection(database),
               QDir::tempPath(), script);
}

Result TestFirebirdVersions::embeddedIsql(const QString &database, const QByteArray &script)
{
    return run(version().isql, {"-q", "-bail", "-user", "SYSDBA", "-password", "masterkey", database}, QDir::tempPath(),
               script);
}

// A sample database of the version (by default sampleYears, sampleRows rows each) at `at` (by
// default DATA/QEN.FDB in the case's folder): made once by the version's own isql, embedded, then
// copied.
QString TestFirebirdVersions::makeDatabase(const QStringList &options, const QString &at)
{
    const QStringList all =
        QStringList{"--years", sampleYears.join(u' '), "--rows", QString::number(sampleRows)} + options;
    const QString key = all.join(u'_').replace(QRegularExpression("[^A-Za-z0-9]"), QStringLiteral("_"));
    const QString made = QStringLiteral("%1/%2/templates/%3.fdb").arg(m_work, version().name, key);
    if (!QFileInfo::exists(made)) {
        const Result sample =
            run({QStringLiteral(KIRVE_SOURCE_DIR "/scripts/make-sample-db")},
                QStringList{"--isql", version().isql.constFirst(), "--password", "masterkey"} + all << made);
        if (sample.exitCode != 0)
            return {};
    }
    const QString database = at.isEmpty() ? m_folder + "/DATA/QEN.FDB" : at;
    QDir().mkpath(QFileInfo(database).absolutePath());
    QFile::remove(database);
    return QFile::copy(made, database) ? database : QString();
}

// The rows of each year in the 42 tables, "YEAR:COUNT ..." in year order, read by the version's
// isql as the case's way reaches the database (embedded: always by the engine).
QString TestFirebirdVersions::yearCounts(const QString &database, bool embedded)
{
    const auto read = [&](const QByteArray &script) {
        return embedded ? run(version().isql, {"-q", "-user", "SYSDBA", "-password", "masterkey", database},
                              QDir::tempPath(), script)
                        : wayIsql(database, script);
    };
    const Result tables = read("set heading off; select trim(rdb$relation_name) from rdb$relations "
                               "where rdb$system_flag = 0 and rdb$view_blr is null "
                               "and rdb$relation_name not starting with 'NOTE_';");
    QStringList unions;
    for (const QByteArray &line : tables.out.split('\n')) {
        if (!line.trimmed().isEmpty())
            unions << QStringLiteral("select NAM from %1").arg(QString::fromUtf8(line.trimmed()));
    }
    const Result counts = read(QStringLiteral("set heading off; select NAM, count(*) from (%1) group by NAM "
                                              "order by NAM;")
                                   .arg(unions.join(QStringLiteral(" union all ")))
                                   .toUtf8());
    QStringList found;
    for (const QByteArray &line : counts.out.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 2)
            found << QStringLiteral("%1:%2").arg(QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]));
    }
    return found.join(u' ');
}

bool TestFirebirdVersions::serverAlive() const
{
    return way().name == QLatin1String("embedded") || ::kill(pid_t(version().serverPid), 0) == 0;
}

void TestFirebirdVersions::preview()
{
    const QString database = makeDatabase();
    const Result run = purge({"-d", connection(database), "-y", "2023", "-k", "all", "-n", "--json"});
    QVERIFY2(jsonOf(run).value("total").toInteger() == purgedTables * sampleRows, qPrintable(said(run)));
    QCOMPARE(yearCounts(database), countsWithout({}));
}

void TestFirebirdVersions::purgeTheYear()
{
    const QString database = makeDatabase();
    const Result run = purge({"-d", connection(database), "-y", "2023", "-k", "all", "--json"});
    QVERIFY2(jsonOf(run).value("total").toInteger() == purgedTables * sampleRows, qPrintable(said(run)));
    QCOMPARE(yearCounts(database), countsWithout("2023"));
}

// The window's Accept path, from a folder as the accounting program has it.
void TestFirebirdVersions::windowPurge()
{
    const QString folder = m_folder + "/accounting";
    const QString database = makeDatabase({}, folder + "/DATA/QEN.FDB");
    if (way().name != QLatin1String("embedded")) {
        QFile serverFile(folder + "/server.txt");
        QVERIFY(serverFile.open(QIODevice::WriteOnly));
        serverFile.write(
            QStringLiteral("SERVERIP:%1\r\nSERVERPATH:%2/DATA\r\n").arg(version().address, folder).toUtf8());
    }
    const Result run = ::run(way().bench, {"--year", "2024"}, folder);
    QVERIFY2(run.exitCode == 0, qPrintable(said(run)));
    QCOMPARE(yearCounts(database), countsWithout("2024"));
}

// --backup, then the backup restored by the version's own gbak holds the year's rows.
void TestFirebirdVersions::backup()
{
    const QString database = makeDatabase();
    const QString backup = m_folder + "/sao lưu 2023.fbk";
    const QString restored = m_folder + "/restored/QEN.FDB";
    const Result run = purge({"-d", connection(database), "-y", "2023", "-k", "all", "--backup", backup});
    QVERIFY2(run.exitCode == 0, qPrintable(said(run)));
    QVERIFY(QDir().mkpath(m_folder + "/restored"));
    const Result restore = ::run(version().gbak, {"-c", "-user", "SYSDBA", "-password", "masterkey", backup, restored});
    QVERIFY2(restore.exitCode == 0, qPrintable(said(restore)));
    QCOMPARE(yearCounts(restored, true), countsWithout({}));
    QCOMPARE(yearCounts(database), countsWithout("2023"));
}

// --archive, then the archive opened by the version's own isql holds the year alone.
void TestFirebirdVersions::archive()
{
    const QString database = makeDatabase();
    const QString archive = m_folder + "/Năm 2023/QEN.FDB";
    QVERIFY(QDir().mkpath(QFileInfo(archive).absolutePath()));
    const Result run = purge({"-d", connection(database), "-y", "2023", "-k", "all", "--archive", archive});
    QVERIFY2(run.exitCode == 0, qPrintable(said(run)));
    const Result held = wayIsql(archive, "set heading off; select NAM, count(*) from CDTK group by NAM;");
    QCOMPARE(QString::fromUtf8(held.out.simplified()), QStringLiteral("2023 %1").arg(sampleRows));
    QCOMPARE(yearCounts(database), countsWithout("2023"));
}

// --compact after the purge: the database rebuilt into a new file at its name, holding every row
// of the other years, nothing of the compaction left beside it; or, where the embedded engine
// shares files with other processes (2.5's), refused before the purge, nothing done.
void TestFirebirdVersions::compact()
{
    const QString database = makeDatabase();
    const Result run =
        purge({"-d", connection(database), "-y", "2023", "-k", "all", "--compact", "--remove-old", "--json"});
    const QStringList beside =
        QDir(m_folder + "/DATA").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(beside, QStringList{"QEN.FDB"});
    if (version().name == QLatin1String("2.5") && way().name == QLatin1String("embedded")) {
        QVERIFY2(run.exitCode == 4 && run.err.contains("lets other programs open and change the file"),
                 qPrintable(said(run)));
        QCOMPARE(yearCounts(database), countsWithout({}));
        return;
    }
    const QJsonObject compaction = jsonOf(run).value("compaction").toObject();
    QVERIFY2(run.exitCode == 0 && compaction.contains("bytesAfter") && !compaction.contains("error"),
             qPrintable(said(run)));
    qInfo("%lld bytes, from %lld", compaction.value("bytesAfter").toInteger(),
          compaction.value("bytesBefore").toInteger());
    QCOMPARE(yearCounts(database), countsWithout("2023"));
}

// --backup and --archive together, under names beyond ASCII, several times: a 2.5 server was seen
// to end once in that run. The server must still be there after each.
void TestFirebirdVersions::backupAndArchive()
{
    for (int round = 1; round <= m_repeat; ++round) {
        const QString folder = QStringLiteral("%1/%2").arg(m_folder).arg(round);
        const QString database = makeDatabase({}, folder + "/DATA/QEN.FDB");
        QVERIFY(QDir().mkpath(folder + "/Năm 2023b"));
        const Result run = purge({"-d", connection(database), "-y", "2023", "-k", "all", "--backup",
                                  folder + "/sao lưu 2023.fbk", "--archive", folder + "/Năm 2023b/QEN.FDB"});
        QVERIFY2(run.exitCode == 0, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(said(run))));
        QCOMPARE(yearCounts(database), countsWithout("2023"));
        QVERIFY2(serverAlive(), qPrintable(QStringLiteral("round %1").arg(round)));
    }
}

// A trigger and a cascading key the purge sets off are named.
void TestFirebirdVersions::sideEffects()
{
    const QString database = makeDatabase();
    const Result made = embeddedIsql(database, "create table NOTE_CTKT (ID integer not null primary key, "
                                               "ID_H integer references CTKT_H (ID) on delete cascade);\n"
                                               "set term ^;\n"
                                               "create trigger CDTK_AUDIT for CDTK after delete as begin end^\n"
                                               "set term ;^\ncommit;\n");
    QVERIFY2(made.exitCode == 0, qPrintable(said(made)));
    const Result run = purge({"-d", connection(database), "-y", "2023", "-k", "all", "-n", "--json"});
    QStringList named;
    for (const QJsonValue &effect : jsonOf(run).value("sideEffects").toArray())
        named << effect["name"].toString() + u' ' + effect["changes"].toString();
    const QString all = named.join(u',');
    QVERIFY2(all.contains("CDTK_AUDIT") && all.contains("INTEG_") && all.contains("NOTE_CTKT"),
             qPrintable(all + "; " + said(run)));
}

// A stop signal two seconds into a long purge: the statement cancelled on the server, exit 130,
// nothing deleted. A cancel that does not reach it shows as the program dropping the connection
// after its 5 seconds' grace. The purge must still be running when the signal comes, however
// quick the machine: the last table it deletes from holds it up to 30 seconds at its first row
// (a trigger that waits), in the same transaction, so it cannot commit before. A row held locked
// by another attachment would do it through a server, but an embedded engine of 3.0 or later in
// Super mode lets no other process open the file.
void TestFirebirdVersions::stopSignal()
{
    const QString database = makeDatabase({"--years", "2023 2024", "--rows", "10000"});
    const Result made = embeddedIsql(database, "set term ^;\n"
                                               "create trigger BLUONG_HOLD for BLUONG after delete as\n"
                                               "declare marked varchar(1);\n"
                                               "declare started timestamp;\n"
                                               "declare turns integer = 0;\n"
                                               "begin\n"
                                               "  if (rdb$get_context('USER_TRANSACTION', 'HELD') is null) then\n"
                                               "  begin\n"
                                               "    marked = rdb$set_context('USER_TRANSACTION', 'HELD', 'Y');\n"
                                               "    started = cast('NOW' as timestamp);\n"
                                               "    while (cast('NOW' as timestamp) < dateadd(30 second to started)"
                                               " and turns < 200000000) do\n"
                                               "      turns = turns + 1;\n"
                                               "  end\n"
                                               "end^\n"
                                               "set term ;^\ncommit;\n");
    QVERIFY2(made.exitCode == 0, qPrintable(said(made)));
    QStringList command = way().purge;
    command.replaceInStrings(QStringLiteral("@CWD@"), m_folder);
    QProcess process;
    process.setWorkingDirectory(m_folder);
    process.start(command.constFirst(),
                  command.mid(1) + QStringList{"-d", connection(database), "-y", "2023", "-k", "all", "--no-collect"});
    QVERIFY(process.waitForStarted());
    QThread::sleep(2);
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(60'000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 130, qPrintable(err));
    QVERIFY2(err.contains("the purge was rolled back"), qPrintable(err));
    qInfo("cancelled; ended %.1f s after the signal", double(sinceSignal.elapsed()) / 1000);
    QCOMPARE(yearCounts(database), countsWithout({}, {"2023", "2024"}, 10000));
}

// A database of another on-disk structure: 3.0's for 2.5, 4.0 and 5.0; 2.5's for 3.0.
void TestFirebirdVersions::otherStructure()
{
    QString isql = QStringLiteral("isql-fb");
    QString expected = QStringLiteral("made by an older Firebird");
    if (version().name == QLatin1String("2.5")) {
        expected = QStringLiteral("made by a newer Firebird");
    } else if (version().name == QLatin1String("3.0")) {
        isql = m_work + "/2.5/isql";
        if (!QFileInfo(isql).isExecutable())
            QSKIP("no 2.5 set up in this run");
    }
    const QString database = m_folder + "/DATA/QEN.FDB";
    const Result made = run({QStringLiteral(KIRVE_SOURCE_DIR "/scripts/make-sample-db")},
                            {"--isql", isql, "--years", "2023", "--rows", "1", "--password", "masterkey", database});
    QVERIFY2(made.exitCode == 0, qPrintable(said(made)));
    const Result run = purge({"-d", connection(database), "-y", "2023", "-k", "all", "-n"});
    QVERIFY2(run.exitCode == 1 && run.err.contains(expected), qPrintable(said(run)));
}

// A database of SQL dialect 1: the purge with its archive, and the year put back from it.
void TestFirebirdVersions::dialectOne()
{
    const QString database = makeDatabase({"--dialect", "1"});
    const QString before = yearCounts(database);
    const QString archive = m_folder + "/archive.fdb";
    const Result run = purge({"-d", connection(database), "-y", "2023", "-k", "all", "--archive", archive, "--json"});
    QVERIFY2(run.exitCode == 0, qPrintable(said(run)));
    QCOMPARE(yearCounts(database), countsWithout("2023"));
    const Result restored = purge({"-d", connection(database), "--restore-year", archive});
    QVERIFY2(restored.exitCode == 0, qPrintable(said(restored)));
    QCOMPARE(yearCounts(database), before);
}

// A WIN1258 database with Vietnamese text: the purge and the archive keep the other rows' text.
void TestFirebirdVersions::win1258()
{
    const QString database = makeDatabase({"--charset", "WIN1258"});
    // Asked in WIN1258 as glibc writes it, the way the text was stored: a UTF-8 literal of a letter
    // that WIN1258 writes with a combining mark would not compare equal.
    const Result names = run({"iconv", "-f", "UTF-8", "-t", "CP1258"}, {}, QDir::tempPath(),
                             "set heading off; select count(*) from BLUONG where HOTEN in ('Nguyễn Văn An', "
                             "'Trần Thị Bình', 'Lê Hoàng Cường', 'Phạm Thị Dung', 'Đặng Quốc Việt');\n");
    QCOMPARE(names.exitCode, 0);
    const auto found = [&] { return wayIsql(database, names.out, {"-ch", "WIN1258"}).out.simplified(); };
    QCOMPARE(found(), QByteArray::number(3 * sampleRows));
    const Result run =
        purge({"-d", connection(database), "-y", "2023", "-k", "all", "--archive", m_folder + "/archive.fdb"});
    QVERIFY2(run.exitCode == 0, qPrintable(said(run)));
    QCOMPARE(found(), QByteArray::number(2 * sampleRows));
}

// The year put back from its archive by the version's own engine, which reads the archive
// itself: every row of it, the Vietnamese text of a WIN1258 database as it was; a second time is
// refused.
void TestFirebirdVersions::restoreYear()
{
    const QString database = makeDatabase({"--charset", "WIN1258"});
    const QString before = yearCounts(database);
    const Result names = run({"iconv", "-f", "UTF-8", "-t", "CP1258"}, {}, QDir::tempPath(),
                             "set heading off; select count(*) from BLUONG where HOTEN in ('Nguyễn Văn An', "
                             "'Trần Thị Bình', 'Lê Hoàng Cường', 'Phạm Thị Dung', 'Đặng Quốc Việt');\n");
    QCOMPARE(names.exitCode, 0);
    const auto found = [&] { return wayIsql(database, names.out, {"-ch", "WIN1258"}).out.simplified(); };
    const QString archive = m_folder + "/Năm 2023.fdb";
    const Result purged = purge({"-d", connection(database), "-y", "2023", "-k", "all", "--archive", archive});
    QVERIFY2(purged.exitCode == 0, qPrintable(said(purged)));
    QCOMPARE(found(), QByteArray::number(2 * sampleRows));

    const Result restored = purge({"-d", connection(database), "--restore-year", archive});
    QVERIFY2(restored.exitCode == 0, qPrintable(said(restored)));
    QCOMPARE(yearCounts(database), before);
    QCOMPARE(found(), QByteArray::number(3 * sampleRows));
    const Result again = purge({"-d", connection(database), "--restore-year", archive});
    QVERIFY2(again.exitCode == 1 && again.err.contains("holds rows of 2023 already"), qPrintable(said(again)));
    QCOMPARE(yearCounts(database), before);
}

// 2.5's embedded engine with no FIREBIRD_LOCK: it shares files through its lock folder, so local
// mode says to set it, and opens nothing (it once failed on the engine's login check instead).
void TestFirebirdVersions::withoutLockFolder()
{
    const QString database = makeDatabase();
    const Result run = ::run(way().withoutLockFolder, {"-d", database, "-y", "2023", "-k", "all"});
    QVERIFY2(run.exitCode == 1 && run.err.contains("FIREBIRD_LOCK"), qPrintable(said(run)));
    QCOMPARE(yearCounts(database), countsWithout({}));
}

QTEST_GUILESS_MAIN(TestFirebirdVersions)
#include "tst_firebirdversions.moc"
