#include "db/handles.h"

#include "os/textfile.h"

#include <QStringDecoder>

namespace kirve::db {
namespace {

void appendLittleEndian(QByteArray &bytes, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(char(value >> (8 * i) & 0xff));
}

// Names a block's content in an error.
const char *whatItHolds(ParameterBlock::Kind kind)
{
    switch (kind) {
    case ParameterBlock::Kind::Attach:
        return "The database connection's settings";
    case ParameterBlock::Kind::ServiceAttach:
        return "The service manager connection's settings";
    case ParameterBlock::Kind::Transaction:
        return "The transaction's settings";
    case ParameterBlock::Kind::ServiceStart:
        break;
    }
    return "The service request's settings";
}

}  // namespace

QByteArray clientText(const QString &text, const char *what)
{
    if (text.contains(QChar(u'\0'))) {
        throw Error(QStringLiteral("%1 holds a NUL character, where the Firebird client would cut it short")
                        .arg(QLatin1String(what)));
    }
    return text.toUtf8();
}

QString fromClientText(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? os::decodeSystemText(bytes) : text;
}

qint64 numberInAnswer(const QByteArray &answer, unsigned char item, const char *what)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(answer.constData());
    const int length = answer.size() >= 3 ? static_cast<int>(infoNumber(bytes + 1, 2)) : 0;
    if (bytes[0] != item || length == 0 || length > 8 || length > answer.size() - 3)
        throw Error(QStringLiteral("The server did not say %1").arg(QLatin1String(what)));
    return infoNumber(bytes + 3, length);
}

ParameterBlock &ParameterBlock::add(unsigned char tag)
{
    m_bytes.append(char(tag));
    if (m_kind == Kind::Attach || m_kind == Kind::ServiceAttach)
        appendLength(0);
    return *this;
}

ParameterBlock &ParameterBlock::add(unsigned char tag, const QByteArray &value, const char *what)
{
    const qsizetype largest = m_kind == Kind::ServiceStart ? 65535 : 255;
    if (value.size() > largest) {
        throw Error(QStringLiteral("%1 is longer than the %2 bytes the Firebird client takes")
                        .arg(QLatin1String(what))
                        .arg(largest));
    }
    m_bytes.append(char(tag));
    appendLength(value.size());
    m_bytes.append(value);
    return *this;
}

ParameterBlock &ParameterBlock::add(unsigned char tag, qint32 value)
{
    m_bytes.append(char(tag));
    if (m_kind != Kind::ServiceStart)
        appendLength(sizeof value);
    appendLittleEndian(m_bytes, quint32(value), sizeof value);
    return *this;
}

ParameterBlock &ParameterBlock::addByte(unsigned char tag, unsigned char value)
{
    m_bytes.append(char(tag));
    m_bytes.append(char(value));
    return *this;
}

ISC_USHORT ParameterBlock::size() const
{
    const qsizetype largest = m_kind == Kind::Attach ? 32767 : 65535;
    if (m_bytes.size() > largest) {
        throw Error(QStringLiteral("%1 take %2 bytes, more than the %3 the Firebird client takes")
                        .arg(QLatin1String(whatItHolds(m_kind)))
                        .arg(m_bytes.size())
                        .arg(largest));
    }
    return static_cast<ISC_USHORT>(m_bytes.size());
}

void ParameterBlock::appendLength(qsizetype length)
{
    appendLittleEndian(m_bytes, quint32(length), m_kind == Kind::ServiceStart ? 2 : 1);
}

}  // namespace kirve::db
