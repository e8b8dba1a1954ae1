#pragma once

// Standard output and error of a console program.

#include <QString>

#include <chrono>
#include <cstdio>

namespace kirve::os {

// Whether a stream is a terminal (a console): progress goes only there.
bool isTerminal(std::FILE *stream);

// Writes text whole and flushes it, as the reader takes text: to a file or a pipe as UTF-8, to a
// terminal as the terminal shows it (on Windows, the console's own characters). False, with
// errno set, when it could not be written whole.
bool writeText(std::FILE *stream, const QString &text);

// Writing to a closed pipe or socket becomes a write error the program reports, instead of a
// signal that ends the process. Call first thing in main.
void treatClosedOutputAsError();

// Writes straight to standard output or error, past the stream's buffer and lock, and waits at
// most `patience` for it: a full pipe or a stopped terminal may never take it. For a program
// about to end at once.
void writeNow(std::FILE *stream, const QString &text, std::chrono::milliseconds patience);

// The index of the first of the program's arguments that cannot be read as text without
// changing it (not UTF-8 on a POSIX system: a file name would become another), or -1.
int firstUnreadableArgument(int argc, char *argv[]);

}  // namespace kirve::os
