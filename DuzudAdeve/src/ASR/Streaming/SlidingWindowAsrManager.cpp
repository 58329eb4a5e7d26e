/*
 * Turns a stream of PCM blocks into a growing transcript by decoding overlapping windows of
 * samples. Callers queue blocks, and one background task resamples them into a shared buffer,
 * decodes a window whenever enough audio has arrived, and decodes the remainder once the input
 * ends. A decode copies the state it needs under the lock, works unlocked, then locks again to
 * merge tokens, text and decoder state. Text is first volatile and is promoted to confirmed by a
 * later window. Models must be loaded before streaming starts, a manager streams once, and
 * finishing closes the input, waits for the task and returns the text or throws its error.
 */
#include "DuzudAdeve/ASR/Streaming/SlidingWindowAsrManager.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Parakeet/TokenTimings.h"
#include "DuzudAdeve/Shared/NumberText.h"
#include "DuzudAdeve/src/ASR/Streaming/SlidingWindowAsrManagerImpl.h"
#include "DuzudAdeve/src/ASR/Streaming/SlidingWindowAsrManagerInternals.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

// Rate of all buffered samples; it has to agree with the rate the AudioIntake in Impl is built
// with, since window positions and durations are computed from it.
constexpr std::int64_t sampleRate = 16000;
constexpr std::int64_t backlogWarning = 60'000'000;  // µs of audio waiting before the warning

// Fractions of a sample are cut off, not rounded: 0.5 s gives 8000.
std::int64_t samples(double seconds) { return static_cast<std::int64_t>(seconds * sampleRate); }

// The format must take exactly one double. Output longer than 63 characters is cut short by
// snprintf.
std::string fixed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The space goes in only when both parts have text, so an empty window or transcript leaves no
// stray space at either end.
std::string joined(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + " " + b;
}

// An exception_ptr reveals its type only by being rethrown and caught. The pointer must not be
// null, because rethrowing a null one is undefined.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Gives the message for logging; something thrown that does not derive from std::exception still
// yields a text. The pointer must not be null.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Adapts AsrManager to the interface the sliding window works against, so another recogniser can
// be supplied through the factory. The calls are forwarded unchanged, and the decoder state goes
// through by reference, so the caller sees what the decode did to it.
class ParakeetWindowRecognizer final : public SlidingWindowRecognizer {
public:
    explicit ParakeetWindowRecognizer(const ASRConfig& config) : manager_(config) {}
    void loadModels(AsrModels models) override { manager_.loadModels(std::move(models)); }
    int decoderLayerCount() const override { return manager_.decoderLayerCount(); }
    TokenVocabulary vocabulary() const override { return manager_.vocabulary(); }
    AsrManager::ChunkTranscription transcribeChunk(std::span<const float> samples, TdtDecoderState& state,
                                                   const std::vector<int>& previousTokens,
                                                   const std::optional<std::vector<int>>& previousTimestamps,
                                                   int globalFrameOffset, bool isLastChunk,
                                                   std::optional<Language> language, std::stop_token stop) override {
        return manager_.transcribeChunk(samples, state, previousTokens, previousTimestamps, globalFrameOffset,
                                        isLastChunk, language, stop);
    }
    void cleanup() override { manager_.cleanup(); }

private:
    AsrManager manager_;
};

}  // namespace

// A call of the returned factory builds a separate recogniser, so managers that share the factory
// do not share an AsrManager.
SlidingWindowRecognizerFactory parakeetWindowRecognizer() {
    return [](const ASRConfig& config) { return std::make_unique<ParakeetWindowRecognizer>(config); };
}

// ---- Internals ----

std::vector<int> SlidingWindowAsrManagerInternals::applyGlobalFrameOffset(std::vector<int> frames,
                                                                          std::int64_t windowStartSample) {
    // Whole frames before the window. processWindow hands the recogniser the same quotient as its
    // global offset, so the two have to be computed alike. A window that starts within the first
    // frame gives 0 and leaves the frames as they are.
    const auto offset = static_cast<int>(windowStartSample / samplesPerFrame);
    if (offset != 0)
        for (int& frame : frames) frame += offset;
    return frames;
}

std::string SlidingWindowAsrManagerInternals::appendingVolatile(const std::string& text, const std::string& addition) {
    return joined(text, addition);
}

