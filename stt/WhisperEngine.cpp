/*
 * Runs a local Whisper model over audio samples and returns segments, words and the language. The
 * model is loaded on first use or by load(), and stays in `ctx_` until the destructor. One mutex
 * covers loading, language detection and transcription, because the library keeps its working data
 * and results in that context. transcribe() builds the parameters, runs the library and then reads
 * the results out through collectSegments() and collectWords() before the lock is released.
 */
#include "stt/WhisperEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

#include <ggml-backend.h>

#include "LorvanCore/Services/Log.h"
#include "platform/foundation/PlatformWording.h"
#include "platform/foundation/Processors.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"
#include "stt/WhisperParams.h"

namespace LorvanSTT {

using namespace LorvanCore;

namespace fs = std::filesystem;

// For "/m/base.bin" the message names the model "base" and the folder "/m".
WhisperError WhisperError::modelNotFound(const fs::path& url) {
    return {Kind::modelNotFound,
            url.stem().string() + " is not downloaded yet. Download it under Settings \u2192 Models. Models folder: " +
                url.parent_path().string(),
            url, 0};
}
WhisperError WhisperError::modelLoadFailed(const fs::path& url) {
    return {Kind::modelLoadFailed, "Failed to load Whisper model at " + url.string() + ".", url, 0};
}
WhisperError WhisperError::inferenceFailed(int32_t code) {
    return {Kind::inferenceFailed, "Whisper inference failed with code " + std::to_string(code) + ".", {}, code};
}
WhisperError WhisperError::noComputeBackend() {
    return {Kind::noComputeBackend,
            std::string(platform::PlatformWording::text(
                "No ggml compute backend could be loaded. Reinstall with: brew reinstall ggml whisper.cpp")),
            {},
            0};
}

namespace {

constexpr std::size_t kSamplesPerFrame = 160;  // 10 ms at 16 kHz

// The library's own progress chatter stays out of command-line output and the journal.
void quietLibraryLog() {
    whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
}

// Sees only devices already registered, so registerComputeBackends() has to run first.
bool gpuDeviceExists() {
    for (size_t i = 0; i < ggml_backend_dev_count(); ++i)
        if (ggml_backend_dev_type(ggml_backend_dev_get(i)) == GGML_BACKEND_DEVICE_TYPE_GPU) return true;
    return false;
}

}  // namespace

// The static local runs the search once per process, even when several threads arrive together,
// and keeps its answer: after a failure, later calls return false without searching again.
bool WhisperEngine::registerComputeBackends() {
    static const bool loaded = [] {
        quietLibraryLog();
        // Backends shipped beside the installed executable come first, then the user's override;
        // the library's own search follows (the CPU backend is linked in).
        std::vector<std::string> candidates;
        // An unset variable or a path that does not exist is passed over, and the library's own
        // search still runs.
        if (const char* path = std::getenv("GGML_BACKEND_PATH")) candidates.emplace_back(path);
        for (const auto& candidate : candidates) {
            std::error_code ec;
            if (fs::exists(candidate, ec)) ggml_backend_load_all_from_path(candidate.c_str());
        }
        ggml_backend_load_all();
        const auto count = static_cast<long>(ggml_backend_dev_count());
        Log::stt().info("Registered " + std::to_string(count) + " ggml compute device(s)");
        return count > 0;
    }();
    return loaded;
}

// Leaves two processors to the rest of the system but gives at least one thread: 8 gives 6, while
// 2 and 1 both give 1. The cast comes before the subtraction because an unsigned 1 - 2 would wrap
// to a huge number.
int32_t WhisperEngine::defaultThreadCount(unsigned activeProcessors) {
    return std::max<int32_t>(1, static_cast<int32_t>(activeProcessors) - 2);
}

// A count given to the constructor wins, and the cap is not applied to it.
int32_t WhisperEngine::threadCount() const {
    if (threadCount_) return *threadCount_;
    return platform::workerThreadCount(threadCap_);
}

// Only the exact value "1" turns the GPU off. The null test comes first because a string_view must
// not be built from a null pointer.
bool WhisperEngine::wantsGpu(bool deviceExists, const char* useCpuVariable) {
    return deviceExists && !(useCpuVariable && std::string_view(useCpuVariable) == "1");
}

WhisperEngine::WhisperEngine(fs::path modelURL, std::optional<int64_t> threadCount, int32_t threadCap)
    : modelURL_(std::move(modelURL)),
      threadCount_(threadCount ? std::optional(static_cast<int32_t>(*threadCount)) : std::nullopt),
      threadCap_(threadCap) {}

// Takes no lock, so no other call may still be running on this engine.
WhisperEngine::~WhisperEngine() {
    if (ctx_) whisper_free(ctx_);
}

// Waits for the mutex, so it blocks while a transcription is running.
bool WhisperEngine::isLoaded() const {
    std::lock_guard lock(mutex_);
    return ctx_ != nullptr;
}

bool WhisperEngine::isMultilingual() const {
    std::lock_guard lock(mutex_);
    return ctx_ && whisper_is_multilingual(ctx_) != 0;
}

void WhisperEngine::load() {
    std::lock_guard lock(mutex_);
    loadLocked();
}

// The caller holds the mutex. The file is checked first, so that a missing model gets its own
// message, and the backends are registered before the context is created. After a failure `ctx_`
// is still null, so the next call tries again.
void WhisperEngine::loadLocked() {
    if (ctx_) return;
    std::error_code ec;
    if (!fs::is_regular_file(modelURL_, ec)) throw WhisperError::modelNotFound(modelURL_);
    if (!registerComputeBackends()) throw WhisperError::noComputeBackend();
    auto params = whisper_context_default_params();
    params.use_gpu = wantsGpu(gpuDeviceExists(), std::getenv("LORVAN_USE_CPU"));
    params.flash_attn = true;
    ctx_ = whisper_init_from_file_with_params(modelURL_.c_str(), params);
    if (!ctx_) throw WhisperError::modelLoadFailed(modelURL_);
    Log::stt().info("Loaded Whisper model " + modelURL_.filename().string());
}

// Returns the most likely language code with its probability, without transcribing. Nothing is
// returned for an English-only model, empty audio or a failed library call, while a model that
// cannot be loaded throws.
std::optional<std::pair<std::string, float>> WhisperEngine::detectLanguage(const std::vector<float>& samples) {
    std::lock_guard lock(mutex_);
    if (!ctx_) loadLocked();
    if (!ctx_ || whisper_is_multilingual(ctx_) == 0 || samples.empty()) return std::nullopt;
    // The library takes the sample count as an int, which a longer recording would overflow.
    if (samples.size() >= static_cast<size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    const int32_t threads = threadCount();
    // The detection below reads the spectrogram that this call stores in the context, so the order
    // matters.
    if (whisper_pcm_to_mel(ctx_, samples.data(), static_cast<int>(samples.size()), threads) != 0)
        return std::nullopt;
    // The library gives the highest id, not the count: a highest id of 99 needs 100 entries.
    std::vector<float> probabilities(static_cast<size_t>(whisper_lang_max_id()) + 1, 0.0f);
    const int id = whisper_lang_auto_detect(ctx_, 0, threads, probabilities.data());
    if (id < 0 || static_cast<size_t>(id) >= probabilities.size()) return std::nullopt;
    const char* code = whisper_lang_str(id);
    if (!code) return std::nullopt;
    return std::make_pair(std::string(code), probabilities[static_cast<size_t>(id)]);
}

// The result points into `prompt` without copying it, so the prompt must live until whisper_full()
// has returned.
whisper_full_params whisperFullParams(int32_t threadCount, const std::optional<std::string>& prompt,
                                      TranscriptionLanguage language, bool wordTimestamps) {
    auto p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    p.n_threads = threadCount;
    p.translate = false;
    // Keeps text from an earlier run on the same context from steering this one.
    p.no_context = true;
    p.print_special = false;
    p.print_progress = false;
    p.print_realtime = false;
    p.print_timestamps = false;
    p.token_timestamps = wordTimestamps;
    p.suppress_blank = true;
    p.suppress_nst = true;
    p.temperature = 0.0f;
    p.initial_prompt = (prompt && !prompt->empty()) ? prompt->c_str() : nullptr;
    switch (language) {
        case TranscriptionLanguage::automatic:
            p.language = "auto";
            break;
        case TranscriptionLanguage::english:
            p.language = "en";
            break;
        case TranscriptionLanguage::german:
            p.language = "de";
            break;
    }
    // Must stay false even for "auto": when true, the library stops after detecting the language
    // and transcribes nothing.
    p.detect_language = false;
    return p;
}

// Holds the mutex for the whole run, so calls on one engine take turns. The stop token is checked
// right after the lock is won, since the caller may have given up while waiting.
TranscriptionResult WhisperEngine::transcribe(const std::vector<float>& samples, AudioTrack track, double timeOffset,
                                              const std::optional<std::string>& prompt, TranscriptionLanguage language,
                                              bool wordTimestamps, std::stop_token stop) {
    std::lock_guard lock(mutex_);
    if (stop.stop_requested()) throw platform::CancellationError();
    if (!ctx_) loadLocked();
    if (!ctx_) throw WhisperError::modelLoadFailed(modelURL_);
    // Under one 10 ms frame of the spectrogram the library fails (a few dozen samples) instead of
    // finding nothing: no speech fits in so little, so it is an empty result like silence.
    if (samples.size() < kSamplesPerFrame) return {};
    if (samples.size() >= static_cast<size_t>(std::numeric_limits<int>::max())) throw WhisperError::inferenceFailed(-1);

    // An English-only model cannot follow another choice, and this includes `automatic`. The
    // request is logged and carried out in English instead of failing.
    if (language != TranscriptionLanguage::english && whisper_is_multilingual(ctx_) == 0) {
        Log::stt().error("Model " + modelURL_.filename().string() + " is English-only; " +
                         TranscriptionLanguages::rawValue(language) + " was requested");
        language = TranscriptionLanguage::english;
    }
    auto params = whisperFullParams(threadCount(), prompt, language, wordTimestamps);
    // A caller that gave up (a deadline passed) stops the computation between graph steps, so the
    // engine is free for the next dictation instead of finishing work nobody waits for.
    params.abort_callback = [](void* data) { return static_cast<const std::stop_token*>(data)->stop_requested(); };
    // Points to this function's own copy of the token, which lives until whisper_full() returns.
    params.abort_callback_user_data = &stop;
    const int rc = whisper_full(ctx_, params, samples.data(), static_cast<int>(samples.size()));
    // Tested before `rc`, because an aborted run also returns an error code and would be reported
    // as a failed inference. A run that finished just as the stop came is dropped too.
    if (stop.stop_requested()) throw platform::CancellationError();
    if (rc != 0) throw WhisperError::inferenceFailed(rc);

    TranscriptionResult result;
    result.segments = collectSegments(track, timeOffset);
    // Token times are computed only when `token_timestamps` was set, so words are collected only
    // then.
    if (wordTimestamps) result.words = collectWords(timeOffset);
    const int langId = whisper_full_lang_id(ctx_);
    if (langId >= 0)
        if (const char* code = whisper_lang_str(langId)) result.detectedLanguage = code;
    return result;
}

// Reads the results of the last whisper_full(), so the mutex must still be held. The library
// counts in hundredths of a second: a start of 250 with an offset of 10 gives 12.5 seconds.
// Segments that are blank after trimming are left out.
std::vector<TranscriptSegment> WhisperEngine::collectSegments(AudioTrack track, double timeOffset) const {
    std::vector<TranscriptSegment> segments;
    const int n = whisper_full_n_segments(ctx_);
    for (int i = 0; i < n; ++i) {
        const char* raw = whisper_full_get_segment_text(ctx_, i);
        if (!raw) continue;
        auto text = platform::text::trimmed(raw);
        if (text.empty()) continue;
        segments.push_back({timeOffset + static_cast<double>(whisper_full_get_segment_t0(ctx_, i)) / 100.0,
                            timeOffset + static_cast<double>(whisper_full_get_segment_t1(ctx_, i)) / 100.0,
                            std::move(text), track, whisper_full_get_segment_no_speech_prob(ctx_, i)});
    }
    return segments;
}

// Puts the tokens of all segments into one list, so a word that runs over a segment border is
// joined again.
std::vector<TimedWord> WhisperEngine::collectWords(double timeOffset) const {
    std::vector<WhisperToken> tokens;
    // Ids from the end-of-text token upwards are control and timestamp tokens, not speech.
    const whisper_token eot = whisper_token_eot(ctx_);
    const int n = whisper_full_n_segments(ctx_);
    for (int s = 0; s < n; ++s) {
        const int count = whisper_full_n_tokens(ctx_, s);
        for (int t = 0; t < count; ++t) {
            const auto data = whisper_full_get_token_data(ctx_, s, t);
            const char* text = whisper_full_get_token_text(ctx_, s, t);
            if (!text) continue;
            tokens.push_back({text, data.t0, data.t1, data.id >= eot});
        }
    }
    return assembleWords(tokens, timeOffset);
}

// A leading space starts a new word, and a token without one continues the last. With offset 1, "
// Hel" (0 to 20), "lo" (20 to 40) and " you" (50 to 70) give "Hello" from 1.0 to 1.4 and "you"
// from 1.5 to 1.7.
std::vector<TimedWord> WhisperEngine::assembleWords(const std::vector<WhisperToken>& tokens, double timeOffset) {
    std::vector<TimedWord> words;
    for (const auto& token : tokens) {
        // Markers written as text, such as "[_BEG_]", are skipped as well as those flagged by
        // their id.
        if (token.isSpecial || token.text.empty() || token.text.starts_with("[_")) continue;
        const double end = timeOffset + static_cast<double>(token.endCentiseconds) / 100.0;
        // The very first token may come without a space. It still opens a word, because there is
        // no last word to extend.
        if (token.text.front() == ' ' || words.empty()) {
            std::string text(platform::text::trimming(token.text, " \t"));
            if (!text.empty())
                words.push_back(
                    {std::move(text), timeOffset + static_cast<double>(token.startCentiseconds) / 100.0, end});
        } else {
            words.back().text += token.text;
            words.back().end = end;
        }
    }
    std::erase_if(words, [](const TimedWord& w) { return platform::text::trimming(w.text, " \t").empty(); });
    return words;
}

}  // namespace LorvanSTT
