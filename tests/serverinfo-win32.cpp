#include "serverinfoplatform.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QTest>

#include <windows.h>

namespace kirve::test {

// Written for the Vietnamese ANSI code page, as the accounting program's machines have it (wine
// takes it from LANG=vi_VN.UTF-8): the expected text is that code page's, byte for byte.
void addSystemTextRows()
{
    if (GetACP() != 1258)
        qFatal("these rows are for the ANSI code page 1258, not %u: run under a Vietnamese system locale", GetACP());
    // Three characters of the code page, as any other bytes.
    QTest::newRow("byte-order mark is characters")
        << QByteArray("\xef\xbb\xbfSERVERIP:10.0.0.5\nSERVERPATH:D:\\KT\n") << true << "IP:10.0.0.5"
        << "D:\\KT\\";
    // A byte of its own, not the start of a character as in UTF-8.
    QTest::newRow("every byte is a character")
        << QByteArray("SERVERIP:a\xc3\nSERVERPATH:D:\\KT\xc3") << true << "a\u0102"
        << "D:\\KT\u0102\\";
    // Code page 1258 writes most Vietnamese letters as a letter and a tone mark; they are read
    // as such, as the system reads the names an ANSI program gives it.
    QTest::newRow("Vietnamese folder") << QByteArray("SERVERIP:a\nSERVERPATH:D:\\K\xea\xec to\xe1n\n") << true << "a"
                                       << "D:\\K\u00ea\u0301 to\u00e1n\\";
}

void addNotRegularFileRows()
{
    QTest::newRow("a named pipe no one writes to") << "pipe"
                                                   << "not a regular file";
    QTest::newRow("the null device") << "NUL"
                                     << "not a regular file";
}

std::shared_ptr<void> makeNotRegularFile(const QString &kind, const QString &, QString &name)
{
    if (kind != "pipe") {
        name = kind;
        return std::make_shared<int>();
    }
    name = QStringLiteral("\\\\.\\pipe\\kirve-test-%1").arg(QRandomGenerator::system()->generate64(), 0, 16);
    const HANDLE pipe = CreateNamedPipeW(name.toStdWString().c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                         1, 4096, 4096, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::shared_ptr<void>(pipe, [](HANDLE end) { CloseHandle(end); });
}

}  // namespace kirve::test
