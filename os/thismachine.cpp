#include "os/thismachine.h"

#include "os/address.h"

#include <QSysInfo>

namespace kirve::os {

bool isThisMachine(const QString &server)
{
    const QString trimmed = server.trimmed();
    const QString host =
        trimmed.startsWith(u'[') ? trimmed.mid(1, trimmed.indexOf(u']') - 1) : trimmed.section(u'/', 0, 0);
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    if (host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0)
        return true;
    return isLoopbackAddress(host);
}

}  // namespace kirve::os
