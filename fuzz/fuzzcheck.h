#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

// A broken invariant: say which one and on what, then abort so libFuzzer keeps the input.
inline void require(bool holds, const char *invariant, const QString &detail = QString())
{
    if (holds)
        return;
    std::fprintf(stderr, "INVARIANT BROKEN: %s\n%s\n", invariant, detail.toUtf8().constData());
    std::abort();
}

// Shows a text with its control characters and anything outside ASCII as escapes.
inline QString visible(const QString &text)
{
    QString shown = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c.unicode() >= 32 && c.unicode() < 127 && c != u'\\' && c != u'"')
            shown += c;
        else
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return shown + u'"';
}
