// Stopping a recording and filing its transcript, the saved-track road, the text-model steps after a
// meeting and the recovery of interrupted meetings.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>

#include "LorvanApp/Controllers/Meetings/Recording/MeetingController.h"
#include "LorvanApp/Controllers/Meetings/Recording/MeetingControllerSupport.h"
#include "LorvanApp/Controllers/Meetings/Recording/SpeakerNamer.h"
#include "LorvanCore/Database/MeetingDatabase.h"
#include "LorvanCore/Dictation/SpokenLanguage.h"
#include "LorvanCore/Prompts/MeetingSummaryEligibility.h"
#include "LorvanCore/Prompts/MeetingTitleRules.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "LorvanCore/Services/Deadline.h"
#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Services/ParallelMap.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "LorvanCore/Transcript/TranscriptStore.h"
#include "audio/Files/AudioFileReader.h"
#include "platform/foundation/Text.h"

namespace LorvanApp {

using namespace LorvanCore;
using Kind = MeetingState::Kind;

namespace {

std::filesystem::path jsonURL(const std::filesystem::path& markdown) {
    auto json = markdown;
    return json.replace_extension("json");
}

// When the file was made (statx's birth time), else the distant past.
MeetingController::Date fileBirthTime(const std::filesystem::path& file) {
    struct statx info {};
    if (statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &info) == 0 && (info.stx_mask & STATX_BTIME))
        return MeetingController::Date(std::chrono::seconds(info.stx_btime.tv_sec) +
                                       std::chrono::nanoseconds(info.stx_btime.tv_nsec));
    return MeetingRecovery::distantPast();
}

long long wholeSeconds(std::chrono::nanoseconds d) {
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

}  // namespace

MeetingController::FinishingContext MeetingController::finishingContext() const {
    auto& settings = *s_.settings;
    FinishingContext context;
    context.notesEndpoint = settings.notesEndpoint();
    if (s_.credential) context.token = s_.credential(context.notesEndpoint.credentialAccount()).value_or("");
    context.vocabulary = settings.vocabulary();
    context.languageSetting = settings.language();
    return context;
}

void MeetingController::report(MeetingProgress::Step step, const std::vector<MeetingProgress::Step>& steps) {
    MeetingProgress progress(step, steps);
    publish([&](MeetingPublished& m) {
        m.progress = progress;
        m.state = MeetingState::processing(std::string(MeetingProgress::text(step)));
    });
}

// ---- Stopping ----------------------------------------------------------------------------------

void MeetingController::stop(std::function<void()> then) {
    if (model_.state.kind == Kind::searching) {
        cancelStart();
        if (then) then();
        return;
    }
    if (!isRecording()) return;
    setState(MeetingState::processing("Saving recording…"));
    tickTimer_.cancel();
    tickTimer_ = {};
    const bool online = model_.mode == MeetingMode::online;
    std::optional<std::filesystem::path> remoteURL;
    double remoteOffset = 0;
    if (online) {
        remoteURL = s_.tap->stop();
        remoteOffset = s_.tap->startOffset();
    }
    auto localURL = s_.mic->stopStreaming();
    const double localOffset = s_.mic->startOffset();
    if (liveEcho_) {
        auto rest = liveEcho_->finish();
        if (!rest.empty()) {
            if (transcriptionAudio_) transcriptionAudio_->append(rest);
            if (session_) session_->ingest(rest, AudioTrack::microphone);
        }
    }
    if (transcriptionAudio_) {
        transcriptionAudio_->close();
        if (auto error = transcriptionAudio_->writer().writeError())
            note(std::string("The cleaned audio could not be saved: ") + error->what());
    }
    if (recordingDirectory_) {
        try {
            saveTrackStarts(remoteOffset, localOffset);
        } catch (const std::exception& error) {
            publish([&](MeetingPublished& m) {
                m.summaryError = std::string("Recording metadata could not be saved: ") + error.what();
            });
        }
    }
    std::exception_ptr recordingError;
    if (online) recordingError = s_.tap->recordingError();
    if (!recordingError) recordingError = s_.mic->recordingError();
    if (recordingError) {
        auto text = describe(recordingError);
        log("meeting: audio could not be fully saved (" + text + "); transcribing what was recorded");
        note("Audio could not be fully saved: " + asSentence(text) +
             " What was recorded is transcribed; the files are kept in Recordings.");
    }
    auto after = [this, then = std::move(then)] {
        microphoneTimeline_.reset();
        outputRoute_.reset();
        if (then) then();
    };
    finishLiveSession([this, remoteURL, localURL, remoteOffset, localOffset, after](bool done) mutable {
        if (done) {
            after();
            return;
        }
        processRecording(remoteURL, localURL, remoteOffset, localOffset, after);
    });
}

void MeetingController::tearDown() {
    s_.tap->setOnSamples({});
    s_.tap->setRing(nullptr);
    s_.mic->setOnSamples({});
    s_.mic->setRing(nullptr);
    session_.reset();
    if (transcriptionAudio_) transcriptionAudio_->close();
    transcriptionAudio_.reset();
}

void MeetingController::finishLiveSession(std::function<void(bool)> then, bool resumed) {
    if (!session_) {
        then(false);
        return;
    }
    const bool withText = s_.settings->summaryBackend() == SummaryBackend::endpoint;
    const auto steps = MeetingProgress::finishing(withText);
    report(MeetingProgress::Step::words, steps);
    if (liveEcho_) {
        if (auto delay = liveEcho_->measuredDelaySamples()) {
            char decibels[32];
            std::snprintf(decibels, sizeof decibels, "%.1f", liveEcho_->erleDB());
            Log::meet().info("Echo canceller: speakers reached the microphone " + std::to_string(*delay / 16) +
                             " ms later, removed " + decibels + " dB");
        } else {
            Log::meet().info("Echo canceller: the two tracks never lined up, so the microphone was left alone");
        }
        liveEcho_.reset();
    }
    auto session = session_;
    std::weak_ptr<MeetingController*> weak = self_;
    session->finish([weak, session, withText, steps, resumed, then = std::move(then)] {
        auto alive = weak.lock();
        if (!alive || !*alive) return;
        auto* self = *alive;
        self->afterSessionFinished(session, withText, steps, resumed, then);
    });
}

void MeetingController::afterSessionFinished(const std::shared_ptr<LiveMeetingPipeline>& session, bool withText,
                                             const std::vector<MeetingProgress::Step>& steps, bool resumed,
                                             const std::function<void(bool)>& then) {
    {
        {
            refreshLive();
            if (session->turns().empty()) {
                Log::meet().info("Live transcription produced nothing; transcribing the recording instead");
                publish([](MeetingPublished& m) { m.progress.reset(); });
                tearDown();
                then(false);
                return;
            }
            auto failed = [this, then](const std::string& message) {
                publish([&](MeetingPublished& m) {
                    m.pendingSummaryID.reset();
                    m.state = MeetingState::error(message);
                    m.progress.reset();
                });
                tearDown();
                then(true);
            };
            auto& settings = *s_.settings;
            MeetingTranscript transcript;
            StoredTranscript stored({}, {}, {});
            bool filedBefore = false;
            try {
                TranscriptRequest request;
                if (recordingDirectory_) request.id = recordingDirectory_->filename().string();
                request.title = meetingTitle_;
                request.startedAt = startedAt_;
                request.localUserName = settings.localUserName();
                request.language = settings.language();
                request.mode = model_.mode;
                request.vocabulary = settings.vocabulary();
                request.microphone = session->microphone();
                transcript = s_.readTranscript(session->database(), request);
                transcript.app = meetingApp_;
                // The timeline ends with the last words said; the meeting lasted as long as it was recorded.
                transcript.duration = std::max(transcript.duration, recordedLength());
                const auto other =
                    model_.mode == MeetingMode::online ? AudioTrack::systemAudio : AudioTrack::microphone;
                std::set<std::string> speakers;
                for (const auto& turn : session->turns())
                    if (turn.source == other && turn.speakerID != "PENDING") speakers.insert(turn.speakerID);
                publish([&](MeetingPublished& m) {
                    m.speakerCount = int(speakers.size());
                    m.lastTranscript = transcript;
                });
                stored = fileOrFind(transcript, resumed, filedBefore);
            } catch (...) {
                failed(describe(std::current_exception()));
                return;
            }
            if (s_.transcriptsChanged) s_.transcriptsChanged();
            publish([&](MeetingPublished& m) { m.pendingSummaryID = transcript.id; });
            runFinishingSteps(
                transcript, settings.language(), withText, steps,
                [this, session, stored, filedBefore, then, failed](MeetingTranscript finished) {
                    publish([](MeetingPublished& m) { m.pendingSummaryID.reset(); });
                    StoredTranscript filed({}, {}, {});
                    try {
                        TranscriptStore store(s_.transcriptsDirectory);
                        filed = filedBefore ? store.applyRecovered(finished, stored)
                                            : store.applyGenerated(finished, stored);
                    } catch (...) {
                        failed(describe(std::current_exception()));
                        return;
                    }
                    publish([&](MeetingPublished& m) {
                        m.lastTranscript = filed.transcript;
                        m.state = MeetingState::finished(filed.markdownURL);
                    });
                    if (auto error = session->completionError())
                        note("The meeting could not be marked as finished (" + *error +
                             "); it will be offered to finish again at the next launch, keeping your changes.");
                    if (s_.transcriptsChanged) s_.transcriptsChanged();
                    Log::meet().info("Live transcript written to " + filed.markdownURL.filename().string());
                    publish([](MeetingPublished& m) { m.progress.reset(); });
                    tearDown();
                    then(true);
                });
        }
    }
}

// A meeting filed before whose complete status never reached the disk (a full disk) comes back at the
// next launch as interrupted: its transcript stays as the user left it, and what is generated now adds
// the words it lacks (by time) without undoing a title, a speaker's name or a correction the user made.
// Only a resumed meeting can have been filed, so only it reads the folder.
StoredTranscript MeetingController::fileOrFind(const MeetingTranscript& transcript, bool resumed, bool& filedBefore) {
    filedBefore = false;
    if (resumed && transcript.id && !transcript.id->empty()) {
        TranscriptStore store(s_.transcriptsDirectory);
        store.reload();
        for (const auto& filed : store.transcripts())
            if (filed.transcript.id == transcript.id) {
                log("meeting: " + filed.markdownURL.filename().string() +
                    " was filed before; merging what is generated now into it");
                filedBefore = true;
                return StoredTranscript(transcript, filed.markdownURL, filed.jsonURL);
            }
    }
    auto markdown = TranscriptExporter::write(transcript, s_.transcriptsDirectory, std::nullopt);
    return StoredTranscript(transcript, markdown, jsonURL(markdown));
}

void MeetingController::runFinishingSteps(MeetingTranscript transcript, TranscriptionLanguage language, bool withText,
                                          std::vector<MeetingProgress::Step> steps,
                                          std::function<void(MeetingTranscript)> then) {
    if (!withText) {
        then(std::move(transcript));
        return;
    }
    report(MeetingProgress::Step::speakers, steps);
    auto context = finishingContext();
    auto result = std::make_shared<MeetingTranscript>(std::move(transcript));
    auto name = s_.nameSpeakers;
    if (!name) {
        auto namer = SpeakerNamer::context(*s_.settings, s_.credential);
        auto timers = s_.timers;
        name = [namer, complete = s_.complete, log = s_.fileLog, timers](const MeetingTranscript& t) {
            return SpeakerNamer::name(t, namer, complete, log, *timers);
        };
    }
    aside(
        [result, name] {
            if (name) *result = name(*result);
        },
        [this, result, language, steps, context, then = std::move(then)] {
            report(MeetingProgress::Step::notes, steps);
            aside(
                [this, result, language, context] {
                    // The recorded screen asks the same rule before it offers to write notes, so a meeting
                    // too short for one is too short for the other.
                    if (MeetingSummaryEligibility::tooShort(*result)) return;
                    if (auto notes = summariseRemotely(*result, language, context)) result->summary = notes;
                    if (auto title = nameRemotely(*result, language, context)) result->title = *title;
                },
                [result, then] { then(*result); });
        });
}

// ---- Text-model steps --------------------------------------------------------------------------

std::optional<std::string> MeetingController::summariseRemotely(const MeetingTranscript& transcript,
                                                                TranscriptionLanguage language,
                                                                const FinishingContext& context) {
    const auto resolved = SpokenLanguage::ofMeeting(transcript, language, context.languageSetting);
    const auto body = TranscriptExporter::plainText(transcript);
    if (body.empty() || !s_.writeNotes) return std::nullopt;
    for (int attempt = 1;; ++attempt) {
        const auto began = monotonicNow();
        try {
            auto notes = s_.writeNotes(body, resolved, transcript.startedAt, notesRequestSeconds, {});
            log("meeting summary: written in " + std::to_string(wholeSeconds(monotonicNow() - began)) + " s, " +
                std::to_string(platform::text::graphemeCount(notes)) + " characters");
            return notes;
        } catch (...) {
            auto error = std::current_exception();
            auto text = describe(error);
            Log::meet().error("Summary failed: " + text);
            log("meeting summary: failed after " + std::to_string(wholeSeconds(monotonicNow() - began)) +
                " s (attempt " + std::to_string(attempt) + ", " + std::to_string(platform::text::graphemeCount(body)) +
                " characters): " + text);
            if (attempt == 1 && isWorthRetrying(error)) {
                pause(notesRetryPause);
                continue;
            }
            later([text](MeetingController& c) { c.note(text + " The complete transcript has been saved."); });
            return std::nullopt;
        }
    }
}

void MeetingController::pause(double seconds) {
    struct Wait {
        std::mutex mutex;
        std::condition_variable done;
        bool over = false;
    };
    auto wait = std::make_shared<Wait>();
    s_.timers->schedule(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)),
                        [wait] {
                            std::lock_guard lock(wait->mutex);
                            wait->over = true;
                            wait->done.notify_all();
                        });
    std::unique_lock lock(wait->mutex);
    wait->done.wait(lock, [&] { return wait->over; });
}

