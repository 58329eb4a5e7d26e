#pragma once
// Recordings both generated model sets hear: in each 1,280-sample frame the first 1,024 samples spell what
// the Parakeet set hears (GeneratedParakeetFrames.h) and sample 1,024 the CTC set's leading token
// (tests/CTC/fixtures/make_ctc_models.py: id + 1 = value × 4096, 0 the blank).
#include <random>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/CTC/CtcModels.h"
#include "DuzudAdeve/ASR/CTC/CtcTokenizer.h"
#include "DuzudAdeve/testing/GeneratedParakeetFrames.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/testing/ToneSpelledSpeech.h"

namespace DuzudAdeve::testing {

// The generated CTC 110M set (`folder`: its "parakeet-ctc-110m-coreml") where a boosting session looks for
// it, in the models folder of a scratch XDG_DATA_HOME, reached through a symbolic link as a user's folder
// may be.
class GeneratedCtcHome {
public:
    explicit GeneratedCtcHome(const std::filesystem::path& folder)
        : folder_("boost-home"), env_("XDG_DATA_HOME", folder_.path().c_str()) {
        const std::filesystem::path target = CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m);
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::create_directory_symlink(folder, target);
        models = CtcModels::loadDirect(target, CtcModelVariant::ctc110m);
        tokenizer = CtcTokenizer::load(target);
    }
    CtcModels models;
    std::shared_ptr<const CtcTokenizer> tokenizer;

private:
    ScratchFolder folder_;
    ScopedEnv env_;
};

// Parakeet pieces of the generated set.
constexpr int parakeetBig = 12;
constexpr int parakeetCat = 1;

inline void spellCtcTokens(std::vector<float>& samples, int firstFrame, const std::vector<int>& ids) {
    for (std::size_t k = 0; k < ids.size(); ++k)
        samples[(static_cast<std::size_t>(firstFrame) + k) * frameSamples + 1024] =
            static_cast<float>(ids[k] + 1) / 4096.0f;
}

// `frames` frames in which the Parakeet set hears "big cat" (at frames 2 and 5) while the CTC frames
// from frame 2 read the term `heardTerm` as one word.
inline std::vector<float> bigCatRecording(const CtcTokenizer& tokenizer, const std::string& heardTerm = "Bigcat",
                                          int frames = 40) {
    std::vector<float> samples(static_cast<std::size_t>(frames) * frameSamples, 0.0f);
    const FrameScript script{{2, {{{parakeetBig, 1.0f}}, 1}}, {5, {{{parakeetCat, 1.0f}}, 1}}};
    writeFrames(samples.data(), frameSamples, 1, script, frames);
    spellCtcTokens(samples, 2, tokenizer.encode(heardTerm));
    return samples;
}

// `frames` frames (six seconds by default) in which the generated unified Parakeet set hears "big cat" at
// each of `at` (tones at that frame and three later, over faint noise,
// tests/ParakeetUnified/fixtures/make_parakeetunified_models.py) while the CTC frames from there read
// `heardTerm` as one word. The CTC spelling sits in samples 1,024 to 1,027 of each frame, which the
// unified encoder's middle mel frames never reach; they are kept silent elsewhere, where the CTC set must
// hear blanks.
inline std::vector<float> unifiedNearMissRecording(const CtcTokenizer& tokenizer, const std::string& heardTerm = "Bigcat",
                                                   const std::vector<int>& at = {10}, int frames = 75) {
    constexpr int unifiedBig = 12, unifiedCat = 1;
    std::vector<SpelledTone> tones;
    for (const int frame : at) {
        tones.push_back({24 + 8 * unifiedBig, frame});
        tones.push_back({24 + 8 * unifiedCat, frame + 3});
    }
    auto samples = toneSpelledSpeech(tones, static_cast<std::size_t>(frames) * frameSamples);
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.03f);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] += noise(random);
        if (i % frameSamples >= 1024 && i % frameSamples < 1028) samples[i] = 0.0f;
    }
    for (const int frame : at) spellCtcTokens(samples, frame, tokenizer.encode(heardTerm));
    return samples;
}

}  // namespace DuzudAdeve::testing
