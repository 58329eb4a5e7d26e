/*
 * Folds the package's download reports into one stage: idle, downloading with a fraction, or
 * preparing. apply() picks the next stage from the report and the current one, set() stores and
 * announces it, and reset() returns to idle. The stage moves forward until then, so late or
 * repeated reports cannot pull the display back.
 */
#include "LorvanVirel/ParakeetDownload.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace LorvanVirel {

using Kind = ParakeetDownload::Stage::Kind;

ParakeetDownload& ParakeetDownload::shared() {
    static ParakeetDownload instance;
    return instance;
}

ParakeetDownload::Stage ParakeetDownload::stage() const {
    std::lock_guard lock(mutex_);
    return stage_;
}

void ParakeetDownload::set(Stage stage) {
    // Call with mutex_ held. An unchanged stage is not announced again.
    if (stage == stage_) return;
    stage_ = stage;
    changed.emit(stage);
}

void ParakeetDownload::apply(const DuzudAdeve::DownloadProgress& progress) {
    std::lock_guard lock(mutex_);
    const auto& phase = progress.phase.value;
    if (std::holds_alternative<DuzudAdeve::DownloadPhase::Compiling>(phase)) {
        set(Stage::preparing());
    } else if (std::holds_alternative<DuzudAdeve::DownloadPhase::Listing>(phase)) {
        if (stage_.kind == Kind::idle) set(Stage::downloading(0));
    } else if (std::get<DuzudAdeve::DownloadPhase::Downloading>(phase).totalFiles < 1) {
        if (stage_.kind == Kind::idle) set(Stage::preparing());
    } else {
        // The transfer is the first half of the package's fraction; shown as the whole bar, never
        // moving back.
        const double f = std::min(1.0, std::max(0.0, 2 * progress.fractionCompleted));
        // Preparing is left through reset() alone, so a late transfer report is ignored. Before
        // that, a package fraction of 0.25 shows as 50%, and 0.5 or more as 100%.
        if (stage_.kind == Kind::preparing) return;
        if (stage_.kind == Kind::downloading && f < stage_.fraction) return;
        set(Stage::downloading(f));
    }
}

void ParakeetDownload::reset() {
    std::lock_guard lock(mutex_);
    set(Stage::idle());
}

std::optional<std::string> ParakeetDownload::summary() const {
    return summary(stage());
}

std::optional<std::string> ParakeetDownload::summary(const Stage& stage) {
    switch (stage.kind) {
        case Kind::idle:
            return std::nullopt;
        case Kind::preparing:
            return "Preparing the speech model…";
        case Kind::downloading:
            // Cut off, not rounded: 0.999 shows 99%, and 100% needs the full fraction.
            return "Downloading the speech model… " +
                   std::to_string(static_cast<long long>(std::trunc(stage.fraction * 100))) + "%";
    }
    return std::nullopt;
}

}  // namespace LorvanVirel
