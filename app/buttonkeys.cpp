#include "app/buttonkeys.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace kirve {
namespace {

bool pressesButtons(int key)
{
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The last release of such a key at any of the buttons: a repeat's release and press may reach
// different ones, when the release clicked a button that opened or closed a message box.
struct KeyRelease {
    int key = 0;
    quint64 timestamp = 0;
};
KeyRelease lastRelease;

// A push button clicks on every Return press, repeats included. An X server repeats a held key
// as a release and a press with the same time, and Qt marks the press as a repeat only when it
// has already arrived as Qt reads the release, which it often has not. Left alone, a key held
// down (or left down by a tool whose release was lost) presses Accept and the message box's OK
// in turn for as long as the server repeats it.
class RepeatFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!pressesButtons(key->key()))
            return false;
        if (event->type() == QEvent::KeyRelease) {
            lastRelease = {key->key(), key->timestamp()};
            return false;
        }
        // Time 0 says nothing: events sent to a window by a tool, or made in the program.
        const bool repeat =
            key->isAutoRepeat()
            || (key->timestamp() != 0 && key->key() == lastRelease.key && key->timestamp() == lastRelease.timestamp);
        if (repeat)
            event->accept();  // so that no parent (a dialog, for its default button) gets it either
        return repeat;
    }
};

}  // namespace

void pressOncePerKeystroke(QAbstractButton *button)
{
    button->installEventFilter(new RepeatFilter(button));
}

}  // namespace kirve