std::optional<std::string> MeetingController::nameRemotely(const MeetingTranscript& transcript,
                                                           TranscriptionLanguage language,
                                                           const FinishingContext& context) {
    const auto resolved = SpokenLanguage::ofMeeting(transcript, language, context.languageSetting);
    const auto body = TranscriptExporter::plainText(transcript);
    if (body.empty()) return std::nullopt;
    const auto& endpoint = context.notesEndpoint;
    if (endpoint.problem() || !s_.complete) return std::nullopt;
    const std::optional<std::size_t> limit =
        endpoint.sendsDataOffMachine() ? std::nullopt : std::optional<std::size_t>(MeetingTitleRules::localLimit);
    const auto prompt = MeetingTitleRules::instructions(resolved, context.vocabulary) + "\n\n" +
                        MeetingTitleRules::material(transcript.summary, body, resolved, limit);
    try {
        auto complete = s_.complete;
        auto token = context.token;
        auto reply = withTimeout<std::string>(
            titleSeconds, "Meeting title",
            [complete, endpoint, token, prompt](std::stop_token stop) {
                return complete(endpoint, token, prompt, titleRequestSeconds, stop);
            },
            {}, *s_.timers);
        auto title = MeetingTitleRules::clean(reply);
        if (!title) {
            Log::meet().info("The model did not return a usable title; keeping the old one");
            log("meeting title: no usable answer, keeping \"" + transcript.title + "\"");
            return std::nullopt;
        }
        auto applied = context.vocabulary.apply(*title);
        log("meeting title: \"" + applied + "\"");
        return applied;
    } catch (...) {
        auto text = describe(std::current_exception());
        Log::meet().error("Naming failed: " + text);
        log("meeting title: naming failed: " + text);
        return std::nullopt;
    }
}

