#include "os/library.h"

#include <QtEndian>

namespace kirve::os {

int windowsLibraryBits(const QByteArray &start)
{
    // The DOS header's "MZ", and at 0x3C where the PE header begins: "PE\0\0", then the machine.
    constexpr qsizetype peOffsetAt = 0x3C;
    if (start.size() < peOffsetAt + 4 || !start.startsWith("MZ"))
        return 0;
    const quint32 peOffset = qFromLittleEndian<quint32>(start.constData() + peOffsetAt);
    if (peOffset > quint32(start.size() - 6) || start.mid(qsizetype(peOffset), 4) != QByteArray("PE\0\0", 4))
        return 0;
    switch (qFromLittleEndian<quint16>(start.constData() + peOffset + 4)) {
    case 0x014C:  // IMAGE_FILE_MACHINE_I386
        return 32;
    case 0x8664:  // IMAGE_FILE_MACHINE_AMD64
        return 64;
    default:
        return 0;
    }
}

}  // namespace kirve::os
