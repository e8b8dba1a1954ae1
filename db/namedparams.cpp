#include "db/namedparams.h"

namespace kirve::db {
namespace {

bool isNameStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

bool isNamePart(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// End of a run of quoted text that is closed by `quote`, a doubled quote standing for itself.
qsizetype endOfQuoted(const QString &sql, qsizetype from, QChar quote)
{
    for (qsizetype i = from; i < sql.size(); ++i) {
        if (sql[i] != quote)
            continue;
        if (i + 1 < sql.size() && sql[i + 1] == quote)
            ++i;
        else
            return i + 1;
    }
    return sql.size();
}

// Where the text that must pass untouched and starts at `at` ends: a string literal, a quoted
// identifier or a comment. Returns `at` itself when none starts there.
qsizetype endOfUntouched(const QString &sql, qsizetype at)
{
    const QChar c = sql[at];
    const QChar next = at + 1 < sql.size() ? sql[at + 1] : QChar();
    if (c == u'\'' || c == u'"')
        return endOfQuoted(sql, at + 1, c);
    if (c == u'-' && next == u'-') {
        const qsizetype lineEnd = sql.indexOf(u'\n', at);
        return lineEnd < 0 ? sql.size() : lineEnd;
    }
    if (c == u'/' && next == u'*') {
        const qsizetype close = sql.indexOf(QStringLiteral("*/"), at + 2);
        return close < 0 ? sql.size() : close + 2;
    }
    // q'<text>': the quote is the character after q', or its closing partner for brackets.
    if ((c == u'q' || c == u'Q') && next == u'\'' && at + 2 < sql.size()) {
        const QChar open = sql[at + 2];
        const QChar close = open == u'('   ? u')'
                            : open == u'[' ? u']'
                            : open == u'{' ? u'}'
                            : open == u'<' ? u'>'
                                           : open;
        for (qsizetype i = at + 3; i + 1 < sql.size(); ++i) {
            if (sql[i] == close && sql[i + 1] == u'\'')
                return i + 2;
        }
        return sql.size();
    }
    return at;
}

qsizetype endOfName(const QString &sql, qsizetype from)
{
    qsizetype end = from;
    while (end < sql.size() && isNamePart(sql[end]))
        ++end;
    return end;
}

bool isKeyword(QStringView word, const char *keyword)
{
    return word.compare(QLatin1StringView(keyword), Qt::CaseInsensitive) == 0;
}

}  // namespace

PositionalSql toPositionalParameters(const QString &sql)
{
    PositionalSql result;
    QString &out = result.sql;
    out.reserve(sql.size());

    int wordCount = 0;
    bool startsWithExecute = false;
    bool inBlockHeader = false;  // the statement opened with EXECUTE BLOCK and its AS is still ahead
    int depth = 0;               // parentheses: an AS inside them is not the block's

    qsizetype i = 0;
    while (i < sql.size()) {
        if (const qsizetype end = endOfUntouched(sql, i); end > i) {
            out += QStringView(sql).sliced(i, end - i);
            i = end;
            continue;
        }
        const QChar c = sql[i];
        if (isNameStart(c)) {
            const qsizetype end = endOfName(sql, i);
            const QStringView word = QStringView(sql).sliced(i, end - i);
            ++wordCount;
            if (wordCount == 1)
                startsWithExecute = isKeyword(word, "EXECUTE");
            else if (wordCount == 2)
                inBlockHeader = startsWithExecute && isKeyword(word, "BLOCK");
            if (inBlockHeader && depth == 0 && isKeyword(word, "AS")) {
                // The body's ":name" are the block's own variables: it goes as written.
                out += QStringView(sql).sliced(i);
                return result;
            }
            out += word;
            i = end;
            continue;
        }
        if (c == u':' && i + 1 < sql.size()) {
            const QChar next = sql[i + 1];
            if (next == u':') {
                out += QStringLiteral("::");
                i += 2;
                continue;
            }
            if (isNameStart(next)) {
                const qsizetype end = endOfName(sql, i + 1);
                result.names << sql.sliced(i + 1, end - i - 1);
                out += u'?';
                i = end;
                continue;
            }
        }
        if (c == u'?')
            result.names << QString();
        else if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        out += c;
        ++i;
    }
    return result;
}

}  // namespace kirve::db
