// The translation of ":name" parameters into "?". The first input byte picks how the rest,
// taken as UTF-8, is used:
// - as a whole statement: the output must be the input with some ":name" turned into "?", one
//   name per "?", each name whole; a "?" of the input stays and counts as a nameless parameter;
// - as the body of the program's purge block: the body must come through untouched and the
//   header's one parameter must be the only one;
// - inside a string literal, quoted identifier or comment between two statement parts: the
//   wrapped text must come through untouched and only the parameter after it counts.
#include "fuzzcheck.h"

#include "db/namedparams.h"
#include "purge/purgeblock.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>

using kirve::db::PositionalSql;
using kirve::db::toPositionalParameters;

namespace {

QString describe(const QString &sql, const PositionalSql &result)
{
    return QStringLiteral("in %1\nout %2\nnames %3")
        .arg(visible(sql), visible(result.sql), visible(result.names.join(QStringLiteral("|"))));
}

bool isNamePart(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Walks input and output side by side: they agree except where ":name" became "?".
void checkOnlyNamesReplaced(const QString &sql, const PositionalSql &result)
{
    const QString detail = describe(sql, result);
    const QString &out = result.sql;
    QStringList replaced;
    qsizetype in = 0;
    for (qsizetype at = 0; at < out.size(); ++at) {
        require(in < sql.size(), "the output is no longer than the translated input", detail);
        if (out[at] == sql[in]) {
            ++in;
            continue;
        }
        require(out[at] == u'?' && sql[in] == u':', "the output differs only where a name was replaced", detail);
        const qsizetype nameStart = in + 1;
        qsizetype nameEnd = nameStart;
        while (nameEnd < sql.size() && isNamePart(sql[nameEnd]))
            ++nameEnd;
        require(nameEnd > nameStart && (sql[nameStart].isLetter() || sql[nameStart] == u'_'),
                "a replaced name starts with a letter or _", detail);
        replaced << sql.mid(nameStart, nameEnd - nameStart);
        in = nameEnd;
    }
    require(in == sql.size(), "the output holds the whole input", detail);

    QStringList named;
    qsizetype nameless = 0;
    for (const QString &name : result.names) {
        if (name.isEmpty())
            ++nameless;
        else
            named << name;
    }
    require(named == replaced, "the names are the replaced ones, whole and in order", detail);
    require(nameless <= sql.count(u'?'), "a nameless parameter is a ? of the input", detail);
    require(out.count(u'?') - sql.count(u'?') == replaced.size(), "one ? added per name", detail);
    if (!sql.contains(u'?'))
        require(out.count(u'?') == result.names.size(), "without a ? in the input, one ? per name", detail);
}

void checkBlockBodyUntouched(const QString &body)
{
    // The program's own block header: its first three lines, down to AS.
    static const QStringList header = kirve::purge::buildPurgeBlock([] {
                                          kirve::purge::PurgeSelection selection;
                                          selection.setTicked(kirve::purge::Category(0));
                                          return selection;
                                      }())
                                          ->mid(0, 3);
    const QString headerText = kirve::purge::joinSqlLines(header) + QStringLiteral("\r\n");
    const QString sql = headerText + body;
    const PositionalSql result = toPositionalParameters(sql);
    const QString expected = QString(headerText).replace(QStringLiteral(":pnam"), QStringLiteral("?")) + body;
    require(result.sql == expected, "the block's body reaches the server as written", describe(sql, result));
    require(result.names == QStringList{QStringLiteral("pnam")}, "the header's parameter is the block's only one",
            describe(sql, result));
}

// The text wrapped so that it is one literal, identifier or comment whatever it holds.
QString wrapped(const QString &text, std::uint8_t how)
{
    QString inner = text;
    switch (how % 5) {
    case 0:
        return u'\'' + inner.replace(u'\'', QStringLiteral("''")) + u'\'';
    case 1:
        return u'"' + inner.replace(u'"', QStringLiteral("\"\"")) + u'"';
    case 2:
        while (inner.contains(QStringLiteral("*/")))
            inner.replace(QStringLiteral("*/"), QStringLiteral("*"));
        return QStringLiteral("/*") + inner + QStringLiteral("*/");
    case 3:
        return QStringLiteral("--") + inner.remove(u'\n') + u'\n';
    default:
        while (inner.contains(QStringLiteral("}'")))
            inner.replace(QStringLiteral("}'"), QStringLiteral("}"));
        return QStringLiteral("q'{") + inner + QStringLiteral("}'");
    }
}

void checkWrappedUntouched(const QString &text, std::uint8_t how)
{
    const QString middle = wrapped(text, how);
    const QString sql = QStringLiteral("select ") + middle + QStringLiteral(", :a from t");
    const PositionalSql result = toPositionalParameters(sql);
    require(result.sql == QStringLiteral("select ") + middle + QStringLiteral(", ? from t"),
            "a literal, quoted identifier or comment passes untouched", describe(sql, result));
    require(result.names == QStringList{QStringLiteral("a")}, "only the parameter after it counts",
            describe(sql, result));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0:
        checkOnlyNamesReplaced(text, toPositionalParameters(text));
        break;
    case 1:
        checkBlockBodyUntouched(text);
        break;
    default:
        checkWrappedUntouched(text, data[0] / 3);
        break;
    }
    return 0;
}
