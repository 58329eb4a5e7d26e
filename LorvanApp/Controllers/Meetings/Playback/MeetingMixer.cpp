/*
 * Turns several audio files into one mono signal on the meeting's time axis. Construction opens
 * the files and fixes the output frame where each begins; start() seeks them all and, for a rate
 * other than 1, makes a stretcher; render() then pulls from mix() directly or through that
 * stretcher. In mix() each source adds its samples to a zeroed block, and frame_, the one clock
 * they share, moves on, so a track not yet begun or already over simply adds nothing. start() has
 * to precede render(), as it positions the files and makes their rate converters.
 */
#include "LorvanApp/Controllers/Meetings/Playback/MeetingMixer.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>

#include "platform/audio/AudioFileInput.h"
#include "platform/audio/PcmBlock.h"
#include "platform/audio/Resampler.h"

namespace LorvanApp {

namespace {
constexpr std::int64_t kReadFrames = 4096;
}

// One track: its file, read in blocks and converted to the output rate, starting at `first` (output
// frames on the meeting axis).
struct MeetingMixer::Source {
    std::unique_ptr<platform::AudioFileInput> input;
    double offset = 0;
    std::int64_t first = 0;  // output frame of the file's first sample
    std::int64_t last = 0;   // output frame just after its last one
    std::unique_ptr<platform::Resampler> resampler;
    std::vector<float> ready;  // converted samples not yet mixed
    std::size_t readyFrom = 0;
    std::vector<float> mono;
    bool eof = false;

    // Positions the track so its next sample is output frame `frame`.
    void seek(std::int64_t frame, double outputRate) {
        // A track that begins after this frame is read from its start, and addTo() leaves the gap.
        // Otherwise the distance is scaled to the file's rate: 96000 output frames at 48000 Hz are
        // frame 32000 of a 16000 Hz file.
        const std::int64_t into = std::max<std::int64_t>(0, frame - first);
        input->seek(std::int64_t(std::llround(double(into) * input->sampleRate() / outputRate)));
        // Made anew for each seek, so that no samples held from the old position come out first.
        resampler = input->sampleRate() == outputRate
                        ? nullptr
                        : std::make_unique<platform::Resampler>(input->sampleRate(), outputRate,
                                                                platform::Resampler::Quality::high);
        ready.clear();
        readyFrom = 0;
        eof = false;
    }

    // Adds up to `frames` of the track's samples to `out`, which starts at output frame `at`.
    void addTo(float* out, std::size_t frames, std::int64_t at) {
        // A track not yet begun leaves the head of the block alone: with first 48000 and at 47500,
        // its first sample lands in out[500].
        std::size_t skip = at < first ? std::size_t(std::min<std::int64_t>(first - at, std::int64_t(frames))) : 0;
        for (std::size_t i = skip; i < frames;) {
            if (readyFrom == ready.size()) {
                ready.clear();
                readyFrom = 0;
                if (eof) return;
                platform::PcmBlock block = input->read(kReadFrames);
                if (block.frames == 0) {
                    eof = true;
                    // The converter's tail goes into ready, so the loop goes round again to mix it
                    // before eof ends the track.
                    if (resampler) resampler->finish(ready);
                    continue;
                }
                platform::appendMonoConverted(block, resampler.get(), mono, ready);
                continue;
            }
            const std::size_t n = std::min(frames - i, ready.size() - readyFrom);
            for (std::size_t k = 0; k < n; ++k) out[i + k] += ready[readyFrom + k];
            readyFrom += n;
            i += n;
        }
    }
};

struct MeetingMixer::Stretch {
    soundtouch::SoundTouch touch;
};

MeetingMixer::MeetingMixer(const std::vector<Track>& tracks, double outputRate, double end)
    : outputRate_(outputRate), end_(end) {
    for (const Track& track : tracks) {
        try {
            auto source = std::make_unique<Source>();
            source->input = platform::AudioFileInput::open(track.file);
            source->offset = track.offset;
            source->first = std::int64_t(std::llround(track.offset * outputRate));
            const double seconds = double(source->input->length()) / source->input->sampleRate();
            source->last = source->first + std::int64_t(std::llround(seconds * outputRate));
            end_ = std::max(end_, track.offset + seconds);
            sources_.push_back(std::move(source));
        } catch (const std::exception&) {
            // A track that cannot be read is left out; the others play.
        }
    }
    // Worked out after the loop, because a track may have moved end_ later.
    endFrame_ = std::int64_t(std::llround(end_ * outputRate_));
    stopFrame_ = endFrame_;
}

MeetingMixer::~MeetingMixer() = default;

std::size_t MeetingMixer::trackCount() const {
    return sources_.size();
}

void MeetingMixer::start(double time, double rate, std::optional<double> until) {
    frame_ = std::clamp<std::int64_t>(std::int64_t(std::llround(time * outputRate_)), 0, endFrame_);
    // An end before the start gives an empty mix; one past the meeting's end stops there.
    stopFrame_ = until ? std::clamp<std::int64_t>(std::int64_t(std::llround(*until * outputRate_)), frame_, endFrame_)
                       : endFrame_;
    rate_ = rate > 0 ? rate : 1;
    drained_ = false;
    for (auto& source : sources_) {
        try {
            source->seek(frame_, outputRate_);
        } catch (const std::exception&) {
            source->eof = true;
        }
    }
    if (std::abs(rate_ - 1) < 1e-6) {
        stretch_.reset();
        return;
    }
    stretch_ = std::make_unique<Stretch>();
    stretch_->touch.setSampleRate(unsigned(outputRate_));
    stretch_->touch.setChannels(1);
    stretch_->touch.setTempo(rate_);
}

std::size_t MeetingMixer::mix(float* out, std::size_t frames) {
    const std::size_t n = std::size_t(std::clamp<std::int64_t>(stopFrame_ - frame_, 0, std::int64_t(frames)));
    std::fill(out, out + n, 0.0f);
    for (auto& source : sources_) {
        if (source->eof && source->readyFrom == source->ready.size()) continue;
        try {
            source->addTo(out, n, frame_);
        } catch (const std::exception&) {
            source->eof = true;  // a file that fails halfway goes quiet; the others play on
        }
    }
    // The tracks are summed, so two loud ones can pass full scale: 0.7 and 0.6 give 1.3, which
    // becomes 1.0.
    for (std::size_t i = 0; i < n; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
    frame_ += std::int64_t(n);
    return n;
}

std::size_t MeetingMixer::render(float* out, std::size_t frames) {
    if (!stretch_) return mix(out, frames);
    auto& touch = stretch_->touch;
    std::size_t got = 0;
    // Takes what the stretcher has ready, and feeds it another block only while the request is
    // still short.
    while (got < frames) {
        got += touch.receiveSamples(out + got, unsigned(frames - got));
        if (got == frames) break;
        if (drained_) break;
        scratch_.resize(kReadFrames);
        const std::size_t n = mix(scratch_.data(), scratch_.size());
        if (n > 0) touch.putSamples(scratch_.data(), unsigned(n));
        // A short mix means the stop was reached; when the stop falls on a block boundary, the
        // next mix gives 0 and comes here too. The flush pushes out what the stretcher still
        // holds, and drained_ keeps it to one per start.
        if (n < scratch_.size()) {
            touch.flush();
            drained_ = true;
        }
    }
    return got;
}

bool MeetingMixer::finished() const {
    if (frame_ < stopFrame_) return false;
    // With a stretcher, the mix reaches its stop before the last stretched samples have been
    // collected.
    return !stretch_ || (drained_ && stretch_->touch.numSamples() == 0);
}

}  // namespace LorvanApp
