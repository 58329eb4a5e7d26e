#include "DuzudAdeve/Diarizer/Timeline/DiarizerTimelineRecords.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "DuzudAdeve/src/Diarizer/Timeline/SegmentIds.h"

namespace DuzudAdeve {

float evaluateActivity(DiarizerActivityType type, float value) {
    if (type == DiarizerActivityType::sigmoids) return value;
    float x = std::min(value, 0.999999f);
    if (value <= 0.000001f) x = 0.000001f;
    return std::log(x / (1.0f - x));
}

std::int64_t framesFromSeconds(float seconds, float frameDurationSeconds) {
    const float quotient = seconds / frameDurationSeconds;
    // 2^63 as a float; anything at or past it (or not finite) has no frame count.
    constexpr float limit = 9223372036854775808.0f;
    if (!std::isfinite(frameDurationSeconds) || frameDurationSeconds <= 0 || !std::isfinite(quotient) ||
        std::fabs(quotient) >= limit)
        throw DiarizerTimelineError("frameDurationSeconds",
                                    "gives no frame count for " + std::to_string(seconds) + " s");
    return static_cast<std::int64_t>(std::llround(quotient));
}

DiarizerTimelineError::DiarizerTimelineError(Kind kind, std::int64_t count, std::int64_t speakers)
    : platform::LocalizedError(
          std::string(kind == Kind::misalignedFinalizedPredictions ? "The number of finalized predictions ("
                                                                   : "The number of tentative predictions (") +
          std::to_string(count) + ") isn't a multiple of the speaker count (" + std::to_string(speakers) + ")."),
      kind_(kind), count_(count), speakers_(speakers) {}

DiarizerTimelineError::DiarizerTimelineError(std::string field, std::string reason)
    : platform::LocalizedError("The diarizer timeline's " + field + " " + reason + "."),
      kind_(Kind::invalidConfiguration), field_(std::move(field)) {}

DiarizerTimelineConfig DiarizerTimelineConfig::defaults(int numSpeakers, float frameDurationSeconds) {
    DiarizerTimelineConfig config;
    config.numSpeakers = numSpeakers;
    config.frameDurationSeconds = frameDurationSeconds;
    return config;
}

const DiarizerTimelineConfig& DiarizerTimelineConfig::sortformerDefault() {
    static const DiarizerTimelineConfig config = defaults(4, 0.08f);
    return config;
}

DiarizerTimelineConfig DiarizerTimelineConfig::fromSeconds(const InSeconds& s) {
    DiarizerTimelineConfig config;
    config.numSpeakers = s.numSpeakers.value_or(1);
    config.frameDurationSeconds = s.frameDurationSeconds.value_or(0.08f);
    config.onsetThreshold = s.onsetThreshold;
    config.offsetThreshold = s.offsetThreshold;
    config.setOnsetPadSeconds(s.onsetPadSeconds);
    config.setOffsetPadSeconds(s.offsetPadSeconds);
    config.setMinDurationOn(s.minDurationOn);
    config.setMinDurationOff(s.minDurationOff);
    config.activityType = s.activityType;
    config.maxStoredFrames = s.maxStoredFrames;
    config.storeSegments = s.storeSegments;
    config.validate();
    return config;
}

void DiarizerTimelineConfig::validate() const {
    if (numSpeakers < 1) throw DiarizerTimelineError("numSpeakers", "must be at least 1");
    if (!std::isfinite(frameDurationSeconds) || frameDurationSeconds <= 0)
        throw DiarizerTimelineError("frameDurationSeconds", "must be a positive number of seconds");
    if (maxStoredFrames && *maxStoredFrames < 0) throw DiarizerTimelineError("maxStoredFrames", "must not be negative");
    const std::pair<const char*, std::int64_t> counts[] = {{"onsetPadFrames", onsetPadFrames},
                                                           {"offsetPadFrames", offsetPadFrames},
                                                           {"minFramesOn", minFramesOn},
                                                           {"minFramesOff", minFramesOff}};
    // The segmentation adds these counts to frame numbers; a quarter of the range keeps every sum in it.
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max() / 4;
    for (const auto& [field, value] : counts) {
        if (value < 0) throw DiarizerTimelineError(field, "must not be negative");
        if (value > largest) throw DiarizerTimelineError(field, "is too large");
    }
}

DiarizerSegment::DiarizerSegment(int speakerIndex, std::int64_t startFrame, std::int64_t endFrame, bool finalized,
                                 float frameDurationSeconds, float activity)
    : id(segmentIds::next()), speakerIndex(speakerIndex), startFrame(startFrame), endFrame(endFrame),
      isFinalized(finalized), frameDurationSeconds(frameDurationSeconds), activity(activity) {}

DiarizerSegment DiarizerSegment::fromTimes(int speakerIndex, float startTime, float endTime, bool finalized,
                                           float frameDurationSeconds, float activity) {
    return DiarizerSegment(speakerIndex, framesFromSeconds(startTime, frameDurationSeconds),
                           framesFromSeconds(endTime, frameDurationSeconds), finalized, frameDurationSeconds,
                           activity);
}

bool DiarizerSegment::overlaps(const DiarizerSegment& other) const {
    return endFrame >= other.startFrame && other.endFrame >= startFrame;
}

void DiarizerSegment::absorb(const DiarizerSegment& other) {
    const float l1 = static_cast<float>(length());
    const float l2 = static_cast<float>(other.length());
    const float total = l1 + l2;
    activity = total > 0 ? (activity * l1 + other.activity * l2) / total : 0;
    startFrame = std::min(startFrame, other.startFrame);
    endFrame = std::max(endFrame, other.endFrame);
}

void DiarizerSegment::extendEnd(std::int64_t frame) { endFrame = std::max(endFrame, frame); }
void DiarizerSegment::extendStart(std::int64_t frame) { startFrame = std::min(startFrame, frame); }

bool DiarizerSegment::operator==(const DiarizerSegment& other) const {
    return startFrame == other.startFrame && endFrame == other.endFrame && speakerIndex == other.speakerIndex;
}

bool DiarizerSegment::operator<(const DiarizerSegment& other) const {
    if (startFrame != other.startFrame) return startFrame < other.startFrame;
    if (endFrame != other.endFrame) return endFrame < other.endFrame;
    return speakerIndex < other.speakerIndex;
}

DiarizerSpeaker::DiarizerSpeaker(platform::UUID id, int index, std::optional<std::string> name)
    : id(id), name_(std::move(name)), index_(index) {}

DiarizerSpeaker::DiarizerSpeaker(const Snapshot& snapshot)
    : id(platform::UUID::random()), name_(snapshot.name), index_(snapshot.index),
      finalized_(snapshot.finalizedSegments), tentative_(snapshot.tentativeSegments) {}

std::optional<std::string> DiarizerSpeaker::name() const {
    std::lock_guard guard(lock_);
    return name_;
}

int DiarizerSpeaker::index() const {
    std::lock_guard guard(lock_);
    return index_;
}

std::vector<DiarizerSegment> DiarizerSpeaker::finalizedSegments() const {
    std::lock_guard guard(lock_);
    return finalized_;
}

std::vector<DiarizerSegment> DiarizerSpeaker::tentativeSegments() const {
    std::lock_guard guard(lock_);
    return tentative_;
}

void DiarizerSpeaker::setFinalizedSegments(std::vector<DiarizerSegment> segments) {
    std::lock_guard guard(lock_);
    finalized_ = std::move(segments);
}

void DiarizerSpeaker::setTentativeSegments(std::vector<DiarizerSegment> segments) {
    std::lock_guard guard(lock_);
    tentative_ = std::move(segments);
}

std::string DiarizerSpeaker::description() const {
    std::lock_guard guard(lock_);
    return name_ ? *name_ : "Speaker " + std::to_string(index_);
}

bool DiarizerSpeaker::hasSegments() const {
    std::lock_guard guard(lock_);
    return !finalized_.empty() || !tentative_.empty();
}

std::int64_t DiarizerSpeaker::segmentCount() const {
    std::lock_guard guard(lock_);
    return static_cast<std::int64_t>(finalized_.size() + tentative_.size());
}

std::int64_t DiarizerSpeaker::finalizedSegmentCount() const {
    std::lock_guard guard(lock_);
    return static_cast<std::int64_t>(finalized_.size());
}

std::int64_t DiarizerSpeaker::tentativeSegmentCount() const {
    std::lock_guard guard(lock_);
    return static_cast<std::int64_t>(tentative_.size());
}

std::optional<DiarizerSegment> DiarizerSpeaker::lastSegment() const {
    std::lock_guard guard(lock_);
    if (!tentative_.empty()) return tentative_.back();
    if (!finalized_.empty()) return finalized_.back();
    return std::nullopt;
}

namespace {

float durationOf(const std::vector<DiarizerSegment>& segments) {
    float total = 0;
    for (const auto& segment : segments) total += segment.duration();
    return total;
}

std::int64_t framesOf(const std::vector<DiarizerSegment>& segments) {
    std::int64_t total = 0;
    for (const auto& segment : segments) total += segment.length();
    return total;
}

std::optional<DiarizerSegment> popBack(std::vector<DiarizerSegment>& list) {
    if (list.empty()) return std::nullopt;
    DiarizerSegment last = std::move(list.back());
    list.pop_back();
    return last;
}

}  // namespace

float DiarizerSpeaker::speechDuration() const {
    std::lock_guard guard(lock_);
    return durationOf(finalized_) + durationOf(tentative_);
}

float DiarizerSpeaker::finalizedSpeechDuration() const {
    std::lock_guard guard(lock_);
    return durationOf(finalized_);
}

float DiarizerSpeaker::tentativeSpeechDuration() const {
    std::lock_guard guard(lock_);
    return durationOf(tentative_);
}

std::int64_t DiarizerSpeaker::numSpeechFrames() const {
    std::lock_guard guard(lock_);
    return framesOf(finalized_) + framesOf(tentative_);
}

std::int64_t DiarizerSpeaker::numFinalizedSpeechFrames() const {
    std::lock_guard guard(lock_);
    return framesOf(finalized_);
}

std::int64_t DiarizerSpeaker::numTentativeSpeechFrames() const {
    std::lock_guard guard(lock_);
    return framesOf(tentative_);
}

void DiarizerSpeaker::rename(std::optional<std::string> newName) {
    std::lock_guard guard(lock_);
    name_ = std::move(newName);
}

void DiarizerSpeaker::reassign(int slot) {
    std::lock_guard guard(lock_);
    index_ = slot;
}

void DiarizerSpeaker::finalize() {
    std::lock_guard guard(lock_);
    finalized_.insert(finalized_.end(), std::make_move_iterator(tentative_.begin()),
                      std::make_move_iterator(tentative_.end()));
    tentative_.clear();
}

void DiarizerSpeaker::reset() {
    std::lock_guard guard(lock_);
    finalized_.clear();
    tentative_.clear();
}

void DiarizerSpeaker::rollback(const Snapshot& snapshot, bool keepingName) {
    std::lock_guard guard(lock_);
    if (!keepingName) name_ = snapshot.name;
    index_ = snapshot.index;
    finalized_ = snapshot.finalizedSegments;
    tentative_ = snapshot.tentativeSegments;
}

DiarizerSpeaker::Snapshot DiarizerSpeaker::takeSnapshot() const {
    std::lock_guard guard(lock_);
    return Snapshot{name_, index_, finalized_, tentative_};
}

void DiarizerSpeaker::clearTentative(bool keepingCapacity) {
    std::lock_guard guard(lock_);
    if (keepingCapacity) tentative_.clear();
    else std::vector<DiarizerSegment>().swap(tentative_);
}

void DiarizerSpeaker::appendTentative(DiarizerSegment segment) {
    std::lock_guard guard(lock_);
    tentative_.push_back(std::move(segment));
}

void DiarizerSpeaker::appendFinalized(DiarizerSegment segment) {
    std::lock_guard guard(lock_);
    finalized_.push_back(std::move(segment));
}

void DiarizerSpeaker::append(DiarizerSegment segment) {
    std::lock_guard guard(lock_);
    (segment.isFinalized ? finalized_ : tentative_).push_back(std::move(segment));
}

std::optional<DiarizerSegment> DiarizerSpeaker::popLastTentative() {
    std::lock_guard guard(lock_);
    return popBack(tentative_);
}

std::optional<DiarizerSegment> DiarizerSpeaker::popLastFinalized() {
    std::lock_guard guard(lock_);
    return popBack(finalized_);
}

std::optional<DiarizerSegment> DiarizerSpeaker::popLast(bool fromFinalized) {
    std::lock_guard guard(lock_);
    return popBack(fromFinalized ? finalized_ : tentative_);
}

std::optional<DiarizerSegment> DiarizerSpeaker::popLast() {
    std::lock_guard guard(lock_);
    return popBack(tentative_.empty() ? finalized_ : tentative_);
}

std::optional<DiarizerSegment> DiarizerSpeaker::popLastIf(
    const std::function<bool(const DiarizerSegment&)>& predicate) {
    std::lock_guard guard(lock_);
    auto& list = tentative_.empty() ? finalized_ : tentative_;
    if (list.empty() || !predicate(list.back())) return std::nullopt;
    return popBack(list);
}

float DiarizerChunkResult::probability(int speaker, std::int64_t frame, int numSpeakers) const {
    if (frame < 0 || speaker < 0 || frame >= finalizedFrameCount || speaker >= numSpeakers) return 0;
    const auto index = static_cast<std::size_t>(frame * numSpeakers + speaker);
    return index < finalizedPredictions.size() ? finalizedPredictions[index] : 0;
}

float DiarizerChunkResult::tentativeProbability(int speaker, std::int64_t frame, int numSpeakers) const {
    if (frame < 0 || speaker < 0 || frame >= tentativeFrameCount || speaker >= numSpeakers) return 0;
    const auto index = static_cast<std::size_t>(frame * numSpeakers + speaker);
    return index < tentativePredictions.size() ? tentativePredictions[index] : 0;
}

}  // namespace DuzudAdeve
