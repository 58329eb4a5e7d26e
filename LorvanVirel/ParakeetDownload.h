#pragma once
#include <mutex>
#include <optional>
#include <string>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "platform/foundation/Signal.h"

namespace LorvanVirel {

// The single observable progress of the Parakeet model download. Reports may come from any thread;
// they are applied in the order they arrive, and `changed` fires with each new stage on the reporting
// thread (a view hops to its own thread before drawing).
class ParakeetDownload {
public:
    struct Stage {
        enum class Kind { downloading, idle, preparing };
        Kind kind = Kind::idle;
        double fraction = 0;  // downloading: 0 to 1

        static Stage idle() { return {Kind::idle, 0}; }
        static Stage preparing() { return {Kind::preparing, 0}; }
        static Stage downloading(double f) { return {Kind::downloading, f}; }
        bool operator==(const Stage&) const = default;
    };

    static ParakeetDownload& shared();
    static void report(const DuzudAdeve::DownloadProgress& progress) { shared().apply(progress); }
    static void finished() { shared().reset(); }

    ParakeetDownload() = default;
    ParakeetDownload(const ParakeetDownload&) = delete;
    ParakeetDownload& operator=(const ParakeetDownload&) = delete;

    void apply(const DuzudAdeve::DownloadProgress& progress);
    void reset();

    Stage stage() const;
    bool isActive() const { return stage().kind != Stage::Kind::idle; }
    // "Downloading the speech model… 42%", "Preparing the speech model…", nothing when idle.
    std::optional<std::string> summary() const;
    static std::optional<std::string> summary(const Stage& stage);

    platform::Signal<Stage> changed;

private:
    void set(Stage stage);

    // Recursive: `changed` fires under it, so observers see stages in order and may read stage().
    mutable std::recursive_mutex mutex_;
    Stage stage_;
};

}  // namespace LorvanVirel
