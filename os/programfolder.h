#pragma once

#include <QString>

namespace kirve::os {

// The folder of the running program's executable, ending in the platform's separator.
QString programFolder();

}  // namespace kirve::os
