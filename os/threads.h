#pragma once

#include <QList>

namespace kirve::os {

// The ids of the threads this process runs now.
QList<qint64> threadIds();

}  // namespace kirve::os
