#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "LorvanCore/Live/AudioWindowProviding.h"
#include "LorvanCore/Live/SegmentTranscribing.h"
#include "LorvanCore/Live/VoiceActivityDetecting.h"
#include "LorvanCore/Live/WindowDiarizing.h"

namespace LorvanCore::testing {

// A detector that closes what its script says: each block takes the next entry of `closes` (none once
// they run out) and moves the position on by the block's length at 16 kHz.
class ScriptedDetector : public VoiceActivityDetecting {
public:
    std::deque<std::vector<AudioSegmentRecord>> closes;
    std::optional<AudioSegmentRecord> open;  // what `flush` returns, once
    std::int64_t samples = 0;

    std::int64_t positionMilliseconds() const override { return samples / 16; }
    std::vector<AudioSegmentRecord> append(std::span<const float> block, AudioTrack) override {
        samples += static_cast<std::int64_t>(block.size());
        if (closes.empty()) return {};
        auto out = std::move(closes.front());
        closes.pop_front();
        return out;
    }
    std::optional<AudioSegmentRecord> flush(AudioTrack) override { return std::exchange(open, std::nullopt); }
    std::optional<std::int64_t> openSegmentStartMs() const override {
        return open ? std::optional(open->startMs) : std::nullopt;
    }
};

// A recogniser and a window that answer through the function the test gives. Previews go to their own
// script when one is given, otherwise to the full recognition.
class ScriptedTranscriber : public SegmentTranscribing {
public:
    using Script = std::function<std::vector<TimedWord>(std::span<const float>, AudioTrack, int64_t)>;
    explicit ScriptedTranscriber(Script script, Script preview = {})
        : script_(std::move(script)), preview_(std::move(preview)) {}
    std::vector<TimedWord> transcribe(std::span<const float> samples, AudioTrack source, int64_t startMs) override {
        return script_(samples, source, startMs);
    }
    std::vector<TimedWord> preview(std::span<const float> samples, AudioTrack source, int64_t startMs) override {
        return preview_ ? preview_(samples, source, startMs) : script_(samples, source, startMs);
    }

private:
    Script script_;
    Script preview_;
};

class ScriptedWindow : public AudioWindowProviding {
public:
    using Script = std::function<std::vector<float>(std::int64_t, std::int64_t, AudioTrack)>;
    explicit ScriptedWindow(Script script) : script_(std::move(script)) {}
    std::vector<float> samples(std::int64_t fromMs, std::int64_t toMs, AudioTrack source) override {
        return script_(fromMs, toMs, source);
    }

private:
    Script script_;
};

// A window diarizer that answers through the function the test gives and counts its calls.
class ScriptedDiarizer : public WindowDiarizing {
public:
    using Script = std::function<std::vector<SpeakerReconciler::Span>(std::span<const float>, int64_t,
                                                                      const std::vector<SpeakerReconciler::Span>&)>;
    explicit ScriptedDiarizer(Script script) : script_(std::move(script)) {}
    std::vector<SpeakerReconciler::Span> cluster(std::span<const float> samples, int64_t windowStartMs,
                                                 const std::vector<SpeakerReconciler::Span>& spans, double) override {
        ++calls;
        return script_(samples, windowStartMs, spans);
    }
    std::atomic<int> calls{0};

private:
    Script script_;
};

}  // namespace LorvanCore::testing