// Finds how the window's last raw word is spelt in the text shown to the user, so that the next
// window can remove it if the recogniser withdraws its tokens. With raw text "call jon smith." and
// an applied replacement of "smith" by "Smyth", the result is "Smyth". Raw text without a word
// gives nullopt.
std::optional<std::string> SlidingWindowAsrManagerInternals::renderedLastWord(
    const std::string& rawText, const std::string& renderedText,
    const std::vector<VocabularyRescorer::RescoringResult>& replacements) {
    // Takes the last word, with only the space character as separator. For "call jon" plus two
    // trailing spaces, end is 7 and the space before the word is at 4, so three characters from
    // index 5 are returned: "jon".
    const auto lastWord = [](const std::string& text) -> std::optional<std::string> {
        const auto end = text.find_last_not_of(' ');
        if (end == std::string::npos) return std::nullopt;
        const auto start = text.find_last_of(' ', end);
        return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
    };
    const auto rawLast = lastWord(rawText);
    if (!rawLast) return std::nullopt;
    // Lower case, without punctuation or white space at either end.
    const auto normalised = [](const std::string& word) {
        const std::string lower = platform::text::lowercased(word);
        const auto characters = platform::text::graphemes(lower);
        // Only single-byte characters are trimmed, so punctuation outside ASCII stays on the word.
        // The cast is needed because ispunct and isspace are undefined for negative char values.
        const auto trimmable = [](const std::string& c) {
            return c.size() == 1 && (std::ispunct(static_cast<unsigned char>(c[0])) ||
                                     std::isspace(static_cast<unsigned char>(c[0])));
        };
        std::size_t from = 0;
        std::size_t to = characters.size();
        while (from < to && trimmable(characters[from])) ++from;
        while (to > from && trimmable(characters[to - 1])) --to;
        std::string out;
        for (std::size_t i = from; i < to; ++i) out += characters[i];
        return out;
    };
    const std::string wanted = normalised(*rawLast);
    // Searched from the back, so if the same word was replaced twice, the later entry decides.
    // Both sides are normalised, which lets "Smith" match "smith.".
    for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
        if (!it->shouldReplace || normalised(it->originalWord) != wanted) continue;
        if (it->replacementWord && !it->replacementWord->empty()) return *it->replacementWord;
        // A matching entry without replacement text ends the search, and the last word of the
        // rendered text is used instead.
        break;
    }
    return lastWord(renderedText);
}

std::string SlidingWindowAsrManagerInternals::tokensToText(const TokenVocabulary& vocabulary,
                                                           const std::vector<int>& tokenIds) {
    return DuzudAdeve::tokensToText(vocabulary, tokenIds);
}

void SlidingWindowAsrManagerInternals::processWindow(SlidingWindowAsrManager& manager, std::span<const float> window,
                                                     std::int64_t windowStartSample, bool isLastChunk) {
    // Decodes on the caller's thread. The empty stop token can never report a stop, so the window
    // runs until it succeeds or fails.
    manager.impl_->processWindow(std::vector<float>(window.begin(), window.end()), windowStartSample, isLastChunk, {});
}

// Appends silence straight to the buffer without decoding. The added samples still count as
// received audio when processWindow checks the minimum context.
void SlidingWindowAsrManagerInternals::receive(SlidingWindowAsrManager& manager, std::size_t count) {
    std::lock_guard guard(manager.impl_->lock);
    manager.impl_->sampleBuffer.resize(manager.impl_->sampleBuffer.size() + count, 0.0f);
}

std::size_t SlidingWindowAsrManagerInternals::sampleBufferSize(const SlidingWindowAsrManager& manager) {
    std::lock_guard guard(manager.impl_->lock);
    return manager.impl_->sampleBuffer.size();
}

int SlidingWindowAsrManagerInternals::failedWindowCount(const SlidingWindowAsrManager& manager) {
    std::lock_guard guard(manager.impl_->lock);
    return manager.impl_->failedWindowCount;
}

// Pairs the accumulated tokens with their frames on the stream's timeline; -1 marks a token that
// has no timestamp.
std::vector<std::pair<int, int>> SlidingWindowAsrManagerInternals::keptTokens(const SlidingWindowAsrManager& manager) {
    std::lock_guard guard(manager.impl_->lock);
    std::vector<std::pair<int, int>> kept;
    const auto& m = *manager.impl_;
    for (std::size_t i = 0; i < m.accumulatedTokens.size(); ++i)
        kept.emplace_back(m.accumulatedTokens[i], i < m.accumulatedTokenTimestamps.size() ? m.accumulatedTokenTimestamps[i] : -1);
    return kept;
}

// Reads an atomic, so the lock is not needed even while audio is being queued.
double SlidingWindowAsrManagerInternals::largestBacklogSeconds(const SlidingWindowAsrManager& manager) {
    return static_cast<double>(manager.impl_->largestBacklogMicroseconds.load()) / 1e6;
}

// ---- The manager ----

SlidingWindowAsrManager::Impl::Impl(SlidingWindowAsrConfig configuration, SlidingWindowRecognizerFactory factory)
    : config(std::move(configuration)),
      makeRecognizer(std::move(factory)),
      chunk(samples(config.chunkSeconds)),
      left(samples(config.leftContextSeconds)),
      right(samples(config.rightContextSeconds)) {}

SlidingWindowAsrManager::SlidingWindowAsrManager(SlidingWindowAsrConfig config, SlidingWindowRecognizerFactory recognizers)
    : impl_(std::make_shared<Impl>(std::move(config), std::move(recognizers))) {
    const auto& c = impl_->config;
    impl_->logger.info("Initialized SlidingWindowAsrManager with config: chunk=" + shortestText(c.chunkSeconds) +
                       "s left=" + shortestText(c.leftContextSeconds) + "s right=" +
                       shortestText(c.rightContextSeconds) + "s");
}

