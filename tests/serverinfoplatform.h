#pragma once

// What tst_serverinfo checks that differs by platform (serverinfo-posix.cpp,
// serverinfo-win32.cpp): the encoding a server file is read in, and what can stand where a server
// file is read that is no regular file.

#include <QString>

#include <memory>

namespace kirve::test {

// Rows of serverFile_data (content, complete, serverip, serverpath) whose bytes are read as text
// in the system's encoding: UTF-8 on POSIX systems, the ANSI code page on Windows.
void addSystemTextRows();

// Rows of unreadableServerFileIsAnError_data ("kind", "reason") for what this platform has.
void addNotRegularFileRows();

// Puts the row's kind of thing at `path`, or where the platform has it, and gives the name to read
// there in `name`; it lasts as long as what this returns. Null when it cannot be made.
std::shared_ptr<void> makeNotRegularFile(const QString &kind, const QString &path, QString &name);

}  // namespace kirve::test
