#pragma once

#include <QString>

#include <atomic>
#include <mutex>

namespace kirve::cli {

// Standard error of kirve-purge: one status line, rewritten in place, saying what the program is
// doing (only on a terminal: a log or a pipe gets none of it), and messages, each on a line of
// its own, never glued onto the status line. Every message to standard error goes through here.
// Safe from any thread.
class ProgressLine {
public:
    ProgressLine();

    // Replaces the status line; nothing when standard error is no terminal.
    void show(const QString &status);
    // "kirve-purge: <message>" on a line of its own; the status line, if any, is shown again
    // below it.
    void say(const QString &message);
    // Takes the status line away.
    void clear();
    // From now on says nothing: the program is being ended at once by another thread, which says
    // what there is to say itself. Waits a second at most for a line being written.
    void hush();

    bool onTerminal() const { return m_onTerminal; }

private:
    QString wiped() const;            // carriage return, the status line blanked out, carriage return
    void write(const QString &text);  // under the mutex

    const bool m_onTerminal;
    std::mutex m_mutex;
    std::atomic<bool> m_hushed = false;
    QString m_status;       // as last shown
    qsizetype m_width = 0;  // of the widest status shown since the line was last cleared
};

// "kirve-purge: <message>" and a line end, as every message of the program is written; the
// message as shownOnTerminal() shows it.
QString programMessage(const QString &message);

// Text from a database (an exception's message, a trigger's name) can hold control characters
// that a terminal would obey (escape sequences, a bell, a carriage return that writes over the
// line): each but the line end and the tab is shown as \xHH instead.
QString shownOnTerminal(const QString &text);

}  // namespace kirve::cli