// ---- The saved-track road ----------------------------------------------------------------------

void MeetingController::processRecording(std::optional<std::filesystem::path> remoteURL,
                                         std::optional<std::filesystem::path> localURL, double remoteOffset,
                                         double localOffset, std::function<void()> then) {
    setState(MeetingState::processing("Reading saved audio…"));
    struct Read {
        SavedTracks tracks;
        std::size_t localCount = 0;
        std::exception_ptr error;
    };
    auto read = std::make_shared<Read>();
    auto readTrack = s_.readTrack;
    auto removeEcho = s_.removeEcho;
    auto spawn = s_.spawn;
    aside(
        [read, readTrack, removeEcho, remoteURL, localURL, spawn] {
            // The two tracks are read side by side.
            struct Side {
                std::vector<float> samples;
                std::exception_ptr error;
                std::promise<void> done;
            };
            auto side = std::make_shared<Side>();
            auto sideDone = side->done.get_future();
            spawn([side, readTrack, localURL] {
                try {
                    if (localURL) side->samples = readTrack(*localURL);
                } catch (...) {
                    side->error = std::current_exception();
                }
                side->done.set_value();
            });
            try {
                if (remoteURL) read->tracks.remote = readTrack(*remoteURL);
            } catch (...) {
                read->error = std::current_exception();
            }
            sideDone.wait();
            if (!read->error) read->error = side->error;
            if (read->error) return;
            auto local = std::move(side->samples);
            read->localCount = local.size();
            if (read->tracks.remote.empty() || local.empty() || !removeEcho) {
                read->tracks.local = std::move(local);
                return;
            }
            // The cancelling takes as long as a fast recogniser needs for the call track, which it
            // does not need: the two run side by side, and the microphone's run waits for it.
            auto cleaned = std::make_shared<std::promise<std::vector<float>>>();
            read->tracks.cleanedLocal = cleaned->get_future().share();
            spawn([read, cleaned, removeEcho, local = std::move(local)]() mutable {
                try {
                    removeEcho(local, read->tracks.remote);
                } catch (const std::exception& e) {
                    Log::meet().error(std::string("Echo canceller failed; the microphone track stays as recorded: ") +
                                      e.what());
                }
                cleaned->set_value(std::move(local));
            });
        },
        [this, read, remoteOffset, localOffset, then = std::move(then)] {
            auto finishWith = [this, then](MeetingState state) {
                setState(std::move(state));
                if (then) then();
            };
            if (read->error) {
                finishWith(MeetingState::error("The recording was saved but could not be read back: " +
                                               describe(read->error)));
                return;
            }
            auto& tracks = read->tracks;
            if (tracks.remote.empty() && read->localCount == 0) {
                finishWith(MeetingState::error("The recording contains no audio."));
                return;
            }
            tracks.remoteOffset = remoteOffset;
            tracks.localOffset = localOffset;
            tracks.duration = std::max(double(tracks.remote.size()) / 16000 + remoteOffset,
                                       double(read->localCount) / 16000 + localOffset);
            setState(MeetingState::processing("Transcribing " + TranscriptExporter::timestamp(tracks.duration) + "…"));
            buildTranscript(std::shared_ptr<SavedTracks>(read, &read->tracks),
                            [this, finishWith](std::optional<MeetingTranscript> transcript, std::string error) {
                                if (!transcript) {
                                    finishWith(MeetingState::error(error));
                                    return;
                                }
                                publish([&](MeetingPublished& m) { m.lastTranscript = transcript; });
                                try {
                                    auto markdown =
                                        TranscriptExporter::write(*transcript, s_.transcriptsDirectory, std::nullopt);
                                    if (s_.transcriptsChanged) s_.transcriptsChanged();
                                    Log::meet().info("Transcript written to " + markdown.filename().string());
                                    finishWith(MeetingState::finished(markdown));
                                } catch (...) {
                                    finishWith(MeetingState::error(describe(std::current_exception())));
                                }
                            });
        });
}