// Closing the input ends the queue, and the stop request keeps the task from decoding what is left
// in full. The join has to come before Impl can go, since the task holds a plain pointer to it. A
// manager that never started, or was already finished, has nothing to join.
SlidingWindowAsrManager::~SlidingWindowAsrManager() {
    impl_->input->finish();
    if (impl_->task.joinable()) {
        impl_->task.request_stop();
        impl_->task.join();
    }
}

std::string SlidingWindowAsrManager::volatileTranscript() const {
    std::lock_guard guard(impl_->lock);
    return impl_->volatileTranscript;
}

std::string SlidingWindowAsrManager::confirmedTranscript() const {
    std::lock_guard guard(impl_->lock);
    return impl_->confirmedTranscript;
}

AudioSource SlidingWindowAsrManager::source() const {
    std::lock_guard guard(impl_->lock);
    return impl_->audioSource;
}

// Version and precision must be the same in both calls, so that the load looks for the files that
// the download has just put in the folder.
void SlidingWindowAsrManager::loadModels(const std::optional<std::filesystem::path>& to,
                                         const DownloadProgressHandler& progressHandler) {
    impl_->logger.info("Loading ASR models...");
    const auto folder = AsrModels::download(to, false, AsrModelVersion::v3, ParakeetEncoderPrecision::int8, progressHandler);
    loadModels(AsrModels::load(folder, std::nullopt, AsrModelVersion::v3, ParakeetEncoderPrecision::int8, std::nullopt,
                               progressHandler));
}

// Swaps in a new recogniser in three steps: publish it, load it without the lock, then publish its
// vocabulary. Loading can take long, and readers of the transcript are not held up by it.
void SlidingWindowAsrManager::loadModels(AsrModels models) {
    impl_->logger.info("Loading SlidingWindowAsrManager with provided models");
    std::shared_ptr<SlidingWindowRecognizer> recognizer = impl_->makeRecognizer(impl_->config.asrConfig());
    {
        std::lock_guard guard(impl_->lock);
        impl_->recognizer = recognizer;
        // An empty vocabulary, not a null one: processWindow dereferences the pointer whenever a
        // recogniser is set. It also keeps the new model's tokens from being spelt with the old
        // model's vocabulary.
        impl_->vocabulary = std::make_shared<const TokenVocabulary>();
    }
    recognizer->loadModels(std::move(models));
    auto vocabulary = std::make_shared<const TokenVocabulary>(recognizer->vocabulary());
    {
        std::lock_guard guard(impl_->lock);
        // Another loadModels or a cleanup may have replaced the recogniser during the unlocked
        // load; its vocabulary is then dropped instead of being paired with the wrong model.
        if (impl_->recognizer == recognizer) impl_->vocabulary = std::move(vocabulary);
    }
    impl_->logger.info("SlidingWindowAsrManager loaded successfully");
}

// The state's size depends on the recogniser's layer count. The callers here check for a
// recogniser first, so the fallback of 2 layers does not come into play for them.
TdtDecoderState SlidingWindowAsrManager::Impl::freshDecoderState() const {
    return TdtDecoderState::make(recognizer ? recognizer->decoderLayerCount() : 2);
}

// Throws on an invalid configuration, without a recogniser, or on a second start. The stream's
// state is set up under the lock before the task exists, so the first window finds a decoder
// state.
void SlidingWindowAsrManager::startStreaming(AudioSource source) {
    impl_->config.validate();
    {
        std::lock_guard guard(impl_->lock);
        if (!impl_->recognizer) throw ASRError::notInitialized();
        // The flag stays set even after reset(), finish() or cancel(), so a manager cannot be
        // started again.
        if (impl_->started)
            throw SlidingWindowAsrError::invalidConfiguration("the stream was already started; a new stream takes a new manager");
        impl_->logger.info(std::string("Starting sliding-window ASR engine for source: ") + audioSourceName(source) + "...");
        impl_->audioSource = source;
        impl_->decoderState = impl_->freshDecoderState();
        impl_->accumulatedTokens.clear();
        impl_->accumulatedTokenTimestamps.clear();
        impl_->lastWindowRenderedLastWord.reset();
        impl_->failedWindowCount = 0;
        impl_->lastWindowError.reset();
        impl_->started = true;
    }
    // Captures the plain pointer on purpose: Impl owns the task, so a shared_ptr held by the task
    // would keep Impl alive through itself. The destructor's join makes the pointer outlast the
    // loop.
    impl_->task = std::jthread([impl = impl_.get()](std::stop_token stop) { impl->run(stop); });
    impl_->logger.info("Sliding-window ASR engine started successfully");
}

