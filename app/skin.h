#pragma once

#include <QString>

namespace kirve {

// The brushed-metal look the program carries inside itself, as a style sheet.
QString skinStyleSheet();

}  // namespace kirve