void MeetingController::buildTranscript(std::shared_ptr<SavedTracks> tracks,
                                        std::function<void(std::optional<MeetingTranscript>, std::string)> then) {
    auto& settings = *s_.settings;
    SavedTrackRequest request;
    request.title = meetingTitle_;
    request.startedAt = startedAt_;
    if (recordingDirectory_) request.id = recordingDirectory_->filename().string();
    request.app = meetingApp_;
    request.mode = model_.mode;
    request.microphone = microphoneTimeline_;
    request.localUserName = settings.localUserName();
    request.language = settings.language();
    request.vocabulary = settings.vocabulary();
    request.modelFile = settings.modelURL(settings.effectiveMeetingModelFile());
    const bool withText = settings.summaryBackend() != SummaryBackend::none;
    struct Built {
        std::optional<SavedTrackResult> result;
        std::exception_ptr error;
    };
    auto built = std::make_shared<Built>();
    auto transcribe = s_.transcribeSavedTracks;
    std::weak_ptr<MeetingController*> weak = self_;
    auto post = s_.post;
    auto status = [weak, post](std::string line) {
        post([weak, line] {
            auto self = weak.lock();
            if (self && *self) (*self)->setState(MeetingState::processing(line));
        });
    };
    aside(
        [built, transcribe, tracks, request, status] {
            try {
                built->result = transcribe(*tracks, request, status);
            } catch (...) {
                built->error = std::current_exception();
            }
        },
        [this, built, withText, then = std::move(then)] {
            if (built->error) {
                then(std::nullopt, describe(built->error));
                return;
            }
            auto& result = *built->result;
            publish([&](MeetingPublished& m) {
                m.speakerCount = result.speakerCount;
                m.lastTranscript = result.transcript;
            });
            StoredTranscript stored({}, {}, {});
            try {
                auto markdown = TranscriptExporter::write(result.transcript, s_.transcriptsDirectory, std::nullopt);
                stored = StoredTranscript(result.transcript, markdown, jsonURL(markdown));
            } catch (...) {
                then(std::nullopt, describe(std::current_exception()));
                return;
            }
            if (s_.transcriptsChanged) s_.transcriptsChanged();
            if (withText) publish([&](MeetingPublished& m) { m.pendingSummaryID = result.transcript.id; });
            auto file = [this, stored, then](MeetingTranscript finished) {
                publish([](MeetingPublished& m) {
                    m.pendingSummaryID.reset();
                    m.progress.reset();
                });
                try {
                    TranscriptStore store(s_.transcriptsDirectory);
                    then(store.applyGenerated(finished, stored).transcript, {});
                } catch (...) {
                    then(std::nullopt, describe(std::current_exception()));
                }
            };
            runFinishingSteps(result.transcript, result.language, withText, MeetingProgress::finishing(true), file);
        });
}

