/*
 * Writes server.txt files of many shapes into temporary folders and checks the settings read from
 * them, then checks the database connection built from such settings. A file that can be read
 * gives settings even when values are missing, with a flag telling whether they are complete; one
 * that is not a regular file or is too large must raise an error instead. Having no file at all
 * selects local mode. The tests share no state, and rows that depend on the platform come from
 * helpers in serverinfoplatform.h.
 */
#include "db/clientplatform.h"
#include "db/error.h"
#include "location/connectionsetup.h"
#include "location/serverinfo.h"
#include "serverinfoplatform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <memory>
#include <thread>

using namespace kirve::location;
using kirve::db::ConnectionSettings;
using kirve::db::Error;
using kirve::db::localClientLibrary;

class TestServerInfo : public QObject {
    Q_OBJECT

private slots:
    void serverFile_data();
    void serverFile();
    void noServerFileMeansLocalMode();
    void unreadableServerFileIsAnError_data();
    void unreadableServerFileIsAnError();
    void connectionFollowsSettings_data();
    void connectionFollowsSettings();
};

void TestServerInfo::serverFile_data()
{
    QTest::addColumn<QByteArray>("content");
    // False when the settings cannot be used as they are. The values that were read are still
    // returned and compared in that case.
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("serverip");
    QTest::addColumn<QString>("serverpath");

    // The folder is expected with a separator at its end, because the database's file name is
    // later put straight after it.
    QTest::newRow("plain") << QByteArray("SERVERIP:10.0.0.5\r\nSERVERPATH:D:\\KETOAN\r\n") << true << "10.0.0.5"
                           << "D:\\KETOAN\\";
    QTest::newRow("LF only, folder already ending in backslash")
        << QByteArray("SERVERIP:ketoan\nSERVERPATH:D:\\KT\\\n") << true << "ketoan"
        << "D:\\KT\\";
    // Only the folder loses its surrounding blanks and tab, and it does so before the backslash is
    // added. The address keeps its blanks on both sides.
    QTest::newRow("address kept untrimmed, folder trimmed")
        << QByteArray("SERVERIP: 10.0.0.5 \nSERVERPATH:  D:\\KT\t \n") << true << " 10.0.0.5 "
        << "D:\\KT\\";
    // A folder that starts with a slash gets a slash at its end instead of a backslash.
    QTest::newRow("POSIX folder on the server")
        << QByteArray("SERVERIP:127.0.0.1/3051\nSERVERPATH:/srv/ketoan\n") << true << "127.0.0.1/3051"
        << "/srv/ketoan/";
    // A Windows server reads D:/KT/\QEN.FDB as D:/KT/QEN.FDB.
    QTest::newRow("folder ending in a slash") << QByteArray("SERVERIP:a\nSERVERPATH:D:/KT/\n") << true << "a"
                                              << "D:/KT/\\";
    QTest::newRow("POSIX folder ending in a slash") << QByteArray("SERVERIP:a\nSERVERPATH:/srv/kt/\n") << true << "a"
                                                    << "/srv/kt/";
    // The tag is found anywhere in a line, but the value is cut by the tag's length from the start
    // of the line. "SERVERIP:" has nine characters, so "xxSERVERIP:" loses "xxSERVERI" and the
    // value begins with "P:". In the same way eleven characters go from the folder's line, leaving
    // "H:" in front.
    QTest::newRow("tag inside a line is cut where the tag would end")
        << QByteArray("xxSERVERIP:10.0.0.5\n# SERVERPATH:D:\\KT\n") << true << "P:10.0.0.5"
        << "H:D:\\KT\\";
    QTest::newRow("last line wins") << QByteArray("SERVERIP:first\nSERVERIP:second\nSERVERPATH:D:\\A\n") << true
                                    << "second"
                                    << "D:\\A\\";
    // A CR is removed wherever it stands, not only in front of an LF.
    QTest::newRow("lone CR dropped") << QByteArray("SERVERIP:\r10.0.0.5\nSERVERPATH:D:\\\rKT\n") << true << "10.0.0.5"
                                     << "D:\\KT\\";
    // The byte 0x1A ends the text as it did in DOS files, so the second pair of lines is not read
    // and the rule that the last line wins does not apply to it.
    QTest::newRow("Ctrl+Z ends the file")
        << QByteArray("SERVERIP:a\nSERVERPATH:D:\\A\n\x1aSERVERIP:b\nSERVERPATH:D:\\B\n") << true << "a"
        << "D:\\A\\";
    kirve::test::addSystemTextRows();

    QTest::newRow("empty file") << QByteArray() << false << ""
                                << "";
    // A missing folder stays empty: no separator is added, since that alone would name the root
    // folder.
    QTest::newRow("address only") << QByteArray("SERVERIP:10.0.0.5\n") << false << "10.0.0.5"
                                  << "";
    QTest::newRow("folder only") << QByteArray("SERVERPATH:D:\\KT\n") << false << ""
                                 << "D:\\KT\\";
    // An address of nothing but blanks counts as missing, yet it is returned as it was read.
    QTest::newRow("tag followed by spaces") << QByteArray("SERVERIP:   \nSERVERPATH:D:\\KT\n") << false << "   "
                                            << "D:\\KT\\";
    QTest::newRow("lower-case tags") << QByteArray("serverip:10.0.0.5\nserverpath:D:\\KT\n") << false << ""
                                     << "";
    QTest::newRow("values after Ctrl+Z not read")
        << QByteArray("\x1aSERVERIP:10.0.0.5\nSERVERPATH:D:\\KT\n") << false << ""
        << "";
    // The client library would read each name only up to the NUL: another file, another server.
    QTest::newRow("NUL in the folder") << QByteArrayLiteral("SERVERIP:a\nSERVERPATH:/srv/other.fdb\0/real\n") << false
                                       << "a" << QStringLiteral("/srv/other.fdb\0/real/");
    // The literal macros take their length from the array, so the NUL and the text after it are
    // kept. A plain conversion from a C string would end at the NUL and the row would test
    // nothing.
    QTest::newRow("NUL in the address") << QByteArrayLiteral("SERVERIP:other\0real\nSERVERPATH:/srv\n") << false
                                        << QStringLiteral("other\0real") << "/srv/";
    // Padded with empty lines to exactly the limit of 65536 bytes. The row with 65537 bytes in the
    // error test covers the other side of it.
    QTest::newRow("a file of 64 KiB is still read")
        << QByteArray("SERVERIP:a\nSERVERPATH:/srv\n").leftJustified(largestServerFile, '\n') << true << "a"
        << "/srv/";
}

