/*
 * Turns per-frame speaker probabilities into speech segments, keeping finalized frames apart from
 * a tentative tail that each new chunk replaces. Values lie row by row, one per speaker slot, and
 * cursor_ counts the finalized frames, which makes it the number of the first tentative frame. A
 * chunk is checked, stored and run through updateSegments twice, finalized part first, with the
 * cursor advanced in between; open runs wait in one scratch per slot. Segments reach the caller
 * through the update and, when storeSegments is set, the slot's shared speaker. Entry points take
 * the lock, and the helpers they call rely on it being held.
 */
#include "DuzudAdeve/Diarizer/Timeline/DiarizerTimeline.h"

#include <cmath>

#include "DuzudAdeve/src/Diarizer/Timeline/SegmentIds.h"

namespace DuzudAdeve {

namespace {

// Lets the constructor check the settings inside its initialiser list, before scratches_ is sized
// from numSpeakers. config_ therefore has to be initialised ahead of scratches_.
const DiarizerTimelineConfig& validated(const DiarizerTimelineConfig& config) {
    config.validate();
    return config;
}

}  // namespace

DiarizerTimeline::SpeakerPredicate DiarizerTimeline::resetPredicate(KeptOnReset choice) {
    switch (choice) {
        case KeptOnReset::nothing:
            return [](const DiarizerSpeaker&) { return false; };
        case KeptOnReset::namedSpeakers:
            return [](const DiarizerSpeaker& speaker) { return speaker.name().has_value(); };
        case KeptOnReset::allSpeakers:
            return [](const DiarizerSpeaker&) { return true; };
        case KeptOnReset::speakersWithoutSegments:
            return [](const DiarizerSpeaker& speaker) { return !speaker.hasSegments(); };
        case KeptOnReset::speakersWithSegments:
            return [](const DiarizerSpeaker& speaker) { return speaker.hasSegments(); };
    }
    // A value outside the enumerators keeps nobody.
    return [](const DiarizerSpeaker&) { return false; };
}

DiarizerTimeline::DiarizerTimeline(DiarizerTimelineConfig config)
    : config_(validated(config)), scratches_(static_cast<std::size_t>(config_.numSpeakers)) {}

DiarizerTimeline::DiarizerTimeline(const std::vector<float>& finalizedPredictions,
                                   const std::vector<float>& tentativePredictions, DiarizerTimelineConfig config,
                                   bool isComplete)
    : DiarizerTimeline(std::move(config)) {
    rebuild(finalizedPredictions, tentativePredictions, false, isComplete);
}

DiarizerTimeline::DiarizerTimeline(const std::vector<float>& allPredictions, DiarizerTimelineConfig config,
                                   bool isComplete)
    : DiarizerTimeline(allPredictions, {}, std::move(config), isComplete) {}

// Restores the state without working through the predictions again. Speakers become new objects
// built from their saved state, and are left out when storeSegments is off.
DiarizerTimeline::DiarizerTimeline(const Snapshot& snapshot, DiarizerTimelineConfig config)
    : DiarizerTimeline(std::move(config)) {
    finalized_ = snapshot.finalizedPredictions;
    tentative_ = snapshot.tentativePredictions;
    cursor_ = snapshot.numFinalizedFrames;
    // A snapshot from a timeline with another speaker count keeps the scratches that fit.
    for (std::size_t s = 0; s < scratches_.size() && s < snapshot.scratches.size(); ++s)
        scratches_[s] = snapshot.scratches[s];
    if (config_.storeSegments)
        for (const auto& [slot, speaker] : snapshot.speakers)
            speakers_[slot] = std::make_shared<DiarizerSpeaker>(speaker);
}

DiarizerTimeline::DiarizerTimeline(const ConfiguredSnapshot& configured)
    : DiarizerTimeline(configured.snapshot, configured.config) {}

std::vector<float> DiarizerTimeline::finalizedPredictions() const {
    std::lock_guard guard(lock_);
    // Rows before finalizedOffset_ are already trimmed and merely wait to be erased, so they are
    // left out.
    return std::vector<float>(finalized_.begin() + static_cast<std::ptrdiff_t>(finalizedOffset_), finalized_.end());
}

std::vector<float> DiarizerTimeline::tentativePredictions() const {
    std::lock_guard guard(lock_);
    return tentative_;
}

std::int64_t DiarizerTimeline::numFinalizedFrames() const {
    std::lock_guard guard(lock_);
    // Includes frames whose predictions have since been trimmed.
    return cursor_;
}

std::int64_t DiarizerTimeline::numTentativeFrames() const {
    std::lock_guard guard(lock_);
    return static_cast<std::int64_t>(tentative_.size()) / config_.numSpeakers;
}

std::int64_t DiarizerTimeline::numFrames() const {
    std::lock_guard guard(lock_);
    // Both parts are read under one lock; adding the results of two separate calls could mix the
    // state before a chunk with the state after it.
    return cursor_ + static_cast<std::int64_t>(tentative_.size()) / config_.numSpeakers;
}

float DiarizerTimeline::finalizedDuration() const {
    return config_.frameDurationSeconds * static_cast<float>(numFinalizedFrames());
}

float DiarizerTimeline::tentativeDuration() const {
    return config_.frameDurationSeconds * static_cast<float>(numTentativeFrames());
}

float DiarizerTimeline::duration() const { return config_.frameDurationSeconds * static_cast<float>(numFrames()); }

std::map<int, std::shared_ptr<DiarizerSpeaker>> DiarizerTimeline::speakers() const {
    std::lock_guard guard(lock_);
    // The map is a copy, but its pointers lead to the timeline's own speakers, which later chunks
    // go on changing.
    return speakers_;
}

bool DiarizerTimeline::hasSegments() const {
    std::lock_guard guard(lock_);
    for (const auto& [slot, speaker] : speakers_)
        if (speaker->hasSegments()) return true;
    return false;
}

DiarizerTimelineUpdate DiarizerTimeline::addPredictions(const std::vector<float>& finalizedPredictions,
                                                        const std::vector<float>& tentativePredictions) {
    std::lock_guard guard(lock_);
    const auto n = static_cast<std::int64_t>(config_.numSpeakers);
    // cursor_ is read under the same lock that covers the adding, so no other thread can move it
    // in between.
    DiarizerChunkResult chunk{cursor_, finalizedPredictions, static_cast<std::int64_t>(finalizedPredictions.size()) / n,
                              tentativePredictions, static_cast<std::int64_t>(tentativePredictions.size()) / n};
    return addChunkUnlocked(chunk);
}

// Chunks must arrive in order: their frames are placed at cursor_, not at a position taken from
// the chunk.
DiarizerTimelineUpdate DiarizerTimeline::addChunk(const DiarizerChunkResult& chunk) {
    std::lock_guard guard(lock_);
    return addChunkUnlocked(chunk);
}

void DiarizerTimeline::finalize() {
    std::lock_guard guard(lock_);
    finalizeUnlocked();
}

void DiarizerTimeline::reset(bool keepingSpeakers) {
    std::lock_guard guard(lock_);
    resetUnlocked(keepingSpeakers);
}

void DiarizerTimeline::reset(const SpeakerPredicate& keepingSpeakersWhere) {
    std::lock_guard guard(lock_);
    finalized_.clear();
    finalizedOffset_ = 0;
    tentative_.clear();
    cursor_ = 0;
    std::fill(scratches_.begin(), scratches_.end(), SegmentScratch{});
    // The predicate must see each speaker as it was, segments included, so the survivors are reset
    // only after the selection. It runs with the lock held.
    for (auto it = speakers_.begin(); it != speakers_.end();) {
        if (keepingSpeakersWhere(*it->second)) ++it;
        else it = speakers_.erase(it);
    }
    for (auto& [slot, speaker] : speakers_) speaker->reset();
}

DiarizerTimelineUpdate DiarizerTimeline::rebuild(const std::vector<float>& finalizedPredictions,
                                                 const std::vector<float>& tentativePredictions, bool keepingSpeakers,
                                                 bool isComplete) {
    std::lock_guard guard(lock_);
    // Checked before the reset, so misaligned input throws and leaves the old timeline intact.
    verifyPredictionCounts(finalizedPredictions.size(), tentativePredictions.size());
    resetUnlocked(keepingSpeakers);
    finalized_ = finalizedPredictions;
    tentative_ = tentativePredictions;
    DiarizerTimelineUpdate update;
    updateSegments(finalizedPredictions.data(), finalizedPredictions.size(), true, false, update.finalizedSegments,
                   update.tentativeSegments);
    const auto n = static_cast<std::int64_t>(config_.numSpeakers);
    // The tentative rows continue where the finalized ones end: with 4 speakers, 400 finalized
    // values put the cursor at 100, the frame number of the first tentative row.
    cursor_ = static_cast<std::int64_t>(finalizedPredictions.size()) / n;
    updateSegments(tentativePredictions.data(), tentativePredictions.size(), false, true, update.finalizedSegments,
                   update.tentativeSegments);
    // Completion moves the tentative tail into the finalized store; finalizeUnlocked does its own
    // trimming, hence the else.
    if (isComplete) finalizeUnlocked();
    else trimPredictions();
    update.chunkResult =
        DiarizerChunkResult{0, finalizedPredictions, static_cast<std::int64_t>(finalizedPredictions.size()) / n,
                            tentativePredictions, static_cast<std::int64_t>(tentativePredictions.size()) / n};
    return update;
}

// Copies only the rows still kept, which is why rollback can start again with finalizedOffset_ at
// 0.
DiarizerTimeline::Snapshot DiarizerTimeline::takeSnapshot() const {
    std::lock_guard guard(lock_);
    Snapshot snapshot;
    for (const auto& [slot, speaker] : speakers_) snapshot.speakers[slot] = speaker->takeSnapshot();
    snapshot.finalizedPredictions.assign(finalized_.begin() + static_cast<std::ptrdiff_t>(finalizedOffset_),
                                         finalized_.end());
    snapshot.tentativePredictions = tentative_;
    snapshot.numFinalizedFrames = cursor_;
    snapshot.scratches = scratches_;
    return snapshot;
}

void DiarizerTimeline::rollback(const Snapshot& snapshot, bool keepingSpeakers) {
    std::lock_guard guard(lock_);
    finalized_ = snapshot.finalizedPredictions;
    finalizedOffset_ = 0;
    tentative_ = snapshot.tentativePredictions;
    cursor_ = snapshot.numFinalizedFrames;
    // Slots that the snapshot does not cover start blank instead of keeping a run from after it.
    for (std::size_t s = 0; s < scratches_.size(); ++s)
        scratches_[s] = s < snapshot.scratches.size() ? snapshot.scratches[s] : SegmentScratch{};
    for (auto it = speakers_.begin(); it != speakers_.end();) {
        const auto saved = snapshot.speakers.find(it->first);
        if (saved != snapshot.speakers.end()) {
            // Rolled back in place, so callers that hold the shared pointer go on seeing the
            // timeline's speaker.
            it->second->rollback(saved->second, keepingSpeakers);
            ++it;
        } else if (keepingSpeakers) {
            ++it;
        } else {
            it = speakers_.erase(it);
        }
    }
}

// An explicit index counts when it is in range, occupied or not. Otherwise the lowest free slot is
// taken, so with 0 and 2 in use the answer is 1; with none free it is empty.
std::optional<int> DiarizerTimeline::chooseSlot(std::optional<int> atIndex) const {
    if (atIndex) {
        if (*atIndex < 0 || *atIndex >= config_.numSpeakers) return std::nullopt;
        return atIndex;
    }
    for (int slot = 0; slot < config_.numSpeakers; ++slot)
        if (!speakers_.contains(slot)) return slot;
    return std::nullopt;
}

// Renames the speaker in an occupied slot, keeping the object that others may hold, and creates
// one in a free slot. Without an index a free slot is chosen, so an existing speaker is renamed
// only when atIndex names its slot. Null means that no slot was available.
std::shared_ptr<DiarizerSpeaker> DiarizerTimeline::upsertSpeaker(std::optional<std::string> name,
                                                                 std::optional<int> atIndex) {
    std::lock_guard guard(lock_);
    const auto slot = chooseSlot(atIndex);
    if (!slot) return nullptr;
    if (const auto it = speakers_.find(*slot); it != speakers_.end()) {
        it->second->rename(std::move(name));
        return it->second;
    }
    auto speaker = std::make_shared<DiarizerSpeaker>(platform::UUID::random(), *slot, std::move(name));
    speakers_[*slot] = speaker;
    return speaker;
}

// Puts the given object into a slot, replacing its occupant. With transferCurrentSegment the
// scratch is left alone, so a run in progress goes on under the new speaker; without it the
// scratch is blanked and the run is forgotten.
std::shared_ptr<DiarizerSpeaker> DiarizerTimeline::upsertSpeaker(std::shared_ptr<DiarizerSpeaker> speaker,
                                                                 std::optional<int> atIndex,
                                                                 bool transferCurrentSegment) {
    if (!speaker) return nullptr;
    std::lock_guard guard(lock_);
    const auto slot = chooseSlot(atIndex);
    if (!slot) return nullptr;
    auto& scratch = scratches_[static_cast<std::size_t>(*slot)];
    if (transferCurrentSegment) {
        const auto current = speakers_.find(*slot);
        if (scratch.speaking && current != speakers_.end() && current->second != speaker) {
            // Only a last segment that belongs to the open run changes hands: with the run
            // starting at frame 120, a segment starting at 120 moves and one starting at 80 stays
            // with the old speaker.
            const std::int64_t runStart = scratch.startFrame;
            if (auto moved = current->second->popLastIf(
                    [runStart](const DiarizerSegment& segment) { return segment.startFrame >= runStart; }))
                speaker->append(std::move(*moved));
        }
    } else {
        scratch = SegmentScratch{};
    }
    speakers_[*slot] = speaker;
    speaker->reassign(*slot);
    return speaker;
}

std::shared_ptr<DiarizerSpeaker> DiarizerTimeline::removeSpeaker(int atIndex, bool clearCurrentSegment) {
    std::lock_guard guard(lock_);
    if (atIndex < 0 || atIndex >= config_.numSpeakers) return nullptr;
    // Cleared even if the slot holds no speaker. A run left in place can still produce a segment
    // later, for which emit then creates a new speaker in this slot when segments are stored.
    if (clearCurrentSegment) scratches_[static_cast<std::size_t>(atIndex)] = SegmentScratch{};
    const auto it = speakers_.find(atIndex);
    if (it == speakers_.end()) return nullptr;
    auto removed = std::move(it->second);
    speakers_.erase(it);
    return removed;
}

float DiarizerTimeline::probability(int speaker, std::int64_t frame) const {
    std::lock_guard guard(lock_);
    const auto stored = static_cast<std::int64_t>(storedFinalizedValues());
    // The stored rows end at cursor_, so the index counts back from their end. With 4 speakers,
    // the cursor at 100 and 320 stored values, frame 99 starts at 316 and frame 20 at 0; frame 19
    // falls below 0 because its row has been trimmed, and gives NaN.
    const std::int64_t index = stored + (frame - cursor_) * config_.numSpeakers;
    if (index < 0 || index >= stored || speaker < 0 || speaker >= config_.numSpeakers)
        return std::numeric_limits<float>::quiet_NaN();
    return storedFinalizedBegin()[index + speaker];
}

float DiarizerTimeline::tentativeProbability(int speaker, std::int64_t frame) const {
    std::lock_guard guard(lock_);
    // Row 0 of the tentative values is frame cursor_: with 4 speakers and the cursor at 100, frame
    // 102 starts at index 8.
    const std::int64_t d = (frame - cursor_) * config_.numSpeakers;
    if (d < 0 || d >= static_cast<std::int64_t>(tentative_.size()) || speaker < 0 || speaker >= config_.numSpeakers)
        return std::numeric_limits<float>::quiet_NaN();
    return tentative_[static_cast<std::size_t>(d + speaker)];
}

// --- Steps run with the lock held ---

void DiarizerTimeline::verifyPredictionCounts(std::size_t finalized, std::size_t tentative) const {
    const auto n = static_cast<std::size_t>(config_.numSpeakers);
    // Counts are in values, not frames: 10 values for 4 speakers leave 2 over and throw. Callers
    // check before they change any state.
    if (finalized % n != 0)
        throw DiarizerTimelineError(DiarizerTimelineError::Kind::misalignedFinalizedPredictions,
                                    static_cast<std::int64_t>(finalized), config_.numSpeakers);
    if (tentative % n != 0)
        throw DiarizerTimelineError(DiarizerTimelineError::Kind::misalignedTentativePredictions,
                                    static_cast<std::int64_t>(tentative), config_.numSpeakers);
}

// The source must not be finalized_ itself, since a vector cannot insert a range of its own
// elements.
void DiarizerTimeline::appendFinalized(const float* values, std::size_t count) {
    finalized_.insert(finalized_.end(), values, values + count);
}

// Moves finalizedOffset_ first and erases later. From 100 held values with 100 to keep, adding 30
// at a time takes the offset to 30, 60, 90 and then 120; only then are 120 values erased and 100
// left.
void DiarizerTimeline::trimPredictions() {
    if (!config_.maxStoredFrames) return;
    const auto keep = static_cast<std::size_t>(*config_.maxStoredFrames) * static_cast<std::size_t>(config_.numSpeakers);
    if (storedFinalizedValues() > keep) finalizedOffset_ = finalized_.size() - keep;
    // Trimmed rows stay until they outweigh the kept ones, so a chunk never moves the whole buffer.
    if (finalizedOffset_ > 0 && finalizedOffset_ >= storedFinalizedValues()) {
        finalized_.erase(finalized_.begin(), finalized_.begin() + static_cast<std::ptrdiff_t>(finalizedOffset_));
        finalizedOffset_ = 0;
    }
}

DiarizerTimelineUpdate DiarizerTimeline::addChunkUnlocked(const DiarizerChunkResult& chunk) {
    verifyPredictionCounts(chunk.finalizedPredictions.size(), chunk.tentativePredictions.size());
    // With a limit of 0 frames nothing would be kept, so the copy is skipped; the segments below
    // are derived from the chunk itself.
    if (!config_.maxStoredFrames || *config_.maxStoredFrames != 0) {
        appendFinalized(chunk.finalizedPredictions.data(), chunk.finalizedPredictions.size());
        trimPredictions();
    }
    tentative_ = chunk.tentativePredictions;
    // The previous tail is replaced as a whole, so its segments go before the new tail adds its
    // own; otherwise the same speech could be listed twice.
    for (auto& [slot, speaker] : speakers_) speaker->clearTentative(true);
    DiarizerTimelineUpdate update;
    updateSegments(chunk.finalizedPredictions.data(), chunk.finalizedPredictions.size(), true, false,
                   update.finalizedSegments, update.tentativeSegments);
    // Has to sit between the two calls, because updateSegments numbers its first row with cursor_.
    cursor_ += static_cast<std::int64_t>(chunk.finalizedPredictions.size()) / config_.numSpeakers;
    updateSegments(chunk.tentativePredictions.data(), chunk.tentativePredictions.size(), false, true,
                   update.finalizedSegments, update.tentativeSegments);
    update.chunkResult = chunk;
    return update;
}

// Promotes the tentative tail to finalized frames. The cursor advances by the tail's size, so it
// must move before tentative_ is cleared.
void DiarizerTimeline::finalizeUnlocked() {
    appendFinalized(tentative_.data(), tentative_.size());
    cursor_ += static_cast<std::int64_t>(tentative_.size()) / config_.numSpeakers;
    tentative_.clear();
    for (auto& [slot, speaker] : speakers_) speaker->finalize();
    trimPredictions();
}

void DiarizerTimeline::resetUnlocked(bool keepingSpeakers) {
    finalized_.clear();
    finalizedOffset_ = 0;
    tentative_.clear();
    cursor_ = 0;
    std::fill(scratches_.begin(), scratches_.end(), SegmentScratch{});
    if (keepingSpeakers)
        for (auto& [slot, speaker] : speakers_) speaker->reset();
    else
        speakers_.clear();
}

// The segment's activity is the mean over its active frames: a sum of 2.4 over 3 frames gives 0.8,
// and no active frames give 0 instead of a division by zero.
void DiarizerTimeline::emit(int slot, const SegmentScratch& scratch, bool finalized,
                            std::vector<DiarizerSegment>& finalizedOut, std::vector<DiarizerSegment>& tentativeOut) {
    const float activity =
        scratch.activeFrameCount >= 1 ? scratch.activitySum / static_cast<float>(scratch.activeFrameCount) : 0.0f;
    DiarizerSegment segment(slot, scratch.startFrame, scratch.endFrame, finalized, config_.frameDurationSeconds,
                            activity);
    if (config_.storeSegments) {
        // Indexing creates a null entry for a slot not seen before, and the next line fills it.
        auto& speaker = speakers_[slot];
        if (!speaker) speaker = std::make_shared<DiarizerSpeaker>(segmentIds::next(), slot);
        speaker->append(segment);
    }
    (finalized ? finalizedOut : tentativeOut).push_back(std::move(segment));
}

// Runs a small state machine per slot. In the scratch, startFrame, endFrame and activitySum
// describe the segment collected so far, while the unmerged fields describe the run now open,
// which joins the segment only once it proves long enough.
void DiarizerTimeline::updateSegments(const float* predictions, std::size_t count, bool isFinalized,
                                      bool addTrailingTentative, std::vector<DiarizerSegment>& finalizedOut,
                                      std::vector<DiarizerSegment>& tentativeOut) {
    // A call without rows still matters when a trailing segment is wanted, since a run left open
    // by earlier frames may have to be reported.
    if (count == 0 && !addTrailingTentative) return;
    const int n = config_.numSpeakers;
    const auto frames = static_cast<std::int64_t>(count) / n;
    const std::int64_t c = cursor_;
    const std::int64_t end = c + frames;
    // Includes both pads because it is compared with padded runs: pads of 1 and 1 with minFramesOn
    // 3 give 5.
    const std::int64_t minRun = config_.onsetPadFrames + config_.offsetPadFrames + config_.minFramesOn;
    // A finalized segment is held back while speech in the next chunk could still merge with it.
    // With end 200, minFramesOff 5 and pads of 1, the limit is 193: a segment ending at 192 is
    // emitted, one ending at 193 waits.
    const std::int64_t holdLimit = end - config_.minFramesOff - config_.onsetPadFrames - config_.offsetPadFrames;
    const std::int64_t trailingEnd = end + config_.offsetPadFrames;
    const auto type = config_.activityType;
    const float onset = config_.onsetThreshold;
    const float offset = config_.offsetThreshold;

    for (int s = 0; s < n; ++s) {
        // Worked on as a copy: a finalized pass writes it back and a tentative pass drops it, so
        // provisional frames do not influence later finalized ones.
        SegmentScratch w = scratches_[static_cast<std::size_t>(s)];
        // Indexed, not a walking pointer: a trailing flush passes no predictions (a null pointer).
        for (std::int64_t i = 0; i < frames; ++i) {
            const std::int64_t t = c + i;
            const float p = predictions[i * n + s];
            if (!w.speaking) {
                // A run opens strictly above the onset threshold, and NaN does not open one.
                if (!(p > onset)) continue;
                w.unmergedStartFrame = t - config_.onsetPadFrames;
                w.unmergedActivitySum = evaluateActivity(type, p);
                w.unmergedActiveFrameCount = 1;
                w.speaking = true;
                if (w.hasSegment) {
                    // The gap is measured between padded edges. With endFrame 50 and minFramesOff
                    // 10, a run starting at 61 closes the old segment, while one starting at 60
                    // continues it and keeps its startFrame.
                    if (w.endFrame + config_.minFramesOff < w.unmergedStartFrame) {
                        emit(s, w, isFinalized, finalizedOut, tentativeOut);
                        w.activitySum = 0;
                        w.activeFrameCount = 0;
                        w.startFrame = w.unmergedStartFrame;
                    }
                } else {
                    w.startFrame = w.unmergedStartFrame;
                }
                // Cleared while the run is open, so the segment is not emitted before it is known
                // whether this run extends it.
                w.hasSegment = false;
            } else if (p >= offset) {
                // Between the thresholds a run goes on but could not have begun: with onset 0.5
                // and offset 0.3, a probability of 0.4 keeps it open.
                w.unmergedActivitySum += evaluateActivity(type, p);
                w.unmergedActiveFrameCount += 1;
            } else {
                const std::int64_t runEnd = t + config_.offsetPadFrames;
                w.speaking = false;
                // With minRun 5 and pads of 1, a run opened at frame 10 starts at 9. Falling
                // silent at 12 gives runEnd 13, short of 14, and the run is dropped; at 13 it is
                // kept.
                if (runEnd < w.unmergedStartFrame + minRun) {
                    // The dropped run adds neither activity nor length. An earlier segment that it
                    // was about to extend is still there if its own frames span minRun, and
                    // becomes pending again.
                    w.hasSegment = w.endFrame >= w.startFrame + minRun;
                } else {
                    w.activeFrameCount += w.unmergedActiveFrameCount;
                    w.activitySum += w.unmergedActivitySum;
                    w.endFrame = runEnd;
                    w.hasSegment = true;
                }
            }
        }
        if (w.hasSegment) {
            if (!isFinalized) {
                // No hold limit applies here, as the next chunk derives the tentative segments
                // afresh.
                emit(s, w, false, finalizedOut, tentativeOut);
            } else if (w.endFrame < holdLimit) {
                emit(s, w, true, finalizedOut, tentativeOut);
                // The frames may keep their old values: with hasSegment false, the next run sets a
                // new startFrame.
                w.activitySum = 0;
                w.activeFrameCount = 0;
                w.hasSegment = false;
            }
        }
        if (isFinalized) {
            scratches_[static_cast<std::size_t>(s)] = w;
        } else if (addTrailingTentative && w.speaking && !(w.startFrame + minRun > trailingEnd)) {
            // The open run counts only if it is long enough by itself; otherwise the segment is
            // reported with the end and activity it had before. hasSegment is false while a run is
            // open, so this cannot repeat the emission above.
            if (w.unmergedStartFrame + minRun <= trailingEnd) {
                w.activeFrameCount += w.unmergedActiveFrameCount;
                w.activitySum += w.unmergedActivitySum;
                w.endFrame = trailingEnd;
            }
            emit(s, w, false, finalizedOut, tentativeOut);
        }
    }
}

}  // namespace DuzudAdeve
