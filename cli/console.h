#pragma once

#include <QByteArray>

#include <chrono>
#include <cstdio>

namespace kirve::cli {

// Whether a stream is a terminal: progress goes only there.
bool isTerminal(std::FILE *stream);

// Writes straight to standard error's file descriptor, past the stream's buffer and lock, and
// waits at most `patience` for it: a full pipe or a stopped terminal may never take it.
void writeNowToStandardError(const QByteArray &text, std::chrono::milliseconds patience);

}  // namespace kirve::cli
