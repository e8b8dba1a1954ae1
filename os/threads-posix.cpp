#include "os/threads.h"

#include <QDir>

namespace kirve::os {

QList<qint64> threadIds()
{
    QList<qint64> ids;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ids << task.toLongLong();
    return ids;
}

}  // namespace kirve::os
