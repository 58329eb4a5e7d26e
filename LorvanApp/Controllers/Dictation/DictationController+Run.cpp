// One dictation run: from the finished recording to the pasted text.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "audio/Files/AudioFileReader.h"
#include "platform/audio/WavFormat.h"
#include "platform/foundation/AtomicFile.h"
#include "LorvanApp/Controllers/Dictation/DictationController.h"
#include "LorvanCore/Dictation/EmptyDictation.h"
#include "LorvanCore/Dictation/SpokenLanguage.h"
#include "LorvanCore/Services/Deadline.h"
#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/foundation/ErrorDescription.h"
#include "platform/foundation/PlatformWording.h"
#include "platform/foundation/Text.h"
#include "polish/Polishers/PassthroughPolisher.h"

namespace LorvanApp {

using LorvanCore::TranscriptionLanguage;
using LorvanCore::TranscriptionLanguages;
using LorvanCore::TranscriptionResult;
using Kind = DictationState::Kind;

namespace {

// Output beyond 159 characters is cut off. A format with two placeholders may leave `c` out, as
// surplus arguments are ignored.
std::string formatted(const char* format, double a, double b, double c = 0) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

std::string describe(const std::exception_ptr& error) {
    return platform::describe(error, "unknown error");
}

// The injector leaves the text on the clipboard whatever went wrong, unless the clipboard refused it too.
bool leftOnClipboard(const std::exception_ptr& failure) {
    // Only an `InjectError` can say that the clipboard refused the text; every other failure
    // counts as copied.
    try {
        std::rethrow_exception(failure);
    } catch (const LorvanInject::TextInjector::InjectError& error) {
        return error.onClipboard();
    } catch (...) {
    }
    return true;
}

// The first `count` characters (code points) of a text.
std::string prefix(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; at < text.size() && n < count; ++n) {
        // Steps over the lead byte, then over the continuation bytes, those of the form 10xxxxxx.
        // For "äb" and a count of 1, `at` goes to 1, then past the second byte of "ä" to 2, so a
        // character is never cut in half.
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text.substr(0, at);
}

std::optional<std::string> historyCode(TranscriptionLanguage language) {
    // Automatic is a setting, not a language, so the history gets no code for it.
    if (language == TranscriptionLanguage::automatic) return std::nullopt;
    return TranscriptionLanguages::rawValue(language);
}

struct ModelNotLoaded : platform::LocalizedError {
    ModelNotLoaded() : LocalizedError(DictationController::notLoadedText) {}
};

// 16-bit mono WAV at the dictation's rate, with the recorder's rounding.
std::string wavBytes(const std::vector<float>& samples) {
    const auto bytes = platform::wav::monoPcm16(samples, DictationController::sampleRate, platform::wav::Pcm16::rounded);
    return {bytes.begin(), bytes.end()};
}

}  // namespace

// What one run carries through its callbacks, which share it by pointer. `id` and `task` tell
// whether the run still counts (see `isCurrent`).
struct DictationController::Run {
    platform::UUID id;
    std::shared_ptr<std::stop_source> task;
    std::optional<Target> target;
    std::optional<std::string> appName;
    TranscriptionLanguage setting = TranscriptionLanguage::automatic;
    LorvanCore::Stopwatch watch;
    LorvanCore::DictationRecord record;
    // Shared and read-only, because a transcription that lost to the deadline may still be reading
    // it while `keep` writes the same samples to disk.
    std::shared_ptr<const std::vector<float>> audio;
    // The kept recording's row this run transcribes again.
    std::optional<LorvanCore::DictationRecord> retryOf;
    // Whether the history holds this run's record yet.
    bool recorded = false;
};

// Races `operation` in the background against a timer. Both report through the main queue, where
// the first to arrive settles the outcome and a later one is ignored, so `done` runs at most once,
// and not at all when the controller is gone. A stop by the caller is only passed on to the
// operation; it does not settle the race by itself.
template <class T>
void DictationController::runWithDeadline(double limit, std::string label, std::stop_token caller,
                                          std::function<T(std::stop_token)> operation,
                                          std::function<void(Outcome<T>)> done) {
    // Touched on the main thread only, except `stop`, which is thread-safe.
    struct Race {
        // A plain bool is enough, as both sides settle on the main thread.
        bool settled = false;
        std::stop_source stop;
        platform::TimerHandle timer;
        std::optional<std::stop_callback<std::function<void()>>> onCallerStop;
    };
    auto race = std::make_shared<Race>();
    auto settle = [race, done = std::move(done)](Outcome<T> outcome) {
        if (race->settled) return;
        race->settled = true;
        race->timer.cancel();
        race->onCallerStop.reset();
        // The loser is told to stop and never waited for.
        race->stop.request_stop();
        done(std::move(outcome));
    };
    // Captures only the stop source, not the race: the race owns this callback and would otherwise
    // keep itself alive. If the caller has already stopped, the callback runs right here and the
    // operation starts with a stopped token.
    race->onCallerStop.emplace(caller, std::function<void()>([stop = race->stop] { stop.request_stop(); }));

    // The limit is in seconds: 1.5 becomes 1,500,000,000 ns. The timer only queues the job, so it
    // too settles on the main thread.
    race->timer = services_.timers->schedule(
        std::chrono::nanoseconds(static_cast<std::int64_t>(limit * 1e9)),
        [queue = services_.mainQueue, job = guarded([settle, limit, label] {
                                          settle(std::make_exception_ptr(LorvanCore::TimedOutError(limit, label)));
                                      })] { queue(job); });
    services_.background([operation = std::move(operation), token = race->stop.get_token(), queue = services_.mainQueue,
                          life = std::weak_ptr<int>(life_), settle]() mutable {
        Outcome<T> outcome;
        try {
            outcome = operation(token);
        } catch (...) {
            // Whatever the operation throws travels to the main thread as a value, and the
            // receiver sorts the errors there.
            outcome = std::current_exception();
        }
        queue([life, settle, outcome = std::move(outcome)]() mutable {
            if (life.lock()) settle(std::move(outcome));
        });
    });
}

// Starting another run replaces `requestID_`, and cancelling stops the task. Either one makes late
// results of this run count for nothing.
bool DictationController::isCurrent(const Run& run) const {
    return run.id == requestID_ && !run.task->stop_requested();
}

// Takes a finished recording as far as the start of its transcription; `transcribed`, `polished`
// and `pasted` carry on from there. It picks up `processingTask_` as it is now, so the caller must
// have set that, and `requestID_` to `id`, beforehand.
void DictationController::process(std::vector<float> samples, std::optional<Target> target, platform::UUID id,
                                  LorvanCore::Stopwatch watch, std::optional<LorvanCore::DictationRecord> retryOf) {
    auto run = std::make_shared<Run>(
        Run{id, processingTask_, target, std::nullopt, settings_.language(), std::move(watch), {}, {}, retryOf});
    if (target) run->appName = target->name;
    // A retry has no target application to ask, so the name comes from the stored row.
    if (retryOf) run->appName = retryOf->targetApp;

    if (!whisper_ && !parakeet_) {
        setState(DictationState::error(notLoadedText));
        return;
    }
    // Measured before the samples are trimmed and moved away; the time limit also follows this
    // full length, not the trimmed one.
    const double duration = static_cast<double>(samples.size()) / sampleRate;
    if (LorvanCore::EmptyDictation::isSilent(samples, sampleRate)) {
        const auto levels = LorvanCore::EmptyDictation::levels(samples);
        log(formatted("dictation discarded: no speech (peak %.5f, rms %.5f, %.1fs)", levels.peak, levels.rms,
                      duration));
        setState(DictationState::idle());
        return;
    }
    auto trimmed = LorvanCore::SpeechTrim::trimmed(std::move(samples), sampleRate);
    if (static_cast<double>(trimmed.size()) / sampleRate < duration) {
        log(formatted("dictation trimmed from %.1fs to %.1fs of speech", duration,
                      static_cast<double>(trimmed.size()) / sampleRate));
    }

    // The speech endpoint when one is usable, this computer otherwise and after its failure.
    struct Remote {
        LorvanCore::CloudEndpoint endpoint;
        std::string token;
        std::string name;
    };
    // Endpoint, token and name are copied here on the main thread, so the background job does not
    // need the settings. An endpoint with a problem, or no service to call it, leaves this empty
    // and the run stays local.
    std::optional<Remote> remote;
    if (auto saved = settings_.speechEndpoint()) {
        auto endpoint = saved->endpoint();
        if (!endpoint.problem() && services_.remoteTranscribe) {
            remote = Remote{endpoint, services_.speechToken ? services_.speechToken(endpoint) : std::string(),
                            saved->displayName()};
        }
    }
    // Holds the engines themselves, so a model reload that resets the members cannot take them
    // away in the middle of a transcription. Parakeet goes first when both are there.
    auto local = [parakeet = parakeet_, whisper = whisper_](const std::vector<float>& audio,
                                                            TranscriptionLanguage language, std::stop_token stop) {
        if (parakeet) return parakeet->transcribe(audio, language, stop);
        if (whisper) return whisper->transcribe(audio, language, stop);
        throw ModelNotLoaded();
    };

    // The remote failure is told on the main thread before the local result arrives there (one queue,
    // in order); the limit covers both attempts.
    runTranscriptionLimit_ = transcriptionLimitOverride_.value_or(transcriptionLimit(duration));
    run->audio = std::make_shared<const std::vector<float>>(std::move(trimmed));
    runWithDeadline<TranscriptionResult>(
        runTranscriptionLimit_, "Transcription", run->task->get_token(),
        [remote, local, audio = run->audio, language = run->setting, remoteTranscribe = services_.remoteTranscribe,
         queue = services_.mainQueue, self = this, runId = run->id,
         task = run->task](std::stop_token stop) -> TranscriptionResult {
            if (remote) {
                try {
                    return remoteTranscribe(remote->endpoint, remote->token, *audio, language, stop);
                } catch (const std::exception& error) {
                    // After a cancel or the time limit nobody waits for the text any more, so the
                    // error goes out and no local transcription is started.
                    if (stop.stop_requested()) throw;
                    queue([self, runId, task, failure = std::string(error.what()), name = remote->name,
                           life = std::weak_ptr<int>(self->life_)] {
                        // The message belongs to this run alone: with the controller gone, a newer
                        // run started or this one cancelled, it must not touch `lastError_`.
                        // Otherwise it stays there, and `pasted` shows it after the text has
                        // arrived.
                        if (!life.lock() || runId != self->requestID_ || task->stop_requested()) return;
                        self->log("remote transcription failed, using the local model: " + failure);
                        self->lastError_ = platform::PlatformWording::apply(name + ": " + failure +
                                                                            " Transcribed on this Mac instead.");
                        self->publish();
                    });
                }
            }
            return local(*audio, language, stop);
        },
        [this, run](Outcome<TranscriptionResult> outcome) { transcribed(run, std::move(outcome)); });
}

void DictationController::transcribed(const std::shared_ptr<Run>& run, Outcome<TranscriptionResult> outcome) {
    if (auto* error = std::get_if<std::exception_ptr>(&outcome)) {
        if (!isCurrent(*run)) return;
        auto description = describe(*error);
        // Only a run out of time keeps its recording for another try. A retry already has its row
        // and file, so keeping it again would store the same audio twice.
        if (platform::isError<LorvanCore::TimedOutError>(*error)) {
            if (!run->retryOf) keep(run);
            description += keptNotice;
        }
        lastError_ = description;
        setState(DictationState::error(description));
        return;
    }
    if (!isCurrent(*run)) return;
    const auto& result = std::get<TranscriptionResult>(outcome);
    run->watch.mark("stt");
    const auto text = result.text();
    // No text is not an error: the run ends quietly, without a history row.
    if (text.empty()) {
        setState(DictationState::idle());
        return;
    }
    if (LorvanCore::EmptyDictation::isMeaningless(text)) {
        log("dictation discarded as empty: " + prefix(text, 60));
        setState(DictationState::idle());
        return;
    }

    const auto reported = result.language();
    const auto preferred = services_.preferredLanguages ? services_.preferredLanguages() : std::vector<std::string>{};
    const auto settled =
        LorvanCore::SpokenLanguage::resolve(text, reported, run->setting, lastDetectedLanguage_, preferred);
    // The settled language is remembered for later runs only when the engine reported one or the
    // text itself gives a clue. A mere fallback would otherwise pass as evidence the next time.
    if (reported || LorvanCore::SpokenLanguage::guess(text)) lastDetectedLanguage_ = settled;
    log("dictation language: " + TranscriptionLanguages::rawValue(settled) + " (reported " +
        (reported ? TranscriptionLanguages::rawValue(*reported) : std::string("nothing")) + ", setting " +
        TranscriptionLanguages::rawValue(run->setting) + ")");

    // Needed before the record is stored, since its expected latency decides when that happens.
    auto polisher = makePolisher();
    if (run->retryOf) {
        // The kept row takes the text; its recording is no longer needed.
        run->record = *run->retryOf;
        run->record.text = text;
        run->record.language = historyCode(settled);
        run->record.audioFile.reset();
        store_->update(run->record);
        // Makes `pasted` update this row again instead of adding a second one.
        run->recorded = true;
        // The name is read from `retryOf`, as the record's own was cleared above. It is certain to
        // be set, because `retry` refuses rows without a recording.
        services_.background([file = services_.historyFolder / unfinishedFolder / *run->retryOf->audioFile] {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        });
    } else {
        run->record = LorvanCore::DictationRecord{
            platform::UUID::random(), services_.absolute->now(), text, run->appName, run->watch.totalMs(),
            run->watch.summary(),     historyCode(settled)};
        // The raw text is kept before a polisher that can take seconds or fail. Without one the paste
        // follows at once, and the history (rewritten whole, so slower as it grows) is written after it.
        if (polisher->expectedLatencyMs() > 0) {
            store_->add(run->record);
            run->recorded = true;
        }
    }

    setState(DictationState::polishing());
    LorvanPolish::PolishContext context{run->appName, std::nullopt, settled, settings_.polishPreferences()};
    const auto name = polisher->name();
    // A polisher that fails or takes too long costs no text: the plain transcription goes on with
    // the reason attached. Whether the run is still current is left to `polished`, which both
    // paths reach.
    runWithDeadline<std::string>(
        polishTimeout, name, run->task->get_token(),
        [polisher, text, context](std::stop_token stop) { return polisher->polish(text, context, stop); },
        [this, run, text, name](Outcome<std::string> outcome) {
            if (auto* error = std::get_if<std::exception_ptr>(&outcome)) {
                const auto description = describe(*error);
                LorvanCore::Log::app().error("Polish failed, using unchanged Whisper text: " + description);
                polished(run, text, name + ": " + description + " Pasted the plain transcription instead.");
                return;
            }
            polished(run, std::get<std::string>(std::move(outcome)), std::nullopt);
        });
}

void DictationController::polished(const std::shared_ptr<Run>& run, std::string text,
                                   std::optional<std::string> polishError) {
    if (!isCurrent(*run)) return;
    // Assigned only when there is an error, so an earlier message about the speech endpoint is not
    // wiped out by a polish that worked.
    if (polishError) lastError_ = std::move(polishError);
    // The vocabulary comes after the polisher, so its replacements have the last word, and they
    // also apply when polishing failed.
    const auto final = settings_.vocabulary().apply(text);
    run->watch.mark("polish");

    // Without an injector the text only reaches the history, and the run ends as if the paste had
    // worked.
    if (!services_.inject) {
        pasted(run, final, nullptr);
        return;
    }
    services_.inject(final, run->target,
                     [life = std::weak_ptr<int>(life_), this, run, final](std::exception_ptr failure) {
                         if (life.lock()) pasted(run, final, failure);
                     });
}

// Completes the history before asking whether the run is still current: the text has been handed
// over by now and belongs there even if a new run has begun. Only the screen is left to the newer
// run.
void DictationController::pasted(const std::shared_ptr<Run>& run, const std::string& text, std::exception_ptr failure) {
    if (failure) lastError_ = describe(failure);
    run->watch.mark("inject");
    run->record.text = text;
    run->record.latencyMs = run->watch.totalMs();
    run->record.timings = run->watch.summary();
    // Already stored when the polisher was expected to take time or this is a retry; otherwise
    // this is the row's first appearance.
    if (run->recorded) {
        store_->update(run->record);
    } else {
        store_->add(run->record);
        run->recorded = true;
    }
    LorvanCore::Log::app().info("Dictation complete: " + run->record.timings);
    if (!isCurrent(*run)) return;

    if (failure && !leftOnClipboard(failure)) {
        // Neither pasted nor copied: "Copied" would be untrue.
        setState(DictationState::error(*lastError_));
    } else if (failure) {
        showNotice(std::string(platform::PlatformWording::text(copiedNotice)));
    } else if (lastError_) {
        // Pasted, but not as asked (the polisher or the speech endpoint failed): the panel shows why
        // before it hides, also on a desktop without a tray.
        setState(DictationState::error(*lastError_));
    } else {
        setState(DictationState::idle());
    }
}

// Stores the samples as a WAV file and then a row with empty text that points to it, which is what
// `retry` looks for.
void DictationController::keep(const std::shared_ptr<Run>& run) {
    LorvanCore::DictationRecord record{platform::UUID::random(), services_.absolute->now(), "",          run->appName,
                                       run->watch.totalMs(),     run->watch.summary(),      std::nullopt};
    // Named after the row's own ID, so no two rows share a file.
    record.audioFile = record.id.uuidString() + ".wav";
    const auto file = services_.historyFolder / unfinishedFolder / *record.audioFile;
    // The row appears once its recording is on the disk.
    services_.background(
        [file, audio = run->audio, record, queue = services_.mainQueue, life = std::weak_ptr<int>(life_), self = this] {
            try {
                std::filesystem::create_directories(file.parent_path());
                platform::writeFileAtomically(file, wavBytes(*audio));
            } catch (const std::exception& error) {
                LorvanCore::Log::app().error(std::string("could not keep the recording: ") + error.what());
                // No file, no row: a row without its recording could not be retried.
                return;
            }
            queue([life, self, record] {
                // Checks only that the controller is alive, not that the run is current, so the
                // row also appears when another dictation has started meanwhile.
                if (life.lock()) self->store_->add(record);
            });
        });
}

// Returns whether a retry has begun, not whether it worked. It refuses while a run is busy,
// without a ready model, and for a row that is unknown or has no recording. The file is read in
// the background, then `process` takes over as for a fresh recording.
bool DictationController::retry(const platform::UUID& recordID) {
    if (!state_.is(Kind::idle) && !state_.is(Kind::error) && !state_.is(Kind::notice)) return false;
    if (!modelReady_) return false;
    const auto& records = store_->records();
    const auto it = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.id == recordID; });
    if (it == records.end() || !it->audioFile) return false;
    // A copy, because the store's rows may change while the file is being read.
    auto record = *it;
    const auto file = services_.historyFolder / unfinishedFolder / *record.audioFile;
    log("transcribing a kept recording again");
    // An old message left here would make `pasted` end a good retry in the error state.
    lastError_.reset();
    // The new ID turns callbacks of earlier runs away. It and the new stop source are in place
    // before the background job can report back, as `process` relies on both.
    requestID_ = platform::UUID::random();
    setState(DictationState::transcribing());
    processingTask_ = std::make_shared<std::stop_source>();
    services_.background(
        [file, record, id = requestID_, queue = services_.mainQueue, life = std::weak_ptr<int>(life_), self = this] {
            std::optional<std::vector<float>> samples;
            try {
                samples = LorvanAudio::AudioFileReader::samples(file, sampleRate, 0, std::nullopt);
            } catch (const std::exception& error) {
                LorvanCore::Log::app().error(std::string("could not read the kept recording: ") + error.what());
            }
            queue([life, self, samples = std::move(samples), record, id]() mutable {
                // Another run may have started while the file was read; its ID then differs and
                // the samples are dropped.
                if (!life.lock() || id != self->requestID_) return;
                if (!samples) {
                    self->lastError_ = "The kept recording could not be read.";
                    self->setState(DictationState::error(*self->lastError_));
                    return;
                }
                // No target is passed, and the stopwatch starts only now, so the latency leaves
                // out the reading of the file.
                self->process(std::move(*samples), std::nullopt, id, LorvanCore::Stopwatch(*self->services_.monotonic),
                              record);
            });
        });
    return true;
}

