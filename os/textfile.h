#pragma once

// Small text files written by people on this machine, such as the server file.

#include <QByteArray>
#include <QString>

namespace kirve::os {

// The bytes of a small file, read without waiting on anything: a FIFO, a device or a file larger
// than `largest` is refused at once (a FIFO would block the reader, a device or a huge file
// flood it), as is anything that is not a regular file.
struct SmallFile {
    QByteArray bytes;
    QString error;  // why it could not be read ("Cannot open ...: ..."), or empty
};
SmallFile readSmallRegularFile(const QString &fileName, qsizetype largest);

// Text in the encoding that plain text files of this system are written in: the ANSI code page
// on Windows; UTF-8 elsewhere. A byte-order mark is not special: it stays a character. A
// character cut short at the end is kept as a replacement character, as anywhere else.
QString decodeSystemText(const QByteArray &bytes);
// The other way: text in that encoding; false in `ok` when it has characters the encoding lacks.
QByteArray encodeSystemText(const QString &text, bool &ok);

}  // namespace kirve::os