void TestServerInfo::serverFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, complete);
    QFETCH(QString, serverip);
    QFETCH(QString, serverpath);

    QTemporaryDir base;
    QFile file(base.filePath("server.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    const ServerInfo info = readServerInfo(base.path());
    QCOMPARE(info.complete, complete);
    // The file's presence alone selects server mode, even when it is empty or incomplete.
    QCOMPARE(info.settings.localhost, false);
    QCOMPARE(info.settings.serverip, serverip);
    QCOMPARE(info.settings.serverpath, serverpath);
}

void TestServerInfo::noServerFileMeansLocalMode()
{
    QTemporaryDir base;
    const ServerInfo info = readServerInfo(base.path());
    // Local mode needs no values from the user, so its settings are complete from the start.
    QVERIFY(info.complete);
    QVERIFY(info.settings.localhost);
    QCOMPARE(info.settings.serverip, "localhost");
    QCOMPARE(info.settings.serverpath, QDir::toNativeSeparators(base.path() + "/DATA/"));
}

void TestServerInfo::unreadableServerFileIsAnError_data()
{
    // Either "folder", a number giving the file's size in bytes, or a name that makeNotRegularFile
    // understands.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");  // part of the error's text

    QTest::newRow("a folder") << "folder"
                              << "not a regular file";
    kirve::test::addNotRegularFileRows();
    QTest::newRow("one byte past 64 KiB") << "65537"
                                          << "larger than 65536 bytes";
    QTest::newRow("200 MB") << "209715200"
                            << "larger than 65536 bytes";
}

// Each gives its error at once, without reading more than a server file can hold.
void TestServerInfo::unreadableServerFileIsAnError()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QTemporaryDir base;
    QString path = base.filePath("server.txt");
    // Holds what the platform helper made until the test ends, so that it is still there while the
    // reader runs.
    std::shared_ptr<void> madeByPlatform;
    bool bySize = false;
    // The conversion sets bySize to false for anything that is not a number, and that picks the
    // branch below.
    const qint64 size = kind.toLongLong(&bySize);
    if (kind == "folder") {
        QVERIFY(QDir(base.path()).mkdir("server.txt"));
    } else if (bySize) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size));  // sparse: no time spent writing it
    } else {
        madeByPlatform = kirve::test::makeNotRegularFile(kind, path, path);
        QVERIFY2(madeByPlatform, qPrintable(path));
    }

    // On a thread of its own, so that a reader that blocks fails the test instead of hanging it.
    auto outcome = std::make_shared<std::promise<QString>>();
    // The thread is detached and owns copies of the path and the shared promise, because a blocked
    // reader may outlive this function. A future from std::async would wait for the reader in its
    // destructor and so hang the test after all.
    std::thread([outcome, path] {
        try {
            readServerFile(path);
            // This text contains none of the expected reasons, so a read that succeeds fails the
            // last check and shows up in its message.
            outcome->set_value(QStringLiteral("read without an error"));
        } catch (const Error &error) {
            outcome->set_value(error.message());
        }
    }).detach();
    std::future<QString> message = outcome->get_future();
    QVERIFY2(message.wait_for(std::chrono::seconds(10)) == std::future_status::ready, "the reader blocks");
    const QString text = message.get();
    // The error has to name the file as well as the reason, with the path written in the
    // platform's own separators.
    QVERIFY2(text.contains(reason) && text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
}