const std::vector<float>& MeetingController::SavedTracks::microphone() const {
    return cleanedLocal.valid() ? cleanedLocal.get() : local;
}

double MeetingController::recordedLength() const {
    if (!recordingDirectory_) return 0;
    // Where each track started, as the stop (or the recording that was interrupted) saved it.
    double remoteOffset = 0, localOffset = 0;
    try {
        const auto record = RecordingSession::load(*recordingDirectory_);
        remoteOffset = record.remoteOffset;
        localOffset = record.localOffset;
    } catch (const std::exception&) {
    }
    double length = 0;
    if (const auto remote = LorvanAudio::AudioFileReader::trackDuration(*recordingDirectory_ / "remote.wav"))
        length = std::max(length, *remote + remoteOffset);
    if (const auto local = LorvanAudio::AudioFileReader::trackDuration(*recordingDirectory_ / "local.wav"))
        length = std::max(length, *local + localOffset);
    return length;
}

// ---- Recovery ----------------------------------------------------------------------------------

void MeetingController::scanForInterruptedMeetings() {
    if (!isBusy()) removeEmptyStarts();
    auto found = MeetingRecovery::scan(s_.recordingsDirectory, [](const std::filesystem::path& file) {
        return LorvanAudio::AudioFileReader::trackDuration(file);
    });
    publish([&](MeetingPublished& m) { m.interrupted = found; });
    if (!found.empty()) Log::meet().info("Found " + std::to_string(found.size()) + " interrupted meeting(s)");
}

