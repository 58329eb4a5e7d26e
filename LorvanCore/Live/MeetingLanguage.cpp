/*
 * Keeps one language per meeting: a fixed setting is settled at construction and makes shouldProbe
 * false from then on, while an automatic one is settled by the first accepted detection and later
 * switched by a repeated challenger.
 */
#include "LorvanCore/Live/MeetingLanguage.h"

namespace LorvanCore {

MeetingLanguage::MeetingLanguage(TranscriptionLanguage configured) : configured_(configured) {
    if (configured != TranscriptionLanguage::automatic) settled_ = configured;
}

bool MeetingLanguage::shouldProbe(double seconds) const {
    return configured_ == TranscriptionLanguage::automatic && seconds >= secondsToDecide;
}

std::optional<TranscriptionLanguage> MeetingLanguage::probe(std::optional<TranscriptionLanguage> detected,
                                                            float confidence, double seconds) {
    // A confidence that is not a number fails the comparison and is ignored.
    if (!shouldProbe(seconds) || !detected || *detected == TranscriptionLanguage::automatic ||
        !(confidence >= minimumConfidence))
        return std::nullopt;
    if (!settled_) {
        settled_ = detected;
        return detected;
    }
    if (*detected == *settled_) {
        challenger_.reset();
        return std::nullopt;
    }
    // A new challenger starts at 1, so after English is settled, German twice switches, but
    // German, English, German does not. Detections rejected above leave the count as it is.
    const int count = (challenger_ && challenger_->language == *detected ? challenger_->count : 0) + 1;
    if (count < agreementsToSwitch) {
        challenger_ = Challenger{*detected, count};
        return std::nullopt;
    }
    challenger_.reset();
    settled_ = detected;
    return detected;
}

}  // namespace LorvanCore