// Queues a block and returns without waiting for recognition. The backlog is raised before the
// block is queued; otherwise the task could subtract the block's time before it had been added.
void SlidingWindowAsrManager::streamAudio(platform::PcmBlock buffer) {
    // A block with no sample rate has no known length and is left out of the backlog; run() treats
    // it the same way, so additions and subtractions still balance.
    if (buffer.format.sampleRate > 0) {
        // Length in microseconds: 4800 frames at 48000 Hz give 100000. run() must use the same
        // formula, or rounding would leave a remainder in the counter.
        const auto added = static_cast<std::int64_t>(static_cast<double>(buffer.frames) * 1e6 / buffer.format.sampleRate);
        // fetch_add returns the value before the addition, hence the second addition.
        const auto now = impl_->backlogMicroseconds.fetch_add(added) + added;
        auto largest = impl_->largestBacklogMicroseconds.load();
        // Raises the maximum without a lock. A failed exchange reloads `largest`, so the loop ends
        // once this value is stored or another thread has stored one at least as large.
        while (now > largest && !impl_->largestBacklogMicroseconds.compare_exchange_weak(largest, now)) {
        }
    }
    impl_->input->yield(std::move(buffer));
}

// Only the newest stream receives updates. Windows decoded before the first call are not replayed,
// because processWindow yields only when a stream is set.
std::shared_ptr<SlidingWindowAsrManager::Updates> SlidingWindowAsrManager::transcriptionUpdates() {
    auto stream = std::make_shared<Updates>();
    std::shared_ptr<Updates> earlier;
    {
        std::lock_guard guard(impl_->lock);
        earlier = std::exchange(impl_->updates, stream);
    }
    // Its consumer would otherwise wait for updates that now go to the new stream.
    if (earlier) earlier->finish();
    return stream;
}

// Body of the background task: takes blocks until the input ends or a stop is requested, then
// decodes what remains. A bad block is logged and skipped, while other errors end the task and are
// kept for finish().
void SlidingWindowAsrManager::Impl::run(std::stop_token stop) {
    logger.info("Recognition task started, waiting for audio...");
    try {
        while (true) {
            std::optional<platform::PcmBlock> block;
            try {
                block = input->next(stop);
            } catch (const platform::CancellationError&) {
                break;  // stopped while waiting: as if the input had ended
            }
            if (!block) break;
            const auto duration = block->format.sampleRate > 0
                                      ? static_cast<std::int64_t>(static_cast<double>(block->frames) * 1e6 /
                                                                  block->format.sampleRate)
                                      : 0;
            // The block in hand still counts as waiting; its time is subtracted only after the
            // windows it completes have been decoded.
            const auto waiting = backlogMicroseconds.load();
            if (!backlogWarned && waiting > backlogWarning) {
                backlogWarned = true;
                logger.warning("Audio input backlog passed 60 s (" + fixed("%.1f", waiting / 1e6) +
                               " s waiting): recognition is slower than the audio arrives");
            }
            std::vector<float> converted;
            try {
                // Held for the conversion alone and released, also on an exception, before `lock`
                // is taken further down. That keeps the order in which the two locks may be taken.
                std::lock_guard intakeGuard(intakeLock);
                intake.push(*block, converted);
            } catch (...) {
                // Has to happen here too, since `continue` skips the subtraction after decoding
                // and the lost block would count as waiting for good.
                backlogMicroseconds -= duration;
                const auto error = std::current_exception();
                // A cancelled conversion ends the task at once, with no flush and no error left
                // for finish().
                if (isCancellation(error) || stop.stop_requested()) return;
                const auto wrapped = SlidingWindowAsrError::audioBufferProcessingFailed(error);
                logger.error(std::string("Audio buffer processing error: ") + wrapped.what());
                std::lock_guard guard(lock);
                attemptErrorRecovery(std::make_exception_ptr(wrapped));
                continue;
            }
            appendSamplesAndProcess(std::move(converted), stop);
            // The subtraction on the atomic yields the new value, so this tests the backlog after
            // the block is done. Clearing the flag allows the next crossing to be logged.
            if ((backlogMicroseconds -= duration) <= 0 && backlogWarned) {
                backlogWarned = false;
                logger.warning("Audio input backlog drained");
            }
        }
        // What the resampler holds back is the stream's last audio.
        std::vector<float> tail;
        {
            std::lock_guard intakeGuard(intakeLock);
            intake.finish(tail);
        }
        if (!tail.empty()) appendSamplesAndProcess(std::move(tail), stop);
        flushRemaining(stop);
        logger.info("Recognition task completed");
    } catch (...) {
        // An exception that left the thread function would terminate the program. It is stored
        // instead, and finish() rethrows it on the caller's thread.
        std::lock_guard guard(lock);
        taskError = std::current_exception();
    }
}

