#pragma once

#include <atomic>

namespace kirve::cli {

// Standard output gets one report, whichever thread comes to write it: the run's, or the one
// that ends the program at once.
class OneReport {
public:
    bool claim() { return !m_claimed.exchange(true); }

private:
    std::atomic<bool> m_claimed = false;
};

}  // namespace kirve::cli
