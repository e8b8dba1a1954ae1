#include "purge/yeartext.h"

#include <QString>  // defines QStringView::toInt

#include <algorithm>

namespace kirve::purge {

std::optional<qint32> wholeNumber(QStringView text)
{
    const QStringView digits = !text.isEmpty() && isYearSign(text.front()) ? text.mid(1) : text;
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isYearDigit))
        return std::nullopt;
    bool inRange = false;
    const qint32 number = text.toInt(&inRange, 10);
    return inRange ? std::optional(number) : std::nullopt;
}

qint32 yearFromText(QStringView text)
{
    return wholeNumber(text).value_or(0);
}

}  // namespace kirve::purge