// Drops samples that no later window can reach. The next window starts `left` before its centre,
// but one more chunk is kept because the last window of flushRemaining may reach back that far.
// With a chunk of 10 s, left context of 2 s and the next centre at 30 s, audio from 18 s on stays.
void SlidingWindowAsrManager::Impl::trim() {
    const std::int64_t t = std::max<std::int64_t>(0, nextWindowCenterStart - left - chunk);
    const std::int64_t drop = t - bufferStartIndex;
    if (drop > 0 && drop <= static_cast<std::int64_t>(sampleBuffer.size())) {
        sampleBuffer.erase(sampleBuffer.begin(), sampleBuffer.begin() + drop);
        // Start index and buffer size change by opposite amounts, so their sum still marks the end
        // of the received stream.
        bufferStartIndex += drop;
    }
}

// Decodes a window once its centre chunk and right context are in. With a chunk of 10 s and 2 s of
// context on both sides, the first window covers 0 to 12 s; the next has its centre at 10 s, needs
// 22 s of audio and covers 8 to 22 s. Call it without holding the lock.
void SlidingWindowAsrManager::Impl::appendSamplesAndProcess(std::vector<float> samples, std::stop_token stop) {
    std::unique_lock guard(lock);
    sampleBuffer.insert(sampleBuffer.end(), samples.begin(), samples.end());
    // A loop, since one long block can complete several windows.
    while (bufferStartIndex + static_cast<std::int64_t>(sampleBuffer.size()) >= nextWindowCenterStart + chunk + right) {
        const std::int64_t w = std::max<std::int64_t>(0, nextWindowCenterStart - left);
        const std::int64_t e = nextWindowCenterStart + chunk + right;
        // Window bounds are positions in the whole stream; subtracting bufferStartIndex turns them
        // into indexes into the trimmed buffer.
        const std::int64_t from = std::max<std::int64_t>(0, w - bufferStartIndex);
        const std::int64_t to = e - bufferStartIndex;
        if (to <= from) break;
        std::vector<float> window(sampleBuffer.begin() + from, sampleBuffer.begin() + to);
        // processWindow takes the same non-recursive mutex, so calling it with the lock held would
        // deadlock. The window is a copy because reset() may clear the buffer meanwhile.
        guard.unlock();
        processWindow(std::move(window), w, false, stop);
        guard.lock();
        // Advances even when the window failed, so failed audio is skipped and not tried again.
        nextWindowCenterStart += chunk;
        trim();
    }
}

// Decodes the audio left at the end, without waiting for right context. With a chunk of 10 s, 2 s
// of context on both sides and a stream of 23 s, the regular windows leave the centre at 20 s. The
// remainder is 3 s, so this is the last window, and it covers 11 to 23 s. A requested stop ends
// the loop before the next window.
void SlidingWindowAsrManager::Impl::flushRemaining(std::stop_token stop) {
    std::unique_lock guard(lock);
    while (!stop.stop_requested() && nextWindowCenterStart < bufferStartIndex + static_cast<std::int64_t>(sampleBuffer.size())) {
        const std::int64_t end = bufferStartIndex + static_cast<std::int64_t>(sampleBuffer.size());
        const std::int64_t n = std::min(end - nextWindowCenterStart, chunk);
        const std::int64_t m = nextWindowCenterStart + n;
        const bool last = m >= end;
        std::int64_t w = std::max<std::int64_t>(0, nextWindowCenterStart - left);
        // Moves the last window's start back until it spans a full left context plus chunk, where
        // the stream is long enough. In the example, 18 s becomes 23 - 10 - 2 = 11 s, so a short
        // remainder is not decoded with hardly any context.
        if (last) w = std::min(w, std::max<std::int64_t>(0, m - chunk - left));
        const std::int64_t from = std::max<std::int64_t>(0, w - bufferStartIndex);
        const std::int64_t to = m - bufferStartIndex;
        if (to <= from) break;
        std::vector<float> window(sampleBuffer.begin() + from, sampleBuffer.begin() + to);
        guard.unlock();
        processWindow(std::move(window), w, last, stop);
        guard.lock();
        nextWindowCenterStart += n;
        trim();
    }
}