// Recordings whose rows are gone (expired, deleted) are removed when dictation starts up.
void DictationController::forgetUnreferencedRecordings() {
    const auto folder = services_.historyFolder / unfinishedFolder;
    std::error_code missing;
    if (!std::filesystem::exists(folder, missing)) return;
    std::vector<std::string> kept;
    // The names are collected on the calling thread, and the background job compares against its
    // own copy without touching the store.
    for (const auto& r : store_->records())
        if (r.audioFile) kept.push_back(*r.audioFile);
    services_.background([folder, kept] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const auto name = entry.path().filename().string();
            // Whatever in this folder no row names is removed, so nothing else should be put
            // there.
            if (std::find(kept.begin(), kept.end(), name) == kept.end()) std::filesystem::remove(entry.path(), error);
        }
    });
}

// Falls back to leaving the text unchanged when verbatim dictation is set, the endpoint has a
// problem, the backend is passthrough or no factory is available. `transcribed` can therefore use
// the result without a null check of its own in those cases.
std::shared_ptr<const LorvanPolish::Polisher> DictationController::makePolisher() const {
    static const auto passthrough = std::make_shared<const LorvanPolish::PassthroughPolisher>();
    if (settings_.dictationIsVerbatim()) return passthrough;
    const auto endpoint = settings_.textEndpoint();
    if (endpoint.problem()) return passthrough;
    if (settings_.polishBackend() == LorvanCore::PolishBackendKind::passthrough) return passthrough;
    if (!services_.makeEndpointPolisher) return passthrough;
    // The polisher gets the same limit that `runWithDeadline` sets around it; without a token
    // source the token is empty.
    return services_.makeEndpointPolisher(endpoint, services_.textToken ? services_.textToken(endpoint) : "",
                                          polishTimeout);
}

}  // namespace LorvanApp
