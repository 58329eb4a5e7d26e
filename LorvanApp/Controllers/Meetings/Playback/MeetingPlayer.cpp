/*
 * Plays a meeting's recorded tracks as one signal and keeps track of the position heard. The main
 * thread resolves the files, opens mixer and output, and issues commands, each stamped with a new
 * generation; Feed::fill() renders them into a ring of slots, and Feed::render() copies the
 * current generation's slots to the output and reports what it handed over. heardTime() turns
 * those reports into a meeting time, on which tick() ends playback, jumps over silence or
 * announces the new position. Remote tracks are first fetched into the cache by a job, which posts
 * its result back and calls play() again.
 */
#include "LorvanApp/Controllers/Meetings/Playback/MeetingPlayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "LorvanApp/Controllers/Meetings/Playback/MeetingMixer.h"
#include "LorvanCore/Analysis/MeetingPlayback.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "LorvanCore/Sync/MeetingSyncLayout.h"

namespace LorvanApp {

using LorvanCore::RecordingSource;

namespace {

constexpr std::size_t kBlockFrames = 1024;
// About a third of a second at 48 kHz: enough to ride out a busy feeder, short enough to seek at once.
constexpr std::size_t kSlots = 16;

}  // namespace

// What the main thread, the feeder and the audio thread share. The audio thread only copies prepared
// blocks out of a ring of preallocated slots; every block carries the generation it was made for, and
// a seek, a pause or a new rate starts a new generation, so stale blocks are dropped unheard.
struct MeetingPlayer::Feed {
    struct Slot {
        std::uint64_t generation = 0;
        std::uint32_t frames = 0;
        bool last = false;
        float samples[kBlockFrames];
    };
    std::vector<Slot> slots = std::vector<Slot>(kSlots);
    // Counts of slots filled and slots freed. Both only grow; the slot is the count modulo the
    // ring's size. With head 18 and tail 5, 13 of the 16 slots are filled and the next block goes
    // into slot 2.
    std::atomic<std::uint64_t> head{0}, tail{0};

    // Set by the main thread; 0 is silence.
    std::atomic<std::uint64_t> generation{0};
    // Written by the audio thread: frames of `heardGeneration` handed to the server, and the last
    // generation whose final block went out.
    std::atomic<std::uint64_t> heardGeneration{0};
    std::atomic<std::uint64_t> handedFrames{0};
    std::atomic<std::uint64_t> endedGeneration{0};
    // A counter rather than a flag, so that a wake arriving before the feeder sleeps still shows
    // as a changed value.
    std::atomic<std::uint32_t> wakeups{0};
    // This and partial belong to render() alone, so they need no atomics.
    std::uint64_t consumerGeneration = 0;
    std::uint32_t partial = 0;  // frames already taken from the front slot

    // The feeder's side, under `mutex` (never taken on the audio thread).
    std::mutex mutex;
    std::unique_ptr<MeetingMixer> mixer;
    struct Command {
        std::uint64_t generation = 0;
        double time = 0;
        double rate = 1;
        // A sample's end: the mix stops there to the frame, not at the next tick.
        std::optional<double> until;
    } command;
    std::uint64_t mixerGeneration = 0;
    bool fed = false;  // the current generation's last block is in the ring
    bool threaded = true;

    // Takes up a new command once, then adds slots until the ring is full, the mix has ended or
    // the generation no longer matches. Runs on the feeder thread, or from render() when threaded
    // is false.
    void fill() {
        std::lock_guard lock(mutex);
        if (!mixer) return;
        if (command.generation != mixerGeneration) {
            mixerGeneration = command.generation;
            fed = false;
            if (mixerGeneration != 0) mixer->start(command.time, command.rate, command.until);
        }
        if (mixerGeneration == 0 || fed) return;
        while (head.load(std::memory_order_relaxed) - tail.load(std::memory_order_acquire) < slots.size()) {
            // restart() stores the command before the generation, so a command can be taken up
            // here that render() does not know yet. Slots made in that moment would be dropped as
            // stale and the start of the new stretch lost.
            if (generation.load(std::memory_order_acquire) != mixerGeneration) return;
            Slot& slot = slots[head.load(std::memory_order_relaxed) % slots.size()];
            slot.generation = mixerGeneration;
            slot.frames = std::uint32_t(mixer->render(slot.samples, kBlockFrames));
            // A full block is not marked last even when the mix stops right after it: a mix of
            // 2048 frames gives slots of 1024, 1024 and 0 frames, and the empty one carries the
            // mark.
            slot.last = slot.frames < kBlockFrames && mixer->finished();
            // The release publishes the finished slot; render() reads head with acquire before it
            // touches the samples.
            head.fetch_add(1, std::memory_order_release);
            if (slot.last) {
                fed = true;
                return;
            }
        }
    }

