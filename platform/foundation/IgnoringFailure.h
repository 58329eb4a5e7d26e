#pragma once
#include <utility>

namespace platform {

// Runs `work` and lets any failure of it go. The one way production code drops an error unlogged, and
// only where nobody could see or act on the failure: a best-effort step beside an error already being
// reported, a value the next refresh reads again, a clean-up that a later run repeats. Each call says
// which beside it; a failure that loses something the user made is logged with its context instead.
template <class F>
void ignoringFailure(F&& work) noexcept {
    try {
        std::forward<F>(work)();
    } catch (...) {
    }
}

}  // namespace platform
