#pragma once

class QAbstractButton;

namespace kirve {

// One keystroke presses the button at most once, however long the key stays down: repeats of
// Space, Return and Enter never reach it.
void pressOncePerKeystroke(QAbstractButton *button);

}  // namespace kirve
