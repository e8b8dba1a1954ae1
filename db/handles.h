#pragma once

// Inside the database layer only: text, numbers and parameter blocks as the client takes them.

#include "db/error.h"

#include <ibase.h>

#include <QByteArray>
#include <QString>

#include <initializer_list>

namespace kirve::db {

// Text as the client library takes it: UTF-8, read up to its first NUL. A NUL inside would make
// it a shorter, other text (another file, another server), so such text is refused. `what`
// names it in the error; its value is never shown, as it may be a password.
QByteArray clientText(const QString &text, const char *what);

// Text the client or server wrote: UTF-8 (the connection's character set), else, from an older
// client that writes its own messages in the system's code page, that.
QString fromClientText(const QByteArray &bytes);

// Bytes written out, as a parameter block's header or a list of info items.
inline QByteArray bytesOf(std::initializer_list<unsigned char> bytes)
{
    return QByteArray(reinterpret_cast<const char *>(std::data(bytes)), qsizetype(bytes.size()));
}

// A number in an info answer: little-endian, as the client writes every one.
inline qint64 infoNumber(const unsigned char *bytes, int length)
{
    qint64 value = 0;
    for (int index = length - 1; index >= 0; --index)
        value = value << 8 | bytes[index];
    return value;
}

// The number an info call (a database's, a transaction's, a statement's) answered for `item`:
// the item, the number's length in two bytes, then the number. Throws Error saying that the
// server did not say `what` when the answer is not that.
qint64 numberInAnswer(const QByteArray &answer, unsigned char item, const char *what);

// A parameter block being built: its leading bytes (a version, or a service's action), then
// items, each a tag with, depending on the item, nothing, a number or a counted string.
class ParameterBlock {
public:
    // What the block is for, which decides how its items are written and how long it may be.
    enum class Kind {
        Attach,         // a database's: every item has a one-byte length
        ServiceAttach,  // a service manager's: the same items
        Transaction,    // a flag is its tag alone; a number has a one-byte length
        ServiceStart,   // a flag is its tag alone; a string has a two-byte length, a number none
    };

    ParameterBlock(Kind kind, QByteArray header) : m_bytes(std::move(header)), m_kind(kind) {}

    // A flag: an item without a value.
    ParameterBlock &add(unsigned char tag);
    // A string; throws Error when it is longer than its length can say.
    ParameterBlock &add(unsigned char tag, const QByteArray &value, const char *what);
    ParameterBlock &add(unsigned char tag, const QString &value, const char *what)
    {
        return add(tag, clientText(value, what), what);
    }
    // A 32-bit number.
    ParameterBlock &add(unsigned char tag, qint32 value);
    // A one-byte value of a service's start block (a shutdown mode).
    ParameterBlock &addByte(unsigned char tag, unsigned char value);

    const QByteArray &bytes() const { return m_bytes; }
    // The block's length as the client calls take it. Throws Error when the block is longer than
    // its kind's call allows (a database's attach takes a signed 16-bit length, the others an
    // unsigned one).
    ISC_USHORT size() const;
    const char *data() const { return m_bytes.constData(); }

private:
    void appendLength(qsizetype length);

    QByteArray m_bytes;
    Kind m_kind;
};

}  // namespace kirve::db
