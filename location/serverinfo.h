#pragma once

#include <QByteArray>
#include <QString>

namespace kirve::location {

// Where the accounting database is.
struct ServerSettings {
    QString serverip;        // server address as read (untrimmed); "localhost" in local mode
    QString serverpath;      // database folder, trimmed, ending in a separator unless empty
    bool localhost = false;  // local mode: the embedded engine opens the file itself
};

struct ServerInfo {
    ServerSettings settings;
    // False when "server.txt" exists but lacks a usable address or folder.
    bool complete = true;
};

inline constexpr auto serverFileName = "server.txt";

// Reads the bytes of a server file: the address and folder it names (never local mode), and
// whether both are usable (not blank, no NUL).
ServerInfo parseServerFile(const QByteArray &content);

// Reads "server.txt" in baseFolder, or picks local mode ("DATA" under baseFolder) when it is
// absent. Throws Error when the file exists but cannot be read.
ServerInfo readServerInfo(const QString &baseFolder);

// A server file is a few lines: anything larger is not one.
inline constexpr qsizetype largestServerFile = 64 * 1024;

// The bytes of a server file. Throws Error, at once, for what is not a regular file of at most
// largestServerFile bytes: a FIFO would block the reader and a device or a huge file flood it.
QByteArray readServerFile(const QString &fileName);

}  // namespace kirve::location
