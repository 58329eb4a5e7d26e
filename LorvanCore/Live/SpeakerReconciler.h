#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace LorvanCore {

// Turns the labels a window diarizer gives inside one window into meeting-wide labels ("SPEAKER_01", …)
// that stay the same from window to window. A plain value its owner carries from window to window.
class SpeakerReconciler {
public:
    // Who spoke when, in milliseconds on the meeting's time line.
    struct Span {
        std::string label;
        int64_t startMs = 0;
        int64_t endMs = 0;

        bool operator==(const Span&) const = default;
    };

    explicit SpeakerReconciler(int64_t minimumAgreementMs) : minimumAgreementMs_(minimumAgreementMs) {}

    // Makes stored labels known, so later windows keep them and fresh numbers never collide with them.
    void adopt(const std::vector<std::string>& labels);
    // Relabels one freshly diarized window against the settled spans of its leading overlap: a local label
    // that agrees long enough with a settled one takes it over (greedy, one to one, largest agreement
    // first); every other gets the next fresh number.
    std::vector<Span> reconcile(const std::vector<Span>& window, const std::vector<Span>& against);

    // Every label adopted or created, in the order that happened.
    const std::vector<std::string>& knownSpeakers() const { return knownSpeakers_; }
    int64_t nextNumber() const { return nextNumber_; }
    int64_t minimumAgreementMs() const { return minimumAgreementMs_; }

    // The number after the last "_" of a label ("SPEAKER_07" gives 7, "LOCAL_USER" none).
    static std::optional<int64_t> number(std::string_view label);
    // "SPEAKER_%02d".
    static std::string name(int64_t number);

private:
    int64_t minimumAgreementMs_;
    std::set<std::string> assigned_;
    int64_t nextNumber_ = 1;
    std::vector<std::string> knownSpeakers_;
};

}  // namespace LorvanCore
