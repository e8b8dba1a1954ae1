#include "os/privatefolder.h"

#include <QDir>

namespace kirve::os {

PrivateFolder::PrivateFolder(QString path, qintptr parent)
    : m_path(std::move(path)), m_parent(parent)
{
}

PrivateFolder::~PrivateFolder()
{
    QDir(m_path).removeRecursively();  // the file moved out, if any, stays
    closeParent();
}

QString PrivateFolder::filePath(const QString &name) const
{
    return QDir(m_path).filePath(name);
}

}  // namespace kirve::os
