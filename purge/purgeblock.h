#pragma once

#include "purge/categories.h"

#include <QStringList>

#include <array>
#include <optional>

namespace kirve {

// What the user chose: the ticked kinds (indexed by Category) and the year.
struct PurgeSelection {
    std::array<bool, categoryCount> ticked{};
    qint32 year = 0;

    bool isTicked(Category category) const { return ticked[static_cast<std::size_t>(category)]; }
    void setTicked(Category category, bool on = true) { ticked[static_cast<std::size_t>(category)] = on; }
};

// Name of the block's one client-side parameter: the year.
inline constexpr auto yearParameter = "PNAM";

// The EXECUTE BLOCK that deletes the selection's year from every table of every ticked kind,
// one line per element; nullopt when nothing is ticked. The year is not part of the text:
// it is bound to PNAM when the block runs.
std::optional<QStringList> buildPurgeBlock(const PurgeSelection &selection);

// SQL text is kept as lines and sent joined by CR LF.
QString joinSqlLines(const QStringList &lines);

}  // namespace kirve