// Decodes one window in three phases: copy the inputs under the lock, decode unlocked, merge under
// the lock. A failed window adds no tokens or text. Must be called without the lock.
void SlidingWindowAsrManager::Impl::processWindow(std::vector<float> window, std::int64_t windowStartSample,
                                                  bool isLastChunk, std::stop_token stop) {
    using Internals = SlidingWindowAsrManagerInternals;
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock guard(lock);
    if (!decoderState) {
        logger.error("Decoder state not initialized");
        return;
    }
    // The copied pointer keeps the recogniser alive if loadModels or cleanup replaces it during
    // the decode.
    const auto windowRecognizer = recognizer;
    if (!windowRecognizer) return;
    // The decode changes the state it is given, so it works on a deep copy. The shared state is
    // replaced only after success, and a failed or cancelled decode leaves no half-updated state
    // behind.
    auto state = TdtDecoderState::deepCopy(*decoderState);
    const auto previousTokens = accumulatedTokens;
    const std::optional<std::vector<int>> previousTimestamps = accumulatedTokenTimestamps;
    const auto windowVocabulary = vocabulary;
    guard.unlock();

    AsrManager::ChunkTranscription decoded;
    try {
        decoded = windowRecognizer->transcribeChunk(window, state, previousTokens, previousTimestamps,
                                                    static_cast<int>(windowStartSample / Internals::samplesPerFrame),
                                                    isLastChunk, config.language, stop);
    } catch (...) {
        const auto error = std::current_exception();
        // A stop is not a model failure: it is neither counted nor kept as the last error, and the
        // decoder is not reset.
        if (isCancellation(error) || stop.stop_requested()) return;
        guard.lock();
        ++failedWindowCount;
        // Kept for finish(), which throws it if not a single window succeeded.
        lastWindowError = SlidingWindowAsrError::modelProcessingFailed(error);
        logger.error("Model processing error (window failure #" + std::to_string(failedWindowCount) +
                     "): " + lastWindowError->what());
        attemptErrorRecovery(std::make_exception_ptr(*lastWindowError));
        return;
    }

    // The window's results land in the state as it is now (a reset during the decode included).
    guard.lock();
    decoderState = std::move(state);
    // Number of tokens at the end of the accumulated list that this decode takes back. They are
    // removed before the new tokens are appended, and the text they produced has to go from the
    // transcript as well.
    const int d = decoded.droppedPreviousTokens;
    if (d > 0 && d < static_cast<int>(accumulatedTokens.size())) {
        const std::vector<int> tail(accumulatedTokens.end() - d, accumulatedTokens.end());
        accumulatedTokens.resize(accumulatedTokens.size() - static_cast<std::size_t>(d));
        // Clamped to the list's own length, so the unsigned subtraction cannot wrap around if
        // there are fewer timestamps than tokens.
        accumulatedTokenTimestamps.resize(
            accumulatedTokenTimestamps.size() - std::min<std::size_t>(static_cast<std::size_t>(d), accumulatedTokenTimestamps.size()));
        const std::string withdrawn = recognizer ? Internals::tokensToText(*windowVocabulary, tail) : std::string();
        if (!withdrawn.empty()) {
            std::vector<std::string> candidates;
            // The shown form is tried first, because rescoring may have changed the word: the
            // tokens spell "smith" while the transcript ends in "Smyth".
            if (lastWindowRenderedLastWord) candidates.push_back(*lastWindowRenderedLastWord);
            candidates.push_back(withdrawn);
            // Removes x only if it is the whole text or follows a space at the end, so withdrawing
            // "cat" does not cut into "concat".
            const auto removeFrom = [](std::string& text, const std::string& x) {
                if (text == x) {
                    text.clear();
                    return true;
                }
                const std::string suffix = " " + x;
                if (text.size() >= suffix.size() && text.ends_with(suffix)) {
                    text.resize(text.size() - suffix.size());
                    return true;
                }
                return false;
            };
            // The volatile text is the newer part, so it is tried before the confirmed text. The
            // first hit ends the search, and the words are removed once.
            for (const auto& x : candidates)
                if (removeFrom(volatileTranscript, x) || removeFrom(confirmedTranscript, x)) break;
        }
    }
    // The recogniser's timestamps count from the window's start; the accumulated ones and those in
    // the update count from the start of the stream.
    const auto frames = Internals::applyGlobalFrameOffset(decoded.timestamps, windowStartSample);
    const double processingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string rawText = Internals::tokensToText(*windowVocabulary, decoded.tokens);
    ASRResult result;
    result.text = rawText;
    result.tokenTimings = createTokenTimings(*windowVocabulary, decoded.tokens, frames, decoded.confidences, {});
    const bool blank = rawText.find_first_not_of(" \t\r\n") == std::string::npos;
    result.confidence = calculateConfidence(logger, static_cast<int>(decoded.tokens.size()), blank, decoded.confidences);
    // Covers the whole window with its context, not just the new audio: 14 s for a 10 s chunk with
    // 2 s on both sides.
    result.duration = static_cast<double>(window.size()) / sampleRate;
    result.processingTime = processingTime;

    // Tokens and timestamps must stay the same length, as they are matched by index; a token
    // without a frame gets -1.
    accumulatedTokens.insert(accumulatedTokens.end(), decoded.tokens.begin(), decoded.tokens.end());
    for (std::size_t i = 0; i < decoded.tokens.size(); ++i)
        accumulatedTokenTimestamps.push_back(i < frames.size() ? frames[i] : -1);
    ++processedChunks;
    logger.debug("Chunk " + std::to_string(processedChunks) + ": '" + rawText + "', time: " +
                 fixed("%.3f", processingTime) + "s)");

    // Seconds of audio received since the start or the last reset, including samples already
    // trimmed.
    const double received = static_cast<double>(bufferStartIndex + static_cast<std::int64_t>(sampleBuffer.size())) / sampleRate;
    const bool shouldConfirm =
        received >= config.minContextForConfirmation && static_cast<double>(result.confidence) >= config.confirmationThreshold;

    std::vector<VocabularyRescorer::RescoringResult> applied;
    // The local pointer keeps the session alive while unlocked, even if
    // configureVocabularyBoosting installs another one.
    if (const auto boosting = vocabularyBoosting) {
        // Timings on the window's own timeline, to match the window's samples; the model runs unlocked.
        const auto windowTimings =
            createTokenTimings(*windowVocabulary, decoded.tokens, decoded.timestamps, decoded.confidences, {});
        guard.unlock();
        const auto output = boosting->rescore(rawText, windowTimings, window);
        guard.lock();
        std::vector<std::string> appliedTerms;
        // Without output the raw text stands. Replacements that were proposed but not applied are
        // left out of `applied`, so they cannot be mistaken for words in the transcript.
        if (output) {
            result.text = output->text;
            for (const auto& replacement : output->replacements)
                if (replacement.shouldReplace) {
                    applied.push_back(replacement);
                    if (replacement.replacementWord) appliedTerms.push_back(*replacement.replacementWord);
                }
        }
        result.ctcDetectedTerms = output ? output->detectedTerms : std::vector<std::string>{};
        if (!appliedTerms.empty()) result.ctcAppliedTerms = std::move(appliedTerms);
    }
    updateTranscriptionState(result, shouldConfirm, received);
    // Remembered for the next window, which may withdraw this word. A window without words clears
    // it.
    lastWindowRenderedLastWord = Internals::renderedLastWord(rawText, result.text, applied);

    SlidingWindowTranscriptionUpdate update{result.text,
                                            shouldConfirm,
                                            result.confidence,
                                            std::chrono::system_clock::now(),
                                            decoded.tokens,
                                            result.tokenTimings.value_or(std::vector<TokenTiming>{}),
                                            result.ctcDetectedTerms,
                                            result.ctcAppliedTerms};
    // Yielded under the lock, so transcriptionUpdates() cannot swap the stream between the test
    // and the call.
    if (updates) updates->yield(std::move(update));
}

