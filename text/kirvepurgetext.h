#pragma once

#include <QCoreApplication>

namespace kirve {

// What kirve-purge says to its user, translated where the locale's language has a translation
// (cli/translations): KirvePurge::tr("...") in the code that words it, one context for all
// of it. A library of its own under every other, so that each layer words its messages in it; the
// window loads no translation, and so keeps them in English.
class KirvePurge {
    Q_DECLARE_TR_FUNCTIONS(KirvePurge)
};

}  // namespace kirve
