#include "os/programfolder.h"

#include <QCoreApplication>

namespace kirve::os {

QString programFolder()
{
    return QCoreApplication::applicationDirPath() + u'/';
}

}  // namespace kirve::os
