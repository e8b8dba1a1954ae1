#include "os/privatefolder.h"

#include <QDir>

namespace kirve::os {

PrivateFolder::PrivateFolder(QString path, qintptr parent, qintptr owner)
    : m_path(std::move(path)),
      m_parent(parent),
      m_owner(owner)
{}

PrivateFolder::~PrivateFolder()
{
    releaseOwner();
    if (!m_left)
        QDir(m_path).removeRecursively();  // the file moved out, if any, stays
    closeHandles();
}

QString PrivateFolder::filePath(const QString &name) const
{
    return QDir(m_path).filePath(name);
}

}  // namespace kirve::os