void TestServerInfo::connectionFollowsSettings_data()
{
    QTest::addColumn<bool>("localhost");
    QTest::addColumn<QString>("serverip");
    QTest::addColumn<QString>("serverpath");
    QTest::addColumn<QString>("expectedServer");
    QTest::addColumn<QString>("expectedConnectionString");
    QTest::addColumn<QString>("expectedClientLibrary");  // empty: the platform's client for servers

    // The leading blank must survive into the connection string, which is the server, a colon, the
    // folder and the file name put together without any cleaning.
    QTest::newRow("server mode keeps the address as read") << false << " 10.0.0.5"
                                                           << "D:\\KT\\"
                                                           << " 10.0.0.5"
                                                           << " 10.0.0.5:D:\\KT\\QEN.FDB"
                                                           << "";
    QTest::newRow("server with port") << false << "127.0.0.1/3051"
                                      << "/srv/kt/"
                                      << "127.0.0.1/3051"
                                      << "127.0.0.1/3051:/srv/kt/QEN.FDB"
                                      << "";
    // The address "localhost" is dropped in local mode. With a server name in front, the
    // connection string would go through a server instead of opening the file directly.
    QTest::newRow("local mode names no server")
        << true << "localhost"
        << "/home/kt/DATA/"
        << ""
        << "/home/kt/DATA/QEN.FDB" << localClientLibrary(QStringLiteral("/opt/kirve/"));
}

void TestServerInfo::connectionFollowsSettings()
{
    QFETCH(bool, localhost);
    QFETCH(QString, serverip);
    QFETCH(QString, serverpath);
    QFETCH(QString, expectedServer);
    QFETCH(QString, expectedConnectionString);

    QFETCH(QString, expectedClientLibrary);

    // The members are filled by position, address and folder first and the mode last, which is not
    // the order of the test's columns.
    const ConnectionSettings settings = startUpSettings(ServerSettings{serverip, serverpath, localhost}, "/opt/kirve/");
    QCOMPARE(settings.server, expectedServer);
    QCOMPARE(settings.connectionString(), expectedConnectionString);
    QCOMPARE(settings.userName, "SYSDBA");
    QCOMPARE(settings.clientLibrary, expectedClientLibrary);
}

QTEST_GUILESS_MAIN(TestServerInfo)
#include "tst_serverinfo.moc"
