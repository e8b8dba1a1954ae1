// What a Windows library's header says of the processor it is for, read on any platform: a
// 32-bit fbembed.dll beside a 64-bit program is named as such rather than failing unexplained.
#include "os/library.h"

#include <QFile>
#include <QTest>
#include <QtEndian>

using namespace kirve;

class TestLibrary : public QObject {
    Q_OBJECT

private slots:
    void windowsLibraryBits_data();
    void windowsLibraryBits();
    void windowsLibraryBitsOfRealFiles_data();
    void windowsLibraryBitsOfRealFiles();
};

namespace {

// The start of a PE file: "MZ", the PE header's offset at 0x3C, there "PE\0\0" and the machine.
QByteArray peStart(quint16 machine, quint32 peOffset = 0x80, qsizetype size = 0x200)
{
    QByteArray start(size, '\0');
    start.replace(0, 2, "MZ");
    qToLittleEndian(peOffset, start.data() + 0x3C);
    if (qint64(peOffset) + 6 <= size) {
        start.replace(qsizetype(peOffset), 4, QByteArray("PE\0\0", 4));
        qToLittleEndian(machine, start.data() + peOffset + 4);
    }
    return start;
}

}  // namespace

void TestLibrary::windowsLibraryBits_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("bits");

    QTest::newRow("x86") << peStart(0x014C) << 32;
    QTest::newRow("x86-64") << peStart(0x8664) << 64;
    QTest::newRow("ARM64: neither") << peStart(0xAA64) << 0;
    QTest::newRow("the PE header at the end of what was read") << peStart(0x014C, 0x200 - 6) << 32;
    QTest::newRow("the PE header past what was read") << peStart(0x014C, 0x200 - 5) << 0;
    QTest::newRow("an offset that wraps around") << peStart(0x014C, 0xFFFFFFFF) << 0;
    QByteArray noSignature = peStart(0x014C);
    noSignature[0x81] = 'X';
    QTest::newRow("no PE signature") << noSignature << 0;
    QByteArray noMz = peStart(0x8664);
    noMz[0] = 'X';
    QTest::newRow("no MZ") << noMz << 0;
    QTest::newRow("shorter than the DOS header") << peStart(0x014C).left(0x3F) << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("a text file") << QByteArray("MZ is not enough to be a library") << 0;
}

void TestLibrary::windowsLibraryBits()
{
    QFETCH(QByteArray, start);
    QFETCH(int, bits);
    QCOMPARE(os::windowsLibraryBits(start), bits);
}

void TestLibrary::windowsLibraryBitsOfRealFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("bits");

    // Libraries of MinGW-w64 and wine, where this machine has them.
    QTest::newRow("MinGW's x86 runtime") << "/usr/i686-w64-mingw32/lib/libwinpthread-1.dll" << 32;
    QTest::newRow("MinGW's x86-64 runtime") << "/usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll" << 64;
    QTest::newRow("wine's x86 zlib") << "/usr/lib/x86_64-linux-gnu/wine/i386-windows/zlib1.dll" << 32;
    QTest::newRow("wine's x86-64 kernel32") << "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll" << 64;
}

void TestLibrary::windowsLibraryBitsOfRealFiles()
{
    QFETCH(QString, path);
    QFETCH(int, bits);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        QSKIP("not on this machine");
    QCOMPARE(os::windowsLibraryBits(file.read(4096)), bits);
}

QTEST_GUILESS_MAIN(TestLibrary)
#include "tst_library.moc"
