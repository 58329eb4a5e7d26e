// Blank-span rescue: loud stretches of the audio that the main decode turned into nothing lexical are
// decoded a second time from a clean state, and what that pass finds is spliced into the transcript by time.
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "DuzudAdeve/ASR/EncoderCacheManager.h"
#include "DuzudAdeve/Shared/TextValue.h"
#include "DuzudAdeve/src/ASR/NemotronMultilingual/StreamingNemotronMultilingualAsrManagerInternals.h"
#include "platform/dsp/VectorOps.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

using MultilingualInternals = StreamingNemotronMultilingualAsrManagerInternals;
using MultilingualImpl = StreamingNemotronMultilingualAsrManagerInternals::Impl;
using platform::ArrayDataType;
using platform::MultiArray;

// A window of 1280 samples at 16 kHz lasts 80 ms, the same as rescueFrameSeconds, so a frame
// number times 0.08 is a time in the stream. The two must change together.
constexpr std::size_t rescueWindow = 1280;
// Two quiet windows in a row, 160 ms, end a span; a single quiet one between loud ones does not.
constexpr std::int64_t rescueQuietWindowsToClose = 2;
// Three windows, 240 ms, of the quiet audio just before a span.
constexpr std::size_t rescuePreRollCap = 3840;
// 15 s at 16 kHz. Spans grow by whole windows, so 187 of them (239360 samples) fit and the 188th
// (240640) goes over.
constexpr std::size_t rescueSpanCap = 240000;
// Loud windows count even when they do not touch: loud, quiet, loud qualifies, while one lone
// click does not.
constexpr std::int64_t rescueLoudWindowsNeeded = 2;
constexpr double rescueFrameSeconds = 0.08;

// Everything of the stream a second pass replaces, taken and put back as one unit (the look-ahead's
// slots with the caches they belong to).
struct RescueSavedState {
    std::optional<MultiArray> cacheChannel, cacheTime, cacheLen, melCache, hState, cState;
    std::optional<platform::ModelState> encoderState;
    std::optional<MultiArray> prefetchedEncoded, prefetchedEncoderProj, prefetchedMel, prefetchedCacheChannel,
        prefetchedCacheTime, prefetchedCacheLen;
    std::int32_t lastToken = 0;
    std::int64_t absoluteFrameBase = 0, chunkCount = 0, processedChunks = 0, vadConsecutiveLowChunks = 0;
    std::function<void(const std::string&)> partialCallback;

    static RescueSavedState take(MultilingualImpl& impl) {
        // The braces fill the members by position, so a new member needs the same place in both
        // lists. The two zeros and the empty callback are overwritten below, under the lock that
        // guards those members.
        RescueSavedState saved{impl.cacheChannel, impl.cacheTime, impl.cacheLen, impl.melCache, impl.hState, impl.cState,
                               std::move(impl.encoderState), impl.prefetchedEncoded, impl.prefetchedEncoderProj, impl.prefetchedMel,
                               impl.prefetchedCacheChannel, impl.prefetchedCacheTime, impl.prefetchedCacheLen,
                               impl.lastToken, impl.absoluteFrameBase, 0, 0, impl.vadConsecutiveLowChunks, {}};
        std::lock_guard state(impl.state);
        saved.chunkCount = impl.chunkCount;
        saved.processedChunks = impl.processedChunks;
        saved.partialCallback = impl.partialCallback;
        return saved;
    }

    // Usable once per saved object, since it moves the members out. The accumulated ids and
    // timings are not part of it, so what rescueDecode has spliced in survives.
    void restore(MultilingualImpl& impl) {
        impl.cacheChannel = std::move(cacheChannel);
        impl.cacheTime = std::move(cacheTime);
        impl.cacheLen = std::move(cacheLen);
        impl.melCache = std::move(melCache);
        impl.hState = std::move(hState);
        impl.cState = std::move(cState);
        impl.encoderState = std::move(encoderState);
        impl.prefetchedEncoded = std::move(prefetchedEncoded);
        impl.prefetchedEncoderProj = std::move(prefetchedEncoderProj);
        impl.prefetchedMel = std::move(prefetchedMel);
        impl.prefetchedCacheChannel = std::move(prefetchedCacheChannel);
        impl.prefetchedCacheTime = std::move(prefetchedCacheTime);
        impl.prefetchedCacheLen = std::move(prefetchedCacheLen);
        impl.lastToken = lastToken;
        impl.absoluteFrameBase = absoluteFrameBase;
        impl.vadConsecutiveLowChunks = vadConsecutiveLowChunks;
        std::lock_guard state(impl.state);
        // Without this the chunks of the second pass would show up in the stream's own counts,
        // such as lastFinishProcessedChunks.
        impl.chunkCount = chunkCount;
        impl.processedChunks = processedChunks;
        impl.partialCallback = std::move(partialCallback);
    }
};