    void wake() {
        wakeups.fetch_add(1, std::memory_order_release);
        wakeups.notify_one();
    }

    // The audio thread.
    std::uint32_t render(float* out, std::uint32_t frames) {
        if (!threaded) fill();
        const std::uint64_t current = generation.load(std::memory_order_acquire);
        std::uint64_t handed = handedFrames.load(std::memory_order_relaxed);
        // The count of handed frames starts over with each generation, since heardTime() measures
        // from the start of the current one.
        if (current != consumerGeneration) {
            consumerGeneration = current;
            partial = 0;
            handed = 0;
        }
        std::uint32_t written = 0;
        while (written < frames && tail.load(std::memory_order_relaxed) != head.load(std::memory_order_acquire)) {
            Slot& slot = slots[tail.load(std::memory_order_relaxed) % slots.size()];
            // Dropping a stale slot frees it at once, so the feeder gets room for the new
            // generation.
            if (current == 0 || slot.generation != current) {
                partial = 0;
                tail.fetch_add(1, std::memory_order_release);
                continue;
            }
            // A request may span slots: for 512 frames with 900 of 1024 already taken, 124 come
            // from this slot and 388 from the next.
            const std::uint32_t n = std::min(frames - written, slot.frames - partial);
            std::memcpy(out + written, slot.samples + partial, n * sizeof(float));
            written += n;
            partial += n;
            // An empty last slot passes through here as well, so the end is reported even when the
            // final block holds no frames.
            if (partial == slot.frames) {
                if (slot.last) endedGeneration.store(current, std::memory_order_release);
                partial = 0;
                tail.fetch_add(1, std::memory_order_release);
            }
        }
        // Only frames really copied are counted, so a ring that ran dry does not move the
        // position. The count is stored before the generation, whose release makes it visible to
        // heardTime().
        handedFrames.store(handed + written, std::memory_order_relaxed);
        heardGeneration.store(current, std::memory_order_release);
        if (threaded) wake();
        return written;
    }
};

std::optional<std::filesystem::path> MeetingPlayer::directory(const LorvanCore::MeetingTranscript& transcript,
                                                              const std::filesystem::path& recordings) {
    // The id becomes a folder name, so a missing or refused one is turned away before the path is
    // joined.
    if (!transcript.id || !LorvanCore::MeetingSyncLayout::isPathComponent(*transcript.id)) return std::nullopt;
    auto folder = recordings / *transcript.id;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
    return folder;
}

RecordingSource MeetingPlayer::source(std::string_view track, const LorvanCore::MeetingTranscript& transcript,
                                      const Services& services) {
    const std::string id = LorvanCore::MeetingSyncLayout::meetingID(transcript);
    const auto cache = services.playback / id;
    // Without this service no track counts as uploaded.
    const auto uploaded = services.uploaded ? services.uploaded(transcript) : std::set<std::string>{};
    return RecordingSource::resolve(track, directory(transcript, services.recordings), cache, uploaded);
}

MeetingPlayer::MeetingPlayer(LorvanCore::MeetingTranscript transcript, Services services)
    : services_(std::move(services)), transcript_(std::move(transcript)) {
    duration_ = transcript_.duration;
    segments_ = transcript_.segments;
    // Equal start times keep the transcript's order; transcript_ itself stays unsorted.
    std::stable_sort(segments_.begin(), segments_.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    if (auto folder = directory(transcript_, services_.recordings)) {
        try {
            session_ = LorvanCore::RecordingSession::load(*folder);
        } catch (const std::exception&) {
            // An unreadable session file reads as none: no offsets, the online layout.
        }
    }
    resolveFiles();
}

// Decides which tracks are played. An in-person meeting has just the local one; any other plays
// the remote track beside the microphone, for which the local-transcription track is preferred and
// the local one is the fallback. Without a session file both offsets are 0.
void MeetingPlayer::resolveFiles() {
    const bool inPerson = session_ && session_->mode == LorvanCore::MeetingMode::inPerson;
    RecordingSource microphone;
    if (inPerson) {
        microphone = source("local", transcript_, services_);
    } else {
        microphone = source("local-transcription", transcript_, services_);
        if (!microphone.isAvailable()) microphone = source("local", transcript_, services_);
    }
    files_.clear();
    files_.push_back({microphone, session_ ? session_->localOffset : 0});
    if (!inPerson) files_.push_back({source("remote", transcript_, services_), session_ ? session_->remoteOffset : 0});
    // Tracks found nowhere are dropped, so files_ may end up empty, and open() then returns false.
    std::erase_if(files_, [](const File& f) { return !f.source.isAvailable(); });
}

MeetingPlayer::~MeetingPlayer() {
    *alive_ = false;
    // Ticker and output stop before the feeder. The feeder may be asleep in wait(), where a stop
    // request alone does not reach it, so a wake follows the request.
    ticker_.cancel();
    stream_.reset();
    if (feed_) {
        feed_->generation.store(0);
        feed_->wake();
    }
    for (auto& worker : workers_) worker.request_stop();
    if (feed_) feed_->wake();
    workers_.clear();
}

bool MeetingPlayer::isRemote() const {
    return std::any_of(files_.begin(), files_.end(),
                       [](const File& f) { return f.source.kind == RecordingSource::Kind::remote; });
}

// Feed and output are made separately: after an interruption only the stream is missing, so the
// mixer and its feeder are kept and a new output is opened. A failure to open the output is
// reported through fetchError_.
bool MeetingPlayer::open() {
    if (feed_ && feed_->mixer && feed_->mixer->trackCount() > 0 && stream_) return true;
    if (!feed_) {
        std::vector<MeetingMixer::Track> tracks;
        for (const File& file : files_)
            if (auto url = file.source.playableURL()) tracks.push_back({*url, file.offset});
        auto mixer = std::make_unique<MeetingMixer>(tracks, outputRate, duration_);
        // feed_ stays empty here, so the next play() looks for the files again.
        if (mixer->trackCount() == 0) return false;
        feed_ = std::make_shared<Feed>();
        feed_->mixer = std::move(mixer);
        feed_->threaded = services_.feedThread;
        if (feed_->threaded) {
            workers_.emplace_back([feed = feed_](std::stop_token stop) {
                while (!stop.stop_requested()) {
                    // Read before fill(): a wake that comes during the filling changes the
                    // counter, and the wait below returns at once instead of missing it.
                    const std::uint32_t seen = feed->wakeups.load(std::memory_order_acquire);
                    feed->fill();
                    if (stop.stop_requested()) break;
                    feed->wakeups.wait(seen, std::memory_order_acquire);
                }
            });
        }
    }
    if (!stream_) {
        platform::PlaybackHandlers handlers;
        handlers.onRender = [feed = feed_](float* out, std::uint32_t frames) { return feed->render(out, frames); };
        handlers.onInterrupted = [post = services_.post, alive = std::weak_ptr<bool>(alive_), this](
                                     const std::string& reason) {
            // The reason is handled in a posted call, which may run after the player is gone,
            // hence the check on alive.
            post([alive, this, reason] {
                if (alive.expired()) return;
                stream_.reset();
                if (playing_) pause();
                if (services_.fileLog) services_.fileLog("playback: the output stopped: " + reason);
            });
        };
        try {
            stream_ = services_.audio->openOutput(std::nullopt, {outputRate, 1}, std::move(handlers));
        } catch (const std::exception& error) {
            fetchError_ = std::string("The recording could not be played: ") + error.what();
            if (services_.fileLog) services_.fileLog(std::string("playback: could not open the output: ") + error.what());
            changed.emit();
            return false;
        }
    }
    return true;
}

// Needs feed_, so it is called after open() or while playing. The new start and rate become the
// base of heardTime(), and stopAt_ must already hold the end wanted.
void MeetingPlayer::restart(double time) {
    segmentStart_ = time;
    segmentRate_ = rate_;
    generation_ += 1;
    {
        std::lock_guard lock(feed_->mutex);
        feed_->command = {generation_, time, double(rate_), stopAt_};
    }
    // Stored after the command and before the wake: a feeder that took the command early has left
    // fill() because the numbers differed, and this wake sends it back in.
    feed_->generation.store(generation_, std::memory_order_release);
    feed_->wake();
}

void MeetingPlayer::play(double from, std::optional<double> until) {
    // The backup may have removed the WAVs since the page opened, once the bucket held their copies:
    // until the tracks are open, each play looks again where they can be read.
    if (!feed_ && !fetching_) resolveFiles();
    if (isRemote()) {
        fetchThenPlay(from, until);
        return;
    }
    if (!open()) return;
    if (fetchError_) fetchError_.reset();
    // Set before restart(), which copies it into the command.
    stopAt_ = until;
    time_ = std::clamp(from, 0.0, duration_);
    restart(time_);
    playing_ = true;
    started_ = true;
    cursor_.follow(time_);
    startTicking();
    changed.emit();
}

double MeetingPlayer::heardTime() const {
    if (!feed_ || feed_->heardGeneration.load(std::memory_order_acquire) != generation_) return segmentStart_;
    const auto handed = double(feed_->handedFrames.load(std::memory_order_relaxed));
    const auto pending = stream_ ? double(stream_->pendingFrames()) : 0.0;
    // Just after a restart the output may still hold frames of the previous generation, so pending
    // can exceed handed.
    const double heard = std::max(0.0, handed - pending);
    return segmentStart_ + heard * double(segmentRate_) / outputRate;
}

void MeetingPlayer::pause() {
    // Read before generation_ changes; afterwards heardTime() would fall back to the start of the
    // stretch.
    if (playing_) time_ = std::clamp(heardTime(), 0.0, std::max(duration_, time_));
    if (feed_) {
        generation_ += 1;
        {
            std::lock_guard lock(feed_->mutex);
            feed_->command = {0, 0, 1};
        }
        feed_->generation.store(0, std::memory_order_release);
        feed_->wake();
    }
    playing_ = false;
    stopAt_.reset();
    ticker_.cancel();
    ticker_ = {};
    changed.emit();
}

void MeetingPlayer::toggle() {
    if (fetching_) return;
    if (playing_)
        pause();
    else
        play(time_);
}

void MeetingPlayer::seek(double to) {
    if (playing_) {
        // No end is passed on, so seeking while a sample plays lets playback run on past the
        // sample's stop time.
        play(to);
        return;
    }
    time_ = std::clamp(to, 0.0, duration_);
    cursor_.follow(time_);
    changed.emit();
}

void MeetingPlayer::setRate(float rate) {
    // Written as a negation so that a NaN is refused too.
    if (!(rate > 0) || rate == rate_) return;
    if (playing_) {
        // Taken before restart() replaces the base it is measured from. stopAt_ is left as it is,
        // so a sample still ends at its own time at the new rate.
        const double now = heardTime();
        rate_ = rate;
        time_ = std::max(0.0, now);
        restart(time_);
    } else {
        rate_ = rate;
    }
    changed.emit();
}

void MeetingPlayer::setSkipsSilence(bool skips) {
    if (skips == skipsSilence_) return;
    skipsSilence_ = skips;
    changed.emit();
}

void MeetingPlayer::setStarted(bool started) {
    if (started == started_) return;
    started_ = started;
    changed.emit();
}

void MeetingPlayer::startTicking() {
    // play() comes here again on a seek or a silence jump, so the earlier timer is cancelled
    // first.
    ticker_.cancel();
    std::weak_ptr<bool> alive = alive_;
    ticker_ = services_.timers->scheduleRepeating(
        std::chrono::milliseconds(std::lround(tickSeconds * 1000)), [this, alive, post = services_.post] {
            post([this, alive] {
                if (!alive.expired()) tick();
            });
        });
}

void MeetingPlayer::tick() {
    if (!playing_) return;
    // The end of an earlier generation does not match and is ignored.
    const bool ended = feed_ && feed_->endedGeneration.load(std::memory_order_acquire) == generation_;
    const double now = heardTime();
    if (now > 0) time_ = now;
    cursor_.follow(time_);
    if (ended || (stopAt_ && *stopAt_ <= time_)) {
        // The mix stops at the stop time, or runs on through silence to the meeting's end even when every
        // track stopped earlier, so the position never freezes: where the feed ended is where playback
        // stands, however late this tick came.
        const double end = stopAt_ ? std::min(*stopAt_, duration_) : duration_;
        // pause() clears stopAt_, so the end is worked out before it. It also sets time_ from
        // heardTime(), which can fall short while the output holds frames, so an ended feed gets
        // its exact end below.
        pause();
        if (ended) {
            time_ = end;
            cursor_.follow(time_);
            changed.emit();
        }
        return;
    }
    // Samples with a stop time are played without jumps. A jump is a full play(), so blocks
    // prepared for the silence are dropped.
    if (skipsSilence_ && !stopAt_) {
        if (auto jump = LorvanCore::MeetingPlayback::silenceJump(time_, segments_, 1.5, 0.3)) {
            play(*jump);
            return;
        }
    }
    changed.emit();
}

void MeetingPlayer::fetchThenPlay(double from, std::optional<double> until) {
    // A play() during a running fetch is ignored; the position and end of the first one are used.
    if (fetching_) return;
    fetching_ = true;
    fetchError_.reset();
    started_ = true;
    time_ = from;
    changed.emit();
    // The job works on copies of what it needs, and the index leads each result back to its place
    // in files_.
    struct Entry {
        std::size_t index;
        std::string track;
        std::filesystem::path cache;
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (files_[i].source.kind == RecordingSource::Kind::remote)
            entries.push_back({i, files_[i].source.track, files_[i].source.url});
    const std::string meetingID = LorvanCore::MeetingSyncLayout::meetingID(transcript_);
    // With no bucket set up, fetch stays empty and the job fails with the set-up message, along
    // the same path as a failed download.
    Fetch fetch = services_.bucket ? services_.bucket() : Fetch{};
    auto job = [entries, meetingID, fetch = std::move(fetch), post = services_.post,
                alive = std::weak_ptr<bool>(alive_), this, from, until](std::stop_token stop) {
        std::vector<std::size_t> fetched;
        std::optional<std::string> failure;
        for (const Entry& entry : entries) {
            try {
                if (!fetch) throw std::runtime_error(notSetUpMessage);
                std::error_code ignored;
                std::filesystem::create_directories(entry.cache.parent_path(), ignored);
                fetch(meetingID, entry.track, entry.cache, stop);
                fetched.push_back(entry.index);
            } catch (const std::exception& error) {
                failure = error.what();
                // The first failure ends the job; tracks already fetched are still marked as
                // cached below.
                break;
            }
        }
        post([this, alive, entries, fetched, failure, from, until] {
            if (alive.expired()) return;
            for (std::size_t index : fetched)
                if (index < files_.size())
                    files_[index].source = {RecordingSource::Kind::cached, files_[index].source.url, {}};
            // Cleared before play(), which looks for the files again only when no fetch is running
            // and would otherwise be turned away if it needed another fetch.
            fetching_ = false;
            if (failure) {
                fetchError_ = *failure;
                if (services_.fileLog) services_.fileLog("playback: could not fetch the recording: " + *failure);
                changed.emit();
                return;
            }
            changed.emit();
            play(from, until);
        });
    };
    if (services_.spawn)
        services_.spawn(std::move(job));
    else
        workers_.emplace_back(std::move(job));
}

}  // namespace LorvanApp
