// The year box's reading of its text. The input is taken as UTF-8 or, when its first byte is
// odd, as raw UTF-16, so any character can turn up. The reading must agree with a digit-by-digit
// reading: an optional sign then ASCII digits, within the 32-bit range; anything else reads as 0.
#include "fuzzcheck.h"

#include "purge/yeartext.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

QString textOf(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return QString();
    const auto *rest = reinterpret_cast<const char *>(data + 1);
    const auto restSize = qsizetype(size - 1);
    if (data[0] % 2 == 0)
        return QString::fromUtf8(rest, restSize);
    return QString(reinterpret_cast<const QChar *>(QByteArray(rest, restSize).constData()), restSize / 2);
}

std::optional<qint32> digitByDigit(const QString &text)
{
    qsizetype at = 0;
    const bool negative = text.startsWith(u'-');
    if (negative || text.startsWith(u'+'))
        ++at;
    if (at == text.size())
        return std::nullopt;
    const qint64 limit = negative ? -qint64(std::numeric_limits<qint32>::min()) : std::numeric_limits<qint32>::max();
    qint64 magnitude = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text.at(at).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - u'0');
        if (magnitude > limit)
            return std::nullopt;  // more digits only make it larger, and any non-digit fails anyway
    }
    return qint32(negative ? -magnitude : magnitude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = textOf(data, size);
    const std::optional<qint32> number = kirve::wholeNumber(text);
    const qint32 year = kirve::yearFromText(text);
    const std::optional<qint32> expected = digitByDigit(text);

    const QString detail = QStringLiteral("text %1, read %2, year %3, expected %4")
                               .arg(visible(text), number ? QString::number(*number) : QStringLiteral("none"))
                               .arg(year)
                               .arg(expected ? QString::number(*expected) : QStringLiteral("none"));
    require(number == expected, "a whole number is a sign and ASCII digits of that value, in range", detail);
    require(year == expected.value_or(0), "the year is the whole number, or 0", detail);
    if (year != 0) {
        // Round trip: the text is the number as written, give or take a "+" and leading zeros.
        QString written = text;
        const bool negative = written.startsWith(u'-');
        if (negative || written.startsWith(u'+'))
            written.remove(0, 1);
        while (written.startsWith(u'0'))
            written.remove(0, 1);
        const QString asWritten = negative ? QStringLiteral("-") + written : written;
        require(asWritten == QString::number(year), "a year reads back as its text", detail);
    }
    return 0;
}