std::string rescueSeconds(std::size_t samples) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(samples) / 16000.0);
    return text;
}

}  // namespace

float StreamingNemotronMultilingualAsrManagerInternals::parseRescueRmsThreshold(const char* value) {
    if (!value) return 0.0025f;
    // Text that does not parse gives the default, but a parsed number is taken as it is: 0 or less
    // comes through and switches tracking off in rescueTracking.
    return TextValue::parseFloat(value).value_or(0.0025f);
}

// The value belongs to a "disable" switch, so its sense is turned round: unset, or 0, false or no
// in any letter case, leaves rescue on, while 1 or true turns it off.
bool StreamingNemotronMultilingualAsrManagerInternals::parseBlankRescueEnabled(const char* value) {
    if (!value) return true;
    const std::string lowered = platform::text::lowercased(value);
    return lowered == "0" || lowered == "false" || lowered == "no";
}

// False during a second pass as well, so a pass cannot open spans of its own.
bool StreamingNemotronMultilingualAsrManagerInternals::rescueTracking(const MultilingualImpl& impl) {
    return impl.blankRescueEnabled && impl.rescueRmsThreshold > 0 && !impl.inBlankRescue;
}

// True as soon as one scalar is a letter, a mark or a number by its Unicode category. "ok" and "7"
// count; "..." and blanks do not.
bool StreamingNemotronMultilingualAsrManagerInternals::containsLexicalContent(std::string_view text) {
    for (const char32_t s : platform::text::scalars(text)) {
        if ((U_GET_GC_MASK(static_cast<UChar32>(s)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0) return true;
    }
    return false;
}

void StreamingNemotronMultilingualAsrManagerInternals::processTrackedChunk(MultilingualImpl& impl,
                                                                           const std::vector<float>& samples,
                                                                           const std::vector<float>* next,
                                                                           const std::function<void()>& consumed) {
    const bool tracking = rescueTracking(impl);
    const std::int64_t start = impl.rescueFrameCursor;
    // The main decode must come before updateRescueSpans, because closeSpanAndMaybeRescue looks
    // for the tokens it produced. If it throws, consumed() is not reached and the chunk stays in
    // the buffer.
    processChunk(impl, samples, next);
    // The chunk leaves the buffer before a second pass can fail: decoded once, it is never decoded again.
    consumed();
    if (!tracking) return;
    // The cursor counts windows, not samples, and moves on before the spans are updated; the
    // chunk's first frame was noted above for that reason.
    impl.rescueFrameCursor += static_cast<std::int64_t>(samples.size() / rescueWindow);
    updateRescueSpans(impl, samples, start);
}

// Runs a two-state machine over the windows. Example: frames 0 to 4 quiet, 5 and 6 loud, 7 and 8
// quiet. The span opens at 5 with frames 2 to 4 as pre-roll, its last loud frame is 6, and it
// closes at 8 holding seven windows, 8960 samples.
void StreamingNemotronMultilingualAsrManagerInternals::updateRescueSpans(MultilingualImpl& impl, std::span<const float> chunk,
                                                                         std::int64_t chunkStartFrame) {
    const std::size_t windows = chunk.size() / rescueWindow;
    for (std::size_t g = 0; g < windows; ++g) {
        const auto window = chunk.subspan(g * rescueWindow, rescueWindow);
        const std::int64_t frame = chunkStartFrame + static_cast<std::int64_t>(g);
        const float rms = platform::rootMeanSquare(window.data(), window.size());
        const bool loud = !(rms < impl.rescueRmsThreshold);  // not a number counts as loud
        if (impl.rescueSpanOpen) {
            if (loud) {
                impl.rescueSilentWindowRun = 0;
                impl.rescueSpanLastSpeechFrame = frame;
                impl.rescueSpanSpeechWindows += 1;
            } else {
                impl.rescueSilentWindowRun += 1;
            }
        } else if (loud) {
            impl.rescueSpanOpen = true;
            impl.rescueSpanStartFrame = impl.rescueSpanLastSpeechFrame = frame;
            impl.rescueSpanSpeechWindows = 1;
            impl.rescueSilentWindowRun = 0;
            // The pre-roll gives the second pass the quiet onset of the speech. The start frame
            // above stays at the first loud window, so the pre-roll's length is kept apart and
            // subtracted on closing.
            impl.rescueSpanAudio = impl.rescuePreRollTail;
            impl.rescueSpanPreRollFrames = static_cast<std::int64_t>(impl.rescuePreRollTail.size() / rescueWindow);
            impl.rescueSpanOverflowed = false;
        }
        if (impl.rescueSpanOpen) {
            if (!impl.rescueSpanOverflowed) {
                impl.rescueSpanAudio.insert(impl.rescueSpanAudio.end(), window.begin(), window.end());
                if (impl.rescueSpanAudio.size() > rescueSpanCap) {
                    // The audio is given up but the span stays open, so the rest of a long loud
                    // stretch is not taken for a new span. The flag makes closing skip the second
                    // pass.
                    impl.rescueSpanOverflowed = true;
                    impl.rescueSpanAudio.clear();
                }
            }
        } else {
            auto& tail = impl.rescuePreRollTail;
            tail.insert(tail.end(), window.begin(), window.end());
            // Drops the oldest samples, so the tail is the most recent quiet audio.
            if (tail.size() > rescuePreRollCap) tail.erase(tail.begin(), tail.end() - static_cast<std::ptrdiff_t>(rescuePreRollCap));
        }
        // A span may close in the middle of a chunk; the windows left in the chunk can then open
        // the next one.
        if (impl.rescueSpanOpen && impl.rescueSilentWindowRun >= rescueQuietWindowsToClose) closeSpanAndMaybeRescue(impl);
    }
}

void StreamingNemotronMultilingualAsrManagerInternals::closeSpanAndMaybeRescue(MultilingualImpl& impl) {
    // The span is copied out and its fields are cleared before anything is decoded, so a second
    // pass that throws does not leave the span open.
    std::vector<float> audio = std::move(impl.rescueSpanAudio);
    const std::int64_t start = impl.rescueSpanStartFrame;
    const std::int64_t lastLoud = impl.rescueSpanLastSpeechFrame;
    const std::int64_t loudWindows = impl.rescueSpanSpeechWindows;
    const std::int64_t preRoll = impl.rescueSpanPreRollFrames;
    const bool overflowed = impl.rescueSpanOverflowed;
    impl.rescueSpanOpen = false;
    impl.rescueSpanAudio.clear();
    impl.rescueSpanSpeechWindows = 0;
    impl.rescueSilentWindowRun = 0;
    impl.rescueSpanOverflowed = false;
    // The tail has not been fed since the span opened and is older than the span by now; the next
    // pre-roll has to start afresh.
    impl.rescuePreRollTail.clear();
    if (overflowed || loudWindows < rescueLoudWindowsNeeded) return;
    {
        std::lock_guard state(impl.state);
        // The search reaches one frame before the first loud window and five past the last. With
        // loud frames 5 to 6 that is 0.32 s to 0.88 s, both ends included. One lexical token
        // starting there means the main decode did hear the span, and it is left alone.
        const double from = static_cast<double>(start - 1) * rescueFrameSeconds;
        const double to = static_cast<double>(lastLoud + 5) * rescueFrameSeconds;
        for (const auto& timing : impl.accumulatedTokenTimings) {
            if (timing.startTime >= from && timing.startTime <= to && containsLexicalContent(timing.token)) return;
        }
        impl.detectedBlankSpanCount += 1;
    }
    // The audio begins with the pre-roll, so its start frame does too: 5 - 3 = 2 in the example
    // above. The end is the frame after the last loud one, 7.
    rescueDecode(impl, audio, start - preRoll, lastLoud + 1);
}

// Borrows the live decoder state for the span. The pass appends to the shared token lists as
// usual; the new entries are then copied out, cut off the end again and, if lexical, put in where
// they belong in time.
void StreamingNemotronMultilingualAsrManagerInternals::rescueDecode(MultilingualImpl& impl, const std::vector<float>& span,
                                                                    std::int64_t spanStartFrame, std::int64_t spanEndFrame) {
    std::shared_ptr<const NemotronMultilingualTokenizer> tokenizer;
    {
        std::lock_guard state(impl.state);
        tokenizer = impl.tokenizer;
    }
    const auto chunk = static_cast<std::size_t>(std::max<std::int64_t>(0, impl.config.chunkMelFrames * 160));
    if (!impl.models.encoder || chunk < 1 || !tokenizer) return;

    RescueSavedState saved = RescueSavedState::take(impl);
    // A copy of its own, since the member is emptied for the pass to keep its partial results from
    // the caller, and restore() moves the saved one away.
    const auto callback = saved.partialCallback;
    {
        std::lock_guard state(impl.state);
        impl.partialCallback = {};
    }
    impl.inBlankRescue = true;
    const auto putBack = [&] {
        saved.restore(impl);
        impl.inBlankRescue = false;
    };
    try {
        // Fresh states first, then the language seed, which is computed from the decoder state and
        // would be wiped the other way round.
        resetStatesForRescue(impl);
        applyForcedPrefixIfNeeded(impl);
    } catch (...) {
        putBack();
        throw;
    }
    // Token times of the pass are to count from the span's place in the stream, not from where the
    // main decode stands.
    impl.absoluteFrameBase = std::max<std::int64_t>(spanStartFrame, 0);

    std::vector<float> audio = span;
    // Rounds up to whole chunks and adds one more of silence. With a chunk of 8960, a span of
    // 20000 samples becomes 26880 + 8960 = 35840, four pieces.
    audio.resize(((audio.size() + chunk - 1) / chunk) * chunk + chunk, 0.0f);
    std::size_t idsBefore = 0, timingsBefore = 0;
    {
        std::lock_guard state(impl.state);
        idsBefore = impl.accumulatedTokenIds.size();
        timingsBefore = impl.accumulatedTokenTimings.size();
    }
    const auto dropAppended = [&] {
        std::lock_guard state(impl.state);
        // The min keeps resize from growing a list with default entries should it be shorter than
        // before.
        impl.accumulatedTokenIds.resize(std::min(impl.accumulatedTokenIds.size(), idsBefore));
        impl.accumulatedTokenTimings.resize(std::min(impl.accumulatedTokenTimings.size(), timingsBefore));
    };
    std::vector<float> piece(chunk);
    try {
        for (std::size_t at = 0; at < audio.size(); at += chunk) {
            std::copy_n(audio.begin() + static_cast<std::ptrdiff_t>(at), chunk, piece.begin());
            processChunk(impl, piece, nullptr);
        }
    } catch (...) {
        // What the failed pass appended was decoded from another state and sits out of time order.
        dropAppended();
        putBack();
        throw;
    }

    std::vector<std::int64_t> rescued;
    std::vector<TokenTiming> timings;
    {
        std::lock_guard state(impl.state);
        for (auto id = impl.accumulatedTokenIds.begin() + static_cast<std::ptrdiff_t>(idsBefore);
             id != impl.accumulatedTokenIds.end(); ++id) {
            // Language tags are left out: the transcript has its own, and the splice below counts
            // untagged ids.
            if (!impl.config.langTagTokenIds.contains(*id)) rescued.push_back(*id);
        }
        const double end = static_cast<double>(spanEndFrame) * rescueFrameSeconds;
        for (auto timing = impl.accumulatedTokenTimings.begin() + static_cast<std::ptrdiff_t>(timingsBefore);
             timing != impl.accumulatedTokenTimings.end(); ++timing) {
            timings.push_back(*timing);
            // The silence added at the end can push tokens past the speech. With end frame 7 a
            // token at 0.80 s is moved back to 0.56 s and ends at 0.64 s.
            if (timings.back().startTime > end) {
                timings.back().startTime = end;
                timings.back().endTime = end + rescueFrameSeconds;
            }
        }
    }
    // Also needed on success: the entries sit at the end of the lists, and the splice works on the
    // main transcript alone.
    dropAppended();

    const bool lexical = std::any_of(rescued.begin(), rescued.end(), [&](std::int64_t id) {
        return containsLexicalContent(tokenizer->rawToken(id).value_or(""));
    });
    if (!lexical) {
        impl.logger.info("Blank-span rescue found no lexical content in a " + rescueSeconds(span.size()) + "s span at frame " +
                         std::to_string(spanStartFrame));
    } else {
        std::string text;
        {
            std::lock_guard state(impl.state);
            auto& ids = impl.accumulatedTokenIds;
            auto& list = impl.accumulatedTokenTimings;
            // The first recovered token decides the place; without timings the span's start does.
            // Existing entries with the same start time stay in front.
            const double insertAt = !timings.empty() ? timings.front().startTime
                                                     : static_cast<double>(std::max<std::int64_t>(spanStartFrame, 0)) * rescueFrameSeconds;
            std::size_t j = 0;
            while (j < list.size() && !(list[j].startTime > insertAt)) ++j;
            std::size_t idAt = ids.size();
            std::size_t counted = 0;
            // Turns the position among the timings into one among the ids, which also hold tags
            // that have no timing. Ids [tag, a, b, c] with j = 2: the tag is skipped, a and b are
            // counted, and the tokens go in before c, at index 3. If the count runs out they go at
            // the end.
            for (std::size_t i = 0; i < ids.size(); ++i) {
                if (impl.config.langTagTokenIds.contains(ids[i])) continue;
                if (counted == j) {
                    idAt = i;
                    break;
                }
                ++counted;
            }
            ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(idAt), rescued.begin(), rescued.end());
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(j), timings.begin(), timings.end());
            impl.blankRescueCount += 1;
            // Decodes the full list, so the callback gets the full transcript and not just the
            // recovered words.
            if (callback) text = tokenizer->decode(ids).text;
        }
        impl.logger.info("Blank-span rescue recovered " + std::to_string(rescued.size()) + " token(s) from a " +
                         rescueSeconds(span.size()) + "s span at frame " + std::to_string(spanStartFrame));
        // Called after the state lock is released, so the callback may itself call
        // getPartialTranscript, which takes that lock.
        if (callback) callback(text);
    }
    putBack();
}

