#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

// How a platform reports a key held down past the repeat delay.
enum class KeyRepeats {
    MarkedPresses,  // more presses marked as repeats, no release between (Windows)
    MarkedPairs,    // a release and a press at the same time, both marked (X11)
    // The same pairs unmarked: what Qt's X11 plugin reports when it reads the release before the
    // press has arrived.
    UnmarkedPairs,
};

// The keys that press a button, each held in each way: columns "key" and "repeats".
inline void addHeldKeyData()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<KeyRepeats>("repeats");

    const std::pair<const char *, Qt::Key> keys[]{
        {"Return", Qt::Key_Return}, {"keypad Enter", Qt::Key_Enter}, {"Space", Qt::Key_Space}};
    const std::pair<const char *, KeyRepeats> ways[]{{"marked presses", KeyRepeats::MarkedPresses},
                                                     {"marked pairs", KeyRepeats::MarkedPairs},
                                                     {"unmarked pairs", KeyRepeats::UnmarkedPairs}};
    for (const auto &[keyName, key] : keys) {
        for (const auto &[wayName, repeats] : ways)
            QTest::addRow("%s, %s", keyName, wayName) << int(key) << repeats;
    }
}

// Sends `target` one keystroke, down from `start` (in ms) for about a second, repeated as
// `repeats` says.
inline void holdKey(QWidget *target, Qt::Key key, KeyRepeats repeats, quint64 start)
{
    const auto send = [&](QEvent::Type type, quint64 time, bool repeat) {
        QKeyEvent event(type, key, Qt::NoModifier, QString(), repeat);
        event.setTimestamp(time);
        QApplication::sendEvent(target, &event);
    };
    send(QEvent::KeyPress, start, false);
    for (quint64 time = start + 660; time < start + 1000; time += 40) {
        if (repeats != KeyRepeats::MarkedPresses)
            send(QEvent::KeyRelease, time, repeats == KeyRepeats::MarkedPairs);
        send(QEvent::KeyPress, time, repeats != KeyRepeats::UnmarkedPairs);
    }
    send(QEvent::KeyRelease, start + 1000, false);
}