void MeetingController::finish(const MeetingRecovery::Interrupted& meeting, std::function<void()> then) {
    if (isBusy()) return;
    if (meeting.damaged) {
        // Nothing of the live pipeline can be read back: the saved tracks make the transcript, and
        // the damaged database is moved aside (kept) so that the next launch does not offer it again.
        RecordingSession record{meeting.title, meeting.startedAt, 0, 0, meeting.mode};
        try {
            record = RecordingSession::load(meeting.directory);
        } catch (...) {
        }
        const auto id = meeting.id();
        const auto directory = meeting.directory;
        transcribeSavedFolder(directory, record, [this, id, directory, then] {
            if (model_.state.kind == MeetingState::Kind::finished) {
                std::error_code ignored;
                std::filesystem::rename(directory / MeetingDatabase::fileName,
                                        directory / MeetingRecovery::damagedFileName, ignored);
                publish([&](MeetingPublished& m) {
                    std::erase_if(m.interrupted, [&](const auto& entry) { return entry.id() == id; });
                });
            }
            if (then) then();
        });
        return;
    }
    setState(MeetingState::processing("Finishing the interrupted meeting…"));
    microphoneTimeline_.reset();
    std::weak_ptr<MeetingController*> weak = self_;
    loadMeetingSpeech([weak, meeting, then, generation = ++startGeneration_](
                          std::shared_ptr<SegmentTranscribing> speech, std::exception_ptr error) {
        auto self = weak.lock();
        if (!self || !*self || (*self)->startGeneration_ != generation) return;
        (*self)->resumeInterrupted(meeting, then, std::move(speech), error);
    });
}