// Touches neither the transcript nor the counters nor the span tracking, which is why rescueDecode
// can use it in mid-stream.
void StreamingNemotronMultilingualAsrManagerInternals::resetStatesForRescue(MultilingualImpl& impl) {
    const NemotronMultilingualStreamingConfig config = impl.config;
    auto caches = EncoderCacheManager::createInitialCaches({config.cacheChannelShape, config.cacheTimeShape, {1}});
    impl.cacheChannel = std::move(caches.channel);
    impl.cacheTime = std::move(caches.time);
    impl.cacheLen = std::move(caches.len);
    impl.cacheLen->setValue(std::int64_t{0}, 1);
    impl.melCache.reset();
    // What was computed ahead belongs to the caches just replaced and does not fit the new ones.
    impl.prefetchedMel.reset();
    impl.prefetchedEncoded.reset();
    impl.prefetchedEncoderProj.reset();
    impl.prefetchedCacheChannel.reset();
    impl.prefetchedCacheTime.reset();
    impl.prefetchedCacheLen.reset();
    impl.hState = EncoderCacheManager::createZeroArray({config.decoderLayers, 1, config.decoderHidden}, ArrayDataType::float32);
    impl.cState = EncoderCacheManager::createZeroArray({config.decoderLayers, 1, config.decoderHidden}, ArrayDataType::float32);
    impl.lastToken = static_cast<std::int32_t>(config.blankIdx);
}

// Starts frame counting and span tracking at zero. Not for use during a second pass: it would move
// the frame cursor and clear inBlankRescue.
void StreamingNemotronMultilingualAsrManagerInternals::resetRescueState(MultilingualImpl& impl) {
    impl.rescueFrameCursor = 0;
    impl.rescueSpanOpen = false;
    impl.rescueSpanStartFrame = impl.rescueSpanLastSpeechFrame = impl.rescueSpanSpeechWindows = 0;
    impl.rescueSpanPreRollFrames = impl.rescueSilentWindowRun = 0;
    impl.rescueSpanAudio.clear();
    impl.rescueSpanOverflowed = false;
    impl.rescuePreRollTail.clear();
    impl.inBlankRescue = false;
    std::lock_guard state(impl.state);
    impl.detectedBlankSpanCount = 0;
    impl.blankRescueCount = 0;
}

}  // namespace DuzudAdeve
