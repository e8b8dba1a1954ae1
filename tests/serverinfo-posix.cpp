#include "serverinfoplatform.h"

#include <QByteArray>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

namespace kirve::test {

void addSystemTextRows()
{
    QTest::newRow("byte-order mark is a character")
        << QByteArray("\xef\xbb\xbfSERVERIP:10.0.0.5\nSERVERPATH:D:\\KT\n") << true << ":10.0.0.5"
        << "D:\\KT\\";
    // A character cut short is one the server will not find; dropping it would name another
    // folder or address, so it stays as a replacement character wherever it is.
    QTest::newRow("character cut short at the end of the file")
        << QByteArray("SERVERIP:a\nSERVERPATH:D:\\KT\xc3") << true << "a"
        << "D:\\KT\uFFFD\\";
    QTest::newRow("character cut short at the end of a line")
        << QByteArray("SERVERIP:a\xc3\nSERVERPATH:D:\\KT\n") << true << "a\uFFFD"
        << "D:\\KT\\";
    QTest::newRow("Vietnamese folder") << QByteArray("SERVERIP:a\nSERVERPATH:D:\\Kế toán\n") << true << "a"
                                       << "D:\\Kế toán\\";
}

void addNotRegularFileRows()
{
    QTest::newRow("a FIFO no one writes to") << "fifo"
                                             << "not a regular file";
    QTest::newRow("a link to an endless device") << "/dev/zero"
                                                 << "not a regular file";
}

std::shared_ptr<void> makeNotRegularFile(const QString &kind, const QString &path, QString &name)
{
    name = path;
    const bool made =
        kind == "fifo" ? ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 : QFile::link(kind, path);
    return made ? std::make_shared<int>() : nullptr;
}

}  // namespace kirve::test
