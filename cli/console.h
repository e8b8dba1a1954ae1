#pragma once

#include <QByteArray>

#include <cstdio>

namespace kirve::cli {

// Whether a stream is a terminal: progress goes only there.
bool isTerminal(std::FILE *stream);

// Writes straight to standard error's file descriptor, past the stream's buffer and lock.
void writeNowToStandardError(const QByteArray &text);

}  // namespace kirve::cli