// A confirming window promotes the earlier volatile text, not its own. With volatile "a b" and new
// text "c", confirmation moves "a b" to confirmed and leaves "c" volatile; otherwise volatile
// becomes "a b c".
void SlidingWindowAsrManager::Impl::updateTranscriptionState(const ASRResult& result, bool shouldConfirm, double received) {
    if (shouldConfirm) {
        if (!volatileTranscript.empty()) confirmedTranscript = joined(confirmedTranscript, volatileTranscript);
        volatileTranscript = result.text;
        logger.debug("CONFIRMED (" + shortestText(result.confidence) + ", " + fixed("%.1f", received) +
                     "s context): promoted to confirmed; new volatile '" + result.text + "'");
        return;
    }
    volatileTranscript = SlidingWindowAsrManagerInternals::appendingVolatile(volatileTranscript, result.text);
    // Missing context is reported ahead of low confidence, so a window that fails both conditions
    // is logged as insufficient context.
    const std::string reason = received >= config.minContextForConfirmation
                                   ? "low confidence"
                                   : "insufficient context (" + fixed("%.1f", received) + "s)";
    logger.debug("VOLATILE (" + shortestText(result.confidence) + "): " + reason + " - updated volatile '" +
                 result.text + "'");
}

// Chooses the reaction by error kind. Only a model failure, or an error of a foreign type, resets
// the decoder; the other kinds are just logged. Tokens and transcript collected so far are kept
// either way.
void SlidingWindowAsrManager::Impl::attemptErrorRecovery(const std::exception_ptr& error) {
    logger.warning("Attempting error recovery for: " + describe(error));
    try {
        std::rethrow_exception(error);
    } catch (const SlidingWindowAsrError& e) {
        using Kind = SlidingWindowAsrError::Kind;
        switch (e.kind()) {
            case Kind::streamAlreadyExists:
                logger.error("Stream already exists - cannot recover automatically");
                return;
            case Kind::audioBufferProcessingFailed:
                logger.info("Recovering from audio buffer error");
                return;
            case Kind::audioConversionFailed:
                logger.info("Recovering from audio conversion error");
                return;
            case Kind::modelProcessingFailed:
                logger.info("Recovering from model processing error - resetting decoder state");
                resetDecoderForRecovery();
                return;
            case Kind::invalidConfiguration:
                logger.error("Configuration error cannot be recovered automatically");
                return;
            case Kind::bufferOverflow:
                logger.info("Buffer overflow handled automatically");
                return;
            case Kind::modelsNotLoaded:
                logger.error("Models not loaded - cannot recover automatically");
                return;
        }
    } catch (...) {
        resetDecoderForRecovery();
    }
}

// Starts the next window from a fresh decoder state, so whatever the failed decode was continuing
// from is not carried on. After cleanup there is no recogniser, and the state is left as it is.
void SlidingWindowAsrManager::Impl::resetDecoderForRecovery() {
    if (!recognizer) return;
    decoderState = freshDecoderState();
    logger.info("Successfully reset decoder state during error recovery");
}

