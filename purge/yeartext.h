#pragma once

#include <QChar>
#include <QStringView>

#include <optional>

namespace kirve::purge {

// The characters a year is written with: ASCII digits and one leading sign.
constexpr bool isYearDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

constexpr bool isYearSign(QChar c)
{
    return c == u'+' || c == u'-';
}

// A year as typed: an optional "+" or "-" followed by ASCII digits, within the 32-bit range.
// Anything else (empty, spaces, other signs or digits, a decimal part) is not a whole number.
std::optional<qint32> wholeNumber(QStringView text);

// The year a text reads as: its whole number, or 0 when it is none.
qint32 yearFromText(QStringView text);

}  // namespace kirve::purge
