#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "audio/Speakers/NeuralSpeakerEmbedder.h"
#include "audio/Voice/KaldiFbank.h"

namespace LorvanApp::CLI {

namespace {

// One second of a 1 kHz sine at half scale: its energy falls in one known filterbank band.
std::vector<float> speakerModelTone() {
    std::vector<float> tone(16000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 16000.0));
    return tone;
}

// One second of noise in [0, 0.3) from a seeded 64-bit linear congruential generator.
std::vector<float> speakerModelNoise() {
    std::vector<float> noise(16000);
    std::uint64_t state = 42;
    for (auto& sample : noise) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        sample = static_cast<float>(static_cast<double>(state >> 33) / 2147483648.0 * 0.3);
    }
    return noise;
}

}  // namespace

// `--speaker-model`: whether the speaker model is there, whether the filterbank under it puts a 1 kHz
// tone in the right band, and whether the model tells different audio apart and repeats itself.
int speakerModelJob(const JobCall& call) {
    auto& out = call.out;
    LorvanAudio::SpeakerModel model(call.setup.transcribe.modelsDirectory);
    out << "model:      " << (model.isInstalled() ? call.shown(model.url().string()) : "not installed") << "\n";
    const auto tone = speakerModelTone();
    const auto frames = LorvanAudio::KaldiFbankProbe::raw(tone);
    if (!frames.empty() && !frames.front().empty()) {
        const auto& first = frames.front();
        const auto band = std::max_element(first.begin(), first.end()) - first.begin();
        out << "filterbank: 1 kHz peaks in band " << band << ", expected 27 \u2014 "
            << (std::abs(band - 27) <= 1 ? "correct" : "WRONG") << "\n";
    }
    out << std::flush;
    const auto embedder = model.embedder();
    if (!embedder) return 0;
    const auto noise = speakerModelNoise();
    std::optional<LorvanAudio::VoiceFeatures::Embedding> a, b, c;
    try {
        if ((a = embedder->embed(tone, 16000)) && (b = embedder->embed(noise, 16000))) c = embedder->embed(tone, 16000);
    } catch (const std::exception&) {
    }
    if (a && b && c)
        out << format("model:      differs on different audio: %.4f", {static_cast<double>(b->distance(*a))}) << "\n"
            << format("model:      repeats on the same audio:  %.4f", {static_cast<double>(c->distance(*a))}) << "\n";
    else
        out << "model:      produced no embedding\n";
    out << std::flush;
    return 0;
}

}  // namespace LorvanApp::CLI
