// The Windows side of the platform interfaces (os/*-win32.cpp), as Windows runs it: the system's
// code page, files and folders of the program's own, libraries, the program's folder, stop
// requests. Some cases run this program again as a child, with --child and a task; so does
// scripts/test-windows, for a few things it needs to ask Windows.
#include "location/connectionsetup.h"
#include "location/serverinfo.h"
#include "os/address.h"
#include "os/console.h"
#include "os/library.h"
#include "os/newfile.h"
#include "os/privatefolder.h"
#include "os/programfolder.h"
#include "os/stopsignals.h"
#include "os/textfile.h"
#include "os/threads.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <thread>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

using namespace kirve;

class TestWindowsPlatform : public QObject {
    Q_OBJECT

private slots:
    void systemText_data();
    void systemText();
    void textTheCodePageLacks();
    void serverFileInTheCodePage();
    void newFileAppearsWholeAndOwnerOnly();
    void newFileNeverReplaces_data();
    void newFileNeverReplaces();
    void newFileAbandoned_data();
    void newFileAbandoned();
    void newFileOfAKilledProgram();
    void privateFolder();
    void privateFolderMovesOutBesideNothing();
    void privateFolderOfAKilledProgram();
    void libraryByPathFindsItsDependencies();
    void libraryErrors_data();
    void libraryErrors();
    void programFolder_data();
    void programFolder();
    void loopbackAddress_data();
    void loopbackAddress();
    void threads();
    void textToAPipeIsUtf8();
    void stopRequests_data();
    void stopRequests();
};

namespace {

const QString vietnameseFolder = QStringLiteral("Kế toán năm 2024");

QString childProgram()
{
    return QCoreApplication::applicationFilePath();
}

// The SID of this process's user, as text.
QString userSid()
{
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    char buffer[256];
    DWORD size = sizeof buffer;
    GetTokenInformation(token, TokenUser, buffer, size, &size);
    CloseHandle(token);
    wchar_t *text = nullptr;
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid, &text);
    const QString sid = QString::fromWCharArray(text);
    LocalFree(text);
    return sid;
}

// A file's or folder's owner and access list, in the system's own notation (SDDL).
QString securityOf(const QString &path)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    if (GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor)
        != ERROR_SUCCESS)
        return QStringLiteral("no security information");
    wchar_t *text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr);
    const QString sddl = QString::fromWCharArray(text);
    LocalFree(text);
    LocalFree(descriptor);
    return sddl;
}

// Whether a file's or folder's security is "O:<user>D:P(A;;FA;;;<user>)": owned by this user, who
// alone has any access (full), nothing inherited; a folder hands it down (OICI). Wine keeps
// access as the file's mode bits: it lists the system (SY) too, with every file, and cannot say
// that nothing is inherited.
QString problemWithOwnerOnly(const QString &path, bool folder)
{
    const QString sddl = securityOf(path);
    const QString user = userSid();
    static const QRegularExpression parts(QStringLiteral("^O:([^D]+)D:P?((\\([^)]*\\))*)$"));
    const QRegularExpressionMatch match = parts.match(sddl);
    if (!match.hasMatch() || match.captured(1) != user)
        return QStringLiteral("%1: not owned by %2").arg(sddl, user);
    const QString own = QStringLiteral("(A;%1;FA;;;%2)").arg(folder ? QStringLiteral("OICI") : QString(), user);
    QString others = match.captured(2);
    if (!others.contains(own))
        return QStringLiteral("%1: no full access for the owner").arg(sddl);
    others.remove(own);
    others.remove(QStringLiteral("(A;%1;FA;;;SY)").arg(folder ? QStringLiteral("OICI") : QString()));
    if (!others.isEmpty())
        return QStringLiteral("%1: others have access").arg(sddl);
    return {};
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot be read)");
}