void MeetingController::resumeInterrupted(const MeetingRecovery::Interrupted& meeting, std::function<void()> then,
                                          std::shared_ptr<SegmentTranscribing> transcriber,
                                          std::exception_ptr speechError) {
    auto failed = [this, then](const std::string& message) {
        session_.reset();
        setState(MeetingState::error(message));
        if (then) then();
    };
    if (speechError) {
        failed(describe(speechError));
        return;
    }
    meetingTitle_ = meeting.title;
    startedAt_ = meeting.startedAt;
    recordingDirectory_ = meeting.directory;
    meetingApp_.reset();
    publish([&](MeetingPublished& m) {
        m.title = meeting.title;
        m.mode = meeting.mode;
    });
    auto& settings = *s_.settings;
    LiveMeetingSetup request{meeting.directory,
                             meeting.directory.filename().string(),
                             meeting.title,
                             meeting.startedAt,
                             settings.localUserName(),
                             std::move(transcriber),
                             settings.language(),
                             liveTextModel(),
                             meeting.mode,
                             MeetingConfiguration::defaultConfiguration(),
                             std::nullopt,
                             nullptr,
                             settings.vocabulary()};
    try {
        session_ = s_.makeSession(request);
    } catch (...) {
        failed(describe(std::current_exception()));
        return;
    }
    auto session = session_;
    const auto availableMs = meeting.availableMs;
    const auto id = meeting.id();
    std::weak_ptr<MeetingController*> weak = self_;
    session->resumeAfterCrash(availableMs, [weak, id, then] {
        auto alive = weak.lock();
        if (!alive || !*alive) return;
        auto* self = *alive;
        self->finishLiveSession(
            [self, id, then](bool done) {
                if (!done) self->setState(MeetingState::error("The interrupted meeting had no transcribable audio."));
                self->publish([&](MeetingPublished& m) {
                    std::erase_if(m.interrupted, [&](const auto& entry) { return entry.id() == id; });
                });
                if (then) then();
            },
            true);
    });
}

void MeetingController::retryLatestRecording(std::function<void()> then) {
    if (isBusy()) return;
    std::vector<std::filesystem::path> entries;
    try {
        for (const auto& entry : std::filesystem::directory_iterator(s_.recordingsDirectory))
            entries.push_back(entry.path());
    } catch (const std::exception& error) {
        setState(MeetingState::error(error.what()));
        if (then) then();
        return;
    }
    std::optional<std::pair<std::filesystem::path, RecordingSession>> latest;
    for (const auto& folder : entries) {
        const bool hasLocal = std::filesystem::exists(folder / "local.wav");
        const bool hasRemote = std::filesystem::exists(folder / "remote.wav");
        if (!hasLocal && !hasRemote) continue;
        std::optional<RecordingSession> record;
        try {
            record = RecordingSession::load(folder);
        } catch (...) {
            if (!hasLocal || !hasRemote) continue;
            record = RecordingSession{"Recovered meeting (original timing unavailable)",
                                      fileBirthTime(folder / "remote.wav"), 0, 0, MeetingMode::online};
        }
        if (!latest || record->startedAt > latest->second.startedAt) latest.emplace(folder, *record);
    }
    if (!latest) {
        setState(MeetingState::error("No saved recording with session metadata was found."));
        if (then) then();
        return;
    }
    transcribeSavedFolder(latest->first, latest->second, std::move(then));
}

void MeetingController::transcribeSavedFolder(const std::filesystem::path& folder, const RecordingSession& record,
                                              std::function<void()> then) {
    recordingDirectory_ = folder;
    startedAt_ = record.startedAt;
    meetingTitle_ = record.title;
    meetingApp_.reset();
    microphoneTimeline_.reset();
    publish([&](MeetingPublished& m) {
        m.title = record.title;
        m.mode = record.resolvedMode();
        m.summaryError.reset();
    });
    auto existing = [](const std::filesystem::path& file) -> std::optional<std::filesystem::path> {
        if (std::filesystem::exists(file)) return file;
        return std::nullopt;
    };
    processRecording(existing(folder / "remote.wav"), existing(folder / "local.wav"), record.remoteOffset,
                     record.localOffset, std::move(then));
}

}  // namespace LorvanApp