// Ends the stream and waits until the queued audio has been decoded, so it can block for as long
// as the backlog takes. A task error is thrown first, then the last window error if every window
// failed; partial failure only logs a warning.
std::string SlidingWindowAsrManager::finish() {
    impl_->logger.info("Finishing sliding-window ASR...");
    impl_->input->finish();
    // The join must come before the lock is taken, because the task needs that lock to finish its
    // windows.
    if (impl_->task.joinable()) impl_->task.join();
    std::lock_guard guard(impl_->lock);
    if (impl_->taskError) {
        impl_->logger.error("Recognition task failed: " + describe(impl_->taskError));
        std::rethrow_exception(impl_->taskError);
    }
    // processedChunks counts only successful windows. Three failures and one success therefore
    // return the text with a warning, while three failures and no success throw.
    if (impl_->processedChunks == 0 && impl_->lastWindowError) {
        impl_->logger.error("All " + std::to_string(impl_->failedWindowCount) +
                            " window(s) failed to process; throwing last error instead of returning an empty transcript");
        throw *impl_->lastWindowError;
    }
    if (impl_->failedWindowCount > 0)
        impl_->logger.warning(std::to_string(impl_->failedWindowCount) +
                              " window(s) failed during streaming; transcript may be missing segments");
    // Decoding the full token list at once avoids joining window texts at their seams. With
    // boosting the tokens do not contain the replacements, so the joined transcripts are used, as
    // they are after cleanup, when no recogniser is left.
    const std::string text = !impl_->vocabularyBoosting && !impl_->accumulatedTokens.empty() && impl_->recognizer &&
                                     impl_->vocabulary
                                 ? SlidingWindowAsrManagerInternals::tokensToText(*impl_->vocabulary, impl_->accumulatedTokens)
                                 : joined(impl_->confirmedTranscript, impl_->volatileTranscript);
    impl_->logger.info("Final transcription: " + std::to_string(text.size()) + " characters");
    return text;
}

// Can be called while streaming: windows that reach rescoring afterwards use the new session, and
// one already being rescored finishes with the old.
void SlidingWindowAsrManager::configureVocabularyBoosting(const CustomVocabularyContext& vocabulary,
                                                          const CtcModels& ctcModels,
                                                          const std::optional<VocabularyRescorer::Config>& config) {
    // Built outside the lock: it reads the tokenizer.
    auto session = std::make_shared<const VocabularyBoostingSession>(vocabulary, ctcModels, config);
    std::lock_guard guard(impl_->lock);
    impl_->vocabularyBoosting = std::move(session);
    const auto count = vocabulary.terms.size();
    impl_->logger.info("Vocabulary boosting configured with " + std::to_string(count) +
                       " terms (isLargeVocab: " + (count > 10 ? "true" : "false") + ")");
}

// Clears the audio position, tokens and transcripts but keeps the recogniser, the boosting session
// and the update stream. Blocks still in the input queue are not removed and will be decoded into
// the cleared state.
void SlidingWindowAsrManager::reset() {
    {
        // This lock is released before the next one is taken, so reset() never holds both.
        std::lock_guard intakeGuard(impl_->intakeLock);
        impl_->intake.reset();
    }
    std::lock_guard guard(impl_->lock);
    auto& m = *impl_;
    m.volatileTranscript.clear();
    m.confirmedTranscript.clear();
    m.processedChunks = 0;
    m.failedWindowCount = 0;
    m.lastWindowError.reset();
    // Buffer, start index and next centre describe one timeline and have to be cleared together.
    m.sampleBuffer.clear();
    m.bufferStartIndex = 0;
    m.nextWindowCenterStart = 0;
    if (m.recognizer) m.decoderState = m.freshDecoderState();
    m.accumulatedTokens.clear();
    m.accumulatedTokenTimestamps.clear();
    m.lastWindowRenderedLastWord.reset();
    m.logger.info(std::string("SlidingWindowAsrManager reset for source: ") + audioSourceName(m.audioSource));
}

// Asks the task to stop but does not wait for it; finish() or the destructor does the joining. The
// consumer's update stream is ended here, so it does not wait for the task.
void SlidingWindowAsrManager::cancel() {
    impl_->input->finish();
    if (impl_->task.joinable()) impl_->task.request_stop();
    std::shared_ptr<Updates> updates;
    {
        std::lock_guard guard(impl_->lock);
        updates = impl_->updates;
    }
    // Finished after the lock is released, on a copied pointer that keeps the stream alive.
    if (updates) updates->finish();
    impl_->logger.info("SlidingWindowAsrManager cancelled");
}

void SlidingWindowAsrManager::cleanup() {
    cancel();
    std::shared_ptr<SlidingWindowRecognizer> recognizer;
    {
        std::lock_guard guard(impl_->lock);
        // Taking the recogniser out under the lock makes later windows return early, and a second
        // cleanup finds null and does not clean up the recogniser twice.
        recognizer = std::exchange(impl_->recognizer, nullptr);
    }
    if (recognizer) recognizer->cleanup();
    impl_->logger.info("SlidingWindowAsrManager resources cleaned up");
}

}  // namespace DuzudAdeve