bool isHidden(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(QDir::toNativeSeparators(path).toStdWString().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

// This program again, with --child and `arguments`; the lines it has written so far.
struct Child {
    QProcess process;
    QList<QByteArray> lines;

    void start(const QStringList &arguments, const QString &program = childProgram())
    {
        process.setProgram(program);
        process.setArguments(QStringList{QStringLiteral("--child")} + arguments);
        process.start();
    }
    void readLines()
    {
        while (process.canReadLine())
            lines << process.readLine().trimmed();
    }
    // Whether it writes `line` within the time.
    bool waitForLine(const QByteArray &line, int timeoutMs = 20'000)
    {
        for (QDeadlineTimer deadline(timeoutMs); !deadline.hasExpired();) {
            const qsizetype seen = lines.size();
            readLines();
            if (lines.mid(seen).contains(line))
                return true;
            if (!process.waitForReadyRead(100) && process.state() == QProcess::NotRunning) {
                readLines();
                return lines.mid(seen).contains(line);
            }
        }
        return false;
    }
    bool waitForEnd()
    {
        const bool ended = process.waitForFinished(20'000);
        process.setReadChannel(QProcess::StandardOutput);
        readLines();
        return ended;
    }
};

// Ends the process if the test fails before it ends.
struct KillAtEnd {
    QProcess &process;
    ~KillAtEnd()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

struct SessionWindowSearch {
    DWORD pid;
    HWND found = nullptr;
};

// EnumWindows' callback, of the system's calling convention (a lambda has another on x86).
BOOL CALLBACK findSessionWindow(HWND window, LPARAM context)
{
    auto *search = reinterpret_cast<SessionWindowSearch *>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if ((search->pid == 0 || owner == search->pid) && std::wcscmp(name, L"KirveSessionEnd") == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The one hidden window the stop requests' receiver has in process `pid`, or in any process.
HWND sessionWindowOf(qint64 pid = 0)
{
    SessionWindowSearch search{DWORD(pid)};
    EnumWindows(findSessionWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Tells a program's session window that the session ends, as Windows does: it asks whether it
// may, then says that it does. Empty, or what went wrong.
QString endSession(HWND window)
{
    if (!window)
        return QStringLiteral("no session window");
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer) || answer != TRUE)
        return QStringLiteral("the session window did not let the session end");
    // Windows ends the process once this is answered: the receiver holds the answer until the
    // program has ended.
    if (!PostMessageW(window, WM_ENDSESSION, TRUE, 0))
        return QStringLiteral("cannot tell the session window");
    return {};
}

}  // namespace

// The ANSI code page is Vietnamese's, 1258, as test-windows runs this (LANG=vi_VN.UTF-8).
void TestWindowsPlatform::systemText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("ASCII") << QByteArray("SERVERIP:10.0.0.5") << "SERVERIP:10.0.0.5";
    // Most letters are a base letter and a tone mark, both as code page 1258 has them.
    QTest::newRow("letters with tone marks") << QByteArray("K\xea\xec to\xe1n") << "K\u00ea\u0301 to\u00e1n";
    QTest::newRow("the code page's own letters")
        << QByteArray("\xc3\xe3\xd5\xf5\xdd\xfd\xd0\xf0") << "\u0102\u0103\u01a0\u01a1\u01af\u01b0\u0110\u0111";
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf") << "\u00ef\u00bb\u00bf";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestWindowsPlatform::systemText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(GetACP(), 1258u);

    QCOMPARE(os::decodeSystemText(bytes), text);
    bool ok = false;
    QCOMPARE(os::encodeSystemText(text, ok), bytes);
    QVERIFY(ok);
}

// A name must come back as itself: a letter the code page lacks is refused, never written as the
// nearest one it has.
void TestWindowsPlatform::textTheCodePageLacks()
{
    QCOMPARE(GetACP(), 1258u);
    for (const QString &text :
         {QStringLiteral("K\u1ebf to\u00e1n"), QStringLiteral("\u4e2d"), QStringLiteral("\u0142")}) {
        bool ok = true;
        os::encodeSystemText(text, ok);
        QVERIFY2(!ok, qPrintable(text));
    }
}

// A server file as the accounting program writes it, in the ANSI code page, names its folder.
void TestWindowsPlatform::serverFileInTheCodePage()
{
    QCOMPARE(GetACP(), 1258u);
    QTemporaryDir folder;
    QFile file(folder.filePath("server.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("SERVERIP:10.0.0.5\r\nSERVERPATH:D:\\K\xea\xec to\xe1n\r\n");
    file.close();

    const location::ServerInfo info = location::readServerInfo(folder.path());
    QVERIFY(info.complete);
    QCOMPARE(info.settings.serverpath, QStringLiteral("D:\\K\u00ea\u0301 to\u00e1n\\"));
    const db::ConnectionSettings settings = location::startUpSettings(info.settings, os::programFolder());
    QCOMPARE(settings.connectionString(), QStringLiteral("10.0.0.5:D:\\K\u00ea\u0301 to\u00e1n\\QEN.FDB"));
}

void TestWindowsPlatform::newFileAppearsWholeAndOwnerOnly()
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(vietnameseFolder + ".fbk");
    QString error;
    std::unique_ptr<os::NewFile> file = os::NewFile::create(path, error);
    QVERIFY2(file, qPrintable(error));
    QVERIFY2(file->write("first ", 6, error) && file->write("second", 6, error), qPrintable(error));

    // Meanwhile nothing is at the name; the content waits under a hidden name that nobody else
    // may open.
    QVERIFY(!QFileInfo::exists(path));
    const QStringList meanwhile = entriesOf(folder.path());
    QCOMPARE(meanwhile.size(), 1);
    const QString hidden = QDir(folder.path()).filePath(meanwhile.first());
    QVERIFY(isHidden(hidden));
    const HANDLE other =
        CreateFileW(QDir::toNativeSeparators(hidden).toStdWString().c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    const DWORD refusal = GetLastError();
    if (other != INVALID_HANDLE_VALUE)
        CloseHandle(other);
    QVERIFY(other == INVALID_HANDLE_VALUE);
    QVERIFY2(refusal == ERROR_SHARING_VIOLATION || refusal == ERROR_ACCESS_DENIED,
             qPrintable(QString::number(refusal)));

    QVERIFY2(file->publish(error), qPrintable(error));
    QCOMPARE(entriesOf(folder.path()), QStringList{QFileInfo(path).fileName()});
    QVERIFY(!isHidden(path));
    const QString notOwnerOnly = problemWithOwnerOnly(path, false);
    QVERIFY2(notOwnerOnly.isEmpty(), qPrintable(notOwnerOnly));
    file.reset();
    QCOMPARE(contentOf(path), QByteArray("first second"));
}

void TestWindowsPlatform::newFileNeverReplaces_data()
{
    QTest::addColumn<QString>("what");  // at the name, before or while the file is written
    QTest::addColumn<bool>("before");

    QTest::newRow("a file before") << "file" << true;
    QTest::newRow("a folder before") << "folder" << true;
    QTest::newRow("a file meanwhile") << "file" << false;
    QTest::newRow("a folder meanwhile") << "folder" << false;
}

void TestWindowsPlatform::newFileNeverReplaces()
{
    QFETCH(QString, what);
    QFETCH(bool, before);

    QTemporaryDir folder;
    const QString path = folder.filePath("backup.fbk");
    const auto putSomethingThere = [&] {
        if (what == "folder")
            return QDir(folder.path()).mkdir("backup.fbk");
        QFile other(path);
        return other.open(QIODevice::WriteOnly) && other.write("someone else's") == 14;
    };
    if (before)
        QVERIFY(putSomethingThere());

    QString error;
    std::unique_ptr<os::NewFile> file = os::NewFile::create(path, error);
    if (before) {
        QVERIFY(!file);
        QVERIFY2(error.contains("exists already"), qPrintable(error));
    } else {
        QVERIFY2(file, qPrintable(error));
        QVERIFY(file->write("ours", 4, error));
        QVERIFY(putSomethingThere());
        QVERIFY(!file->publish(error));
        QVERIFY2(error.contains("something else is there now"), qPrintable(error));
        file.reset();
    }
    // Only what was there stays, untouched.
    QCOMPARE(entriesOf(folder.path()), QStringList{"backup.fbk"});
    if (what == "file")
        QCOMPARE(contentOf(path), QByteArray("someone else's"));
}

void TestWindowsPlatform::newFileAbandoned_data()
{
    QTest::addColumn<bool>("discarded");  // from another thread, before it goes

    QTest::newRow("destroyed unpublished") << false;
    QTest::newRow("discarded from another thread") << true;
}

void TestWindowsPlatform::newFileAbandoned()
{
    QFETCH(bool, discarded);

    QTemporaryDir folder;
    QString error;
    std::unique_ptr<os::NewFile> file = os::NewFile::create(folder.filePath("backup.fbk"), error);
    QVERIFY2(file, qPrintable(error));
    QVERIFY(file->write("half a backup", 13, error));
    if (discarded) {
        std::thread([&file] { file->discard(); }).join();
        QVERIFY(!file->publish(error));
        QVERIFY2(error.contains("given up"), qPrintable(error));
    }
    file.reset();
    QCOMPARE(entriesOf(folder.path()), QStringList());
}

// The file of a program that is killed while writing it goes with the program.
void TestWindowsPlatform::newFileOfAKilledProgram()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("backup.fbk");
    Child child;
    const KillAtEnd killAtEnd{child.process};
    child.start({"write-and-wait", path});
    QVERIFY2(child.waitForLine("written"), qPrintable(child.process.readAllStandardError()));
    QCOMPARE(entriesOf(folder.path()).size(), 1);  // the hidden file being written

    child.process.kill();  // TerminateProcess: nothing of the program runs any more
    QVERIFY(child.process.waitForFinished());
    QTRY_COMPARE(entriesOf(folder.path()), QStringList());
}

void TestWindowsPlatform::privateFolder()
{
    QTemporaryDir base;
    const QString target = QDir(base.path()).filePath(vietnameseFolder + ".FDB");
    QString error;
    std::unique_ptr<os::PrivateFolder> folder = os::PrivateFolder::createBeside(target, error);
    QVERIFY2(folder, qPrintable(error));
    const QString inside = QFileInfo(folder->filePath("made.FDB")).absolutePath();
    QCOMPARE(QFileInfo(inside).absolutePath(), QFileInfo(base.path()).absoluteFilePath());
    QVERIFY(QFileInfo(inside).fileName().startsWith(u'.'));
    const QString folderNotOwnerOnly = problemWithOwnerOnly(inside, true);
    QVERIFY2(folderNotOwnerOnly.isEmpty(), qPrintable(folderNotOwnerOnly));

    // What another program makes in it, with the folder's access handed down.
    {
        QFile made(folder->filePath("made.FDB"));
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.write("a database");
    }
    QVERIFY2(folder->moveOut("made.FDB", target, error), qPrintable(error));
    QCOMPARE(entriesOf(base.path()), QStringList{QFileInfo(target).fileName()});
    QCOMPARE(contentOf(target), QByteArray("a database"));
    const QString notOwnerOnly = problemWithOwnerOnly(target, false);
    QVERIFY2(notOwnerOnly.isEmpty(), qPrintable(notOwnerOnly));

    // removeAll takes back the file it moved out, while that name is still it.
    folder->removeAll();
    QCOMPARE(entriesOf(base.path()), QStringList());
}

// The folder of a program killed while it used it goes when a later run makes its own beside it;
// the folder of a run still going stays, and so does one that only looks like ours.
void TestWindowsPlatform::privateFolderOfAKilledProgram()
{
    QTemporaryDir base;
    Child killed;
    const KillAtEnd killAtEnd{killed.process};
    killed.start({"private-folder-and-wait", base.filePath("archive.fdb")});
    QVERIFY2(killed.waitForLine("made"), qPrintable(killed.process.readAllStandardError()));
    const QStringList killedFolders = entriesOf(base.path());
    QCOMPARE(killedFolders.size(), 1);

    Child running;
    const KillAtEnd keepRunningUntilTheEnd{running.process};
    running.start({"private-folder-and-wait", base.filePath("other.fdb")});
    QVERIFY2(running.waitForLine("made"), qPrintable(running.process.readAllStandardError()));
    QVERIFY(QDir(base.path()).mkpath(".kirve-0123456789abcdef/inside"));

    // A run still going is not taken for a dead one.
    QString error;
    std::unique_ptr<os::PrivateFolder> first = os::PrivateFolder::createBeside(base.filePath("first.fdb"), error);
    QVERIFY2(first, qPrintable(error));
    QCOMPARE(entriesOf(base.path()).size(), 4);
    QVERIFY(entriesOf(base.path()).contains(killedFolders.first()));

    killed.process.kill();  // TerminateProcess: its handles close, its folder stays
    QVERIFY(killed.process.waitForFinished());
    QVERIFY(entriesOf(base.path()).contains(killedFolders.first()));
    std::unique_ptr<os::PrivateFolder> second = os::PrivateFolder::createBeside(base.filePath("second.fdb"), error);
    QVERIFY2(second, qPrintable(error));
    const QStringList left = entriesOf(base.path());
    QCOMPARE(left.size(), 4);
    QVERIFY(!left.contains(killedFolders.first()));
    QVERIFY(left.contains(".kirve-0123456789abcdef"));
    QVERIFY(left.contains(QFileInfo(first->filePath("x")).absoluteDir().dirName()));

    // Given up, a run's folder goes at once, its owner file with it.
    const QString secondFolder = QFileInfo(second->filePath("x")).absolutePath();
    second->removeAll();
    QVERIFY(!QFileInfo::exists(secondFolder));
}

void TestWindowsPlatform::privateFolderMovesOutBesideNothing()
{
    QTemporaryDir base;
    const QString target = base.filePath("copy.FDB");
    QString error;
    QVERIFY(QDir(base.path()).mkdir("copy.FDB"));
    QVERIFY(!os::PrivateFolder::createBeside(target, error));
    QVERIFY2(error.contains("exists already"), qPrintable(error));
    QVERIFY(QDir(base.path()).rmdir("copy.FDB"));

    std::unique_ptr<os::PrivateFolder> folder = os::PrivateFolder::createBeside(target, error);
    QVERIFY2(folder, qPrintable(error));
    {
        QFile made(folder->filePath("made.FDB"));
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.write("ours");
    }
    {
        QFile other(target);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("someone else's");
    }
    QVERIFY(!folder->moveOut("made.FDB", target, error));
    QVERIFY2(error.contains("something else is there now"), qPrintable(error));
    folder.reset();
    // Theirs stays; ours went with the folder.
    QCOMPARE(entriesOf(base.path()), QStringList{"copy.FDB"});
    QCOMPARE(contentOf(target), QByteArray("someone else's"));
}

// The embedded engine is loaded by its path and finds the libraries it needs beside it, in a
// folder that is neither the program's nor on the search path.
void TestWindowsPlatform::libraryByPathFindsItsDependencies()
{
    QTemporaryDir folder;
    const QString built = QDir(QCoreApplication::applicationDirPath()).filePath("testlibraries");
    for (const char *name : {"kirvelibraryloaded.dll", "kirvelibrarybeside.dll"})
        QVERIFY(QFile::copy(QDir(built).filePath(name), folder.filePath(name)));

    QString error;
    // A bare name goes to the system's search, which knows nothing of that folder.
    QVERIFY(!os::SharedLibrary::load("kirvelibraryloaded.dll", error));
    std::unique_ptr<os::SharedLibrary> library =
        os::SharedLibrary::load(QDir::toNativeSeparators(folder.filePath("kirvelibraryloaded.dll")), error);
    QVERIFY2(library, qPrintable(error));
    const auto value = reinterpret_cast<int (*)()>(library->symbol("kirveLoadedValue"));
    QVERIFY(value);
    QCOMPARE(value(), 43);  // 42 from the library beside it
    QVERIFY(!library->symbol("noSuchFunction"));
}

void TestWindowsPlatform::libraryErrors_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");  // of a file made at the name in a folder; none: no file
    QTest::addColumn<QString>("said");        // what the error says after the name's folder; empty: the system's words

    QTest::newRow("no such library by name") << "fbclient-nowhere.dll" << QByteArray() << QString();
    QTest::newRow("no such file") << "C:/nowhere/fbembed.dll" << QByteArray() << QString();
    QTest::newRow("a file that is no library") << "fbembed.dll" << QByteArray("not a library") << QString();
    // Only its header: Windows refuses it all the same, and the header says why.
    const int otherBits = sizeof(void *) == 8 ? 32 : 64;
    QByteArray other(0x200, '\0');
    other.replace(0, 2, "MZ");
    other[0x3C] = '\x80';
    other.replace(0x80, 6, QByteArray(otherBits == 32 ? "PE\0\0\x4c\x01" : "PE\0\0\x64\x86", 6));
    QTest::newRow("a library of the other bitness")
        << "fbembed.dll" << other << QStringLiteral(" is a %1-bit library; use the %1-bit KIRVE").arg(otherBits);
}

// The error names the library and says why, in the system's words, or, for a library of the
// other bitness, in this program's.
void TestWindowsPlatform::libraryErrors()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, said);

    QTemporaryDir folder;
    if (!content.isNull()) {
        name = folder.filePath(name);
        QFile made(name);
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.write(content);
    }
    QString error;
    QVERIFY(!os::SharedLibrary::load(name, error));
    if (said.isEmpty()) {
        QVERIFY2(error.startsWith(QDir::toNativeSeparators(name) + ": ") && error.size() > name.size() + 10,
                 qPrintable(error));
    } else {
        QCOMPARE(error, QFileInfo(name).fileName() + " in " + QDir::toNativeSeparators(folder.path()) + said);
    }
}

void TestWindowsPlatform::programFolder_data()
{
    QTest::addColumn<QString>("folder");  // where a copy of this program runs; empty: here

    QTest::newRow("as built") << "";
    QTest::newRow("Vietnamese name") << vietnameseFolder;
    QTest::newRow("path past MAX_PATH")
        << QStringList{QString(70, u'a'), QString(70, u'b'), QString(70, u'c'), QString(70, u'd')}.join(u'/');
    // A share, as wine reaches one through dosdevices/unc (test-windows sets it up).
    QTest::newRow("UNC share") << qEnvironmentVariable("KIRVE_TEST_UNC_FOLDER");
}

void TestWindowsPlatform::programFolder()
{
    QFETCH(QString, folder);

    // A copy of this program in the folder, run from there.
    QTemporaryDir base;
    QString copy = childProgram();
    if (QTest::currentDataTag() == QLatin1String("UNC share")) {
        QVERIFY2(!folder.isEmpty(), "KIRVE_TEST_UNC_FOLDER names no share folder");
        copy = QDir(folder).filePath(QFileInfo(copy).fileName());
        QFile::remove(copy);
    } else if (!folder.isEmpty()) {
        QVERIFY(QDir(base.path()).mkpath(folder));
        copy = QDir(base.filePath(folder)).filePath(QFileInfo(copy).fileName());
    }
    if (copy != childProgram())
        QVERIFY(QFile::copy(childProgram(), copy));
    const auto removeCopy = qScopeGuard([&] {
        if (copy != childProgram())
            QFile::remove(copy);
    });
    // Past MAX_PATH a program is started by the \\?\ form of its path.
    const QString expected = QDir::toNativeSeparators(QFileInfo(copy).absolutePath()) + u'\\';
    const QString started = copy.size() < MAX_PATH ? copy : QStringLiteral("\\\\?\\") + QDir::toNativeSeparators(copy);

    Child child;
    child.start({"program-folder"}, started);
    if (test::runningUnderWine() && copy.size() >= MAX_PATH)
        QEXPECT_FAIL("", "wine 8 starts no program past MAX_PATH", Abort);
    QVERIFY2(child.waitForEnd(), qPrintable(child.process.errorString()));
    QCOMPARE(child.process.exitCode(), 0);
    QCOMPARE(child.lines.size(), 1);
    QString shown = QString::fromUtf8(child.lines.first());
    if (copy.size() >= MAX_PATH) {
        QVERIFY2(shown.startsWith(QStringLiteral("\\\\?\\")), qPrintable(shown));
        shown.remove(0, 4);
        QVERIFY(shown.size() > MAX_PATH);
    }
    if (test::runningUnderWine() && expected.startsWith(QStringLiteral("\\\\")))
        QEXPECT_FAIL("", "wine 8 names a program on a share UNC\\server\\share\\..., without the leading \\\\", Abort);
    QVERIFY2(shown.compare(expected, Qt::CaseInsensitive) == 0, qPrintable(shown + " is not " + expected));
}

void TestWindowsPlatform::loopbackAddress_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("loopback");

    QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
    QTest::newRow("127.1, as a resolver reads it") << "127.1" << true;
    QTest::newRow("0x7f.1") << "0x7f.1" << true;
    QTest::newRow("127.255.255.254") << "127.255.255.254" << true;
    QTest::newRow("0.0.0.0") << "0.0.0.0" << true;
    QTest::newRow("::1") << "::1" << true;
    QTest::newRow("::") << "::" << true;
    QTest::newRow("IPv4 loopback mapped into IPv6") << "::ffff:127.0.0.1" << true;
    QTest::newRow("10.0.0.5") << "10.0.0.5" << false;
    QTest::newRow("128.0.0.1") << "128.0.0.1" << false;
    QTest::newRow("::2") << "::2" << false;
    QTest::newRow("other IPv4 mapped into IPv6") << "::ffff:10.0.0.5" << false;
    QTest::newRow("a name") << "localhost" << false;
    QTest::newRow("trailing text") << "127.0.0.1x" << false;
    QTest::newRow("text after a NUL") << QStringLiteral("127.0.0.1\0x") << false;
    QTest::newRow("empty") << "" << false;
}

void TestWindowsPlatform::loopbackAddress()
{
    QFETCH(QString, host);
    QFETCH(bool, loopback);

    QCOMPARE(os::isLoopbackAddress(host), loopback);
}

void TestWindowsPlatform::threads()
{
    QVERIFY(os::threadIds().contains(qint64(GetCurrentThreadId())));
    std::atomic<qint64> id = 0;
    std::atomic<bool> done = false;
    std::thread other([&] {
        id = qint64(GetCurrentThreadId());
        while (!done)
            Sleep(10);
    });
    QTRY_VERIFY(id != 0);
    QVERIFY(os::threadIds().contains(id.load()));
    done = true;
    other.join();
    QTRY_VERIFY(!os::threadIds().contains(id.load()));
}

// To a pipe the text goes as UTF-8, whatever the code page.
void TestWindowsPlatform::textToAPipeIsUtf8()
{
    QProcess child;
    child.start(childProgram(), {"--child", "write-text"});
    QVERIFY(child.waitForFinished(20'000));
    QCOMPARE(child.exitCode(), 0);
    // Through the stream's text mode, and past it, each line ends in CR LF.
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), vietnameseFolder + "\r\n" + vietnameseFolder + "\r\n");
}

void TestWindowsPlatform::stopRequests_data()
{
    QTest::addColumn<QStringList>("requests");  // ctrl-c, session
    QTest::addColumn<bool>("stuck");            // the program never winds down
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("lastLine");

    // Ctrl+Break takes Ctrl+C's way through the handler; wine 8 cannot make one
    // (GenerateConsoleCtrlEvent fails for it with ERROR_INVALID_HANDLE).
    // The program winds down and ends by itself, with its own status.
    QTest::newRow("Ctrl+C") << QStringList{"ctrl-c"} << false << 0 << QByteArray("ended by itself");
    QTest::newRow("the session ends") << QStringList{"session"} << false << 0 << QByteArray("ended by itself");
    // A second request, or a program that does not wind down in time, is ended at once.
    QTest::newRow("Ctrl+C twice") << QStringList{"ctrl-c", "ctrl-c"} << true << 3 << QByteArray("stopping");
    QTest::newRow("the session ends, program stuck") << QStringList{"session"} << true << 3 << QByteArray("stopping");
}

// A child with a console of its own, where its Ctrl+C reaches it alone.
void TestWindowsPlatform::stopRequests()
{
    QFETCH(QStringList, requests);
    QFETCH(bool, stuck);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, lastLine);

    Child child;
    const KillAtEnd killAtEnd{child.process};
    child.start({"stop-signals", stuck ? "stuck" : "winds-down"});
    QVERIFY2(child.waitForLine("ready"), qPrintable(child.process.readAllStandardError()));

    for (qsizetype i = 0; i < requests.size(); ++i) {
        const QString &request = requests.at(i);
        if (request != "session") {
            child.process.write(request.toLatin1() + '\n');  // the child makes the console's event
        } else {
            const QString problem = endSession(sessionWindowOf(child.process.processId()));
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
        if (i == 0)
            QVERIFY(child.waitForLine("stopping"));
    }
    QVERIFY(child.waitForEnd());
    QCOMPARE(child.process.exitCode(), exitCode);
    QCOMPARE(child.lines.last(), lastLine);
}

namespace {

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Stop requests, made as asked on standard input, to a program that winds down when asked,
// unless stuck: then it is given up on.
int runStopSignals(bool stuck)
{
    // A console of its own, so that its Ctrl+C reaches no one else; its output stays the pipe.
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    FreeConsole();
    if (!AllocConsole())
        return 4;
    SetStdHandle(STD_INPUT_HANDLE, input);
    SetStdHandle(STD_OUTPUT_HANDLE, output);

    std::atomic<bool> woundDown = false;
    {
        StopSignals::blockInProcess();
        const StopSignals stopSignals(
            [&] {
                say("stopping");
                if (stuck)
                    Sleep(INFINITE);
                woundDown = true;
            },
            [] { return 3; });
        say("ready");
        std::thread([] {
            char line[64];
            while (std::fgets(line, sizeof line, stdin)) {
                if (std::strcmp(line, "ctrl-c\n") == 0)
                    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
                else if (std::strcmp(line, "ctrl-break\n") == 0)
                    GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0);
            }
        }).detach();
        for (int waited = 0; !woundDown && waited < 30'000; waited += 10)
            Sleep(10);
    }
    say(woundDown ? "ended by itself" : "never asked");
    return 0;
}

// What the cases run in a child: --child TASK [ARGUMENT].
int runChild(const QString &task, const QString &argument)
{
    if (task == "program-folder")
        return os::writeText(stdout, os::programFolder() + u'\n') ? 0 : 1;
    if (task == "write-text") {
        // Through the stream, and past it as a program about to end writes.
        const bool written = os::writeText(stdout, vietnameseFolder + u'\n');
        os::writeNow(stdout, vietnameseFolder + u'\n', std::chrono::seconds(5));
        return written ? 0 : 1;
    }
    if (task == "write-and-wait") {
        QString error;
        std::unique_ptr<os::NewFile> file = os::NewFile::create(argument, error);
        if (!file || !file->write("half a backup", 13, error))
            return 1;
        say("written");
        Sleep(INFINITE);
    }
    if (task == "private-folder-and-wait") {
        QString error;
        const std::unique_ptr<os::PrivateFolder> folder = os::PrivateFolder::createBeside(argument, error);
        QFile half(folder ? folder->filePath("archive.fdb") : QString());
        if (!folder || !half.open(QIODevice::WriteOnly) || half.write("half an archive") != 15)
            return 1;
        half.close();
        say("made");
        Sleep(INFINITE);
    }
    if (task == "stop-signals")
        return runStopSignals(argument == "stuck");
    // For scripts/test-windows: the ANSI code page; whether a window can be made here; the
    // session's end for the one program here that has a session window.
    if (task == "code-page")
        return os::writeText(stdout, QString::number(GetACP()) + u'\n') ? 0 : 1;
    if (task == "make-window") {
        const HWND window =
            CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        if (window)
            DestroyWindow(window);
        return window ? 0 : 1;
    }
    if (task == "end-session") {
        const QString problem = endSession(sessionWindowOf());
        os::writeText(stdout, (problem.isEmpty() ? QStringLiteral("session ended") : problem) + u'\n');
        return problem.isEmpty() ? 0 : 1;
    }
    return 2;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() >= 3 && arguments.at(1) == "--child")
        return runChild(arguments.at(2), arguments.value(3));
    TestWindowsPlatform test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowsplatform.moc"
