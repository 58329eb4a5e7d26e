// VocabularyBoostingSession::rescore over ten minutes of crafted recordings in 15-s windows with their
// token timings and a vocabulary of 100 terms, on the generated CTC 110M set: the time outside the CTC
// model predictions (each prediction timed by a wrapper of the models) as a share of the audio.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "DuzudAdeve/ASR/CustomVocabulary/VocabularyBoostingSession.h"
#include "DuzudAdeve/testing/GeneratedBoostingSpeech.h"
#include "TimedModel.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using namespace DuzudAdeve;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int windows = 40;  // 10 minutes
// 15 s at 16,000 samples a second.
constexpr int windowSamples = 240000;
// Each word owns a slot of 12 frames of 0.08 s, or 0.96 s. Fifteen slots end at 14.4 s and so fit
// in a window; a longer slot or more words must still stay under 15 s.
constexpr int wordFrames = 12;

struct Window {
    std::string text;
    std::vector<TokenTiming> timings;
    std::vector<float> audio;
};

}  // namespace

int main() {
    // A writable array, because mkdtemp replaces the X characters in place; home then holds the
    // real directory name.
    char home[] = "/tmp/vocabulary-boost-XXXXXX";
    if (!mkdtemp(home)) return 1;
    // Set before the default cache directory is asked for, so that the model folder resolves
    // inside the temporary directory and not in the user's own data.
    setenv("XDG_DATA_HOME", home, 1);
    const fs::path folder = CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m);
    // Only the parents are created: the last component becomes the link itself, and making it a
    // directory first would cause the symlink call to fail.
    fs::create_directories(folder.parent_path());
    fs::create_directory_symlink(fs::path(CTC_TEST_MODELS) / "parakeet-ctc-110m-coreml", folder);

    CtcModels models = CtcModels::loadDirect(folder, CtcModelVariant::ctc110m);
    // Both models are wrapped before the session and the spotter are built from them, so the
    // predictions of either add to the shared wallNanos counter.
    models.melSpectrogram = std::make_shared<miravo::bench::TimedModel>(models.melSpectrogram);
    models.encoder = std::make_shared<miravo::bench::TimedModel>(models.encoder);
    const auto tokenizer = CtcTokenizer::load(folder);

    std::mt19937 random(5);
    const std::vector<std::string> syllables{"ka", "ro", "mi", "te", "lu", "po", "sa", "ne", "vi", "do", "ga", "re"};
    const auto made = [&](int parts) {
        std::string word;
        for (int i = 0; i < parts; ++i) word += syllables[random() % syllables.size()];
        return word;
    };
    CustomVocabularyContext vocabulary;
    // Kept at index 0, apart from the 99 random terms of six or eight letters that follow. The
    // near-miss branch draws from indices 1 to 99 and so never picks it.
    vocabulary.terms.emplace_back("Bigcat");
    while (vocabulary.terms.size() < 100) vocabulary.terms.emplace_back(made(3 + static_cast<int>(random() % 2)));
    const std::vector<std::string> common{"the", "cat", "dog", "sat", "on", "mat", "a", "log", "bird", "fish", "and"};

    // Each window: 15 words of 0.8 s, the CTC frames spelling each; every third window says "big cat"
    // where the frames read "Bigcat", and some words are near-misses of terms.
    std::vector<Window> data;
    for (int w = 0; w < windows; ++w) {
        Window window;
        window.audio.assign(windowSamples, 0.0f);
        for (int i = 0; i < 15; ++i) {
            std::string heard;
            std::vector<std::string> written;
            // Holds in 14 of the 40 windows. One heard word is paired with two written ones, which
            // makes the rescorer face a term split across two tokens.
            if (w % 3 == 0 && i == 4) {
                heard = "Bigcat";
                written = {"big", "cat"};
            } else if (i % 5 == 2) {
                // Words 2, 7 and 12 of each window. The audio spells the term itself while the
                // text gets a copy with one letter set to 'e'; if that letter already was an 'e',
                // the text matches the term.
                heard = vocabulary.terms[1 + random() % 99].text();
                std::string near = heard;
                near[random() % near.size()] = 'e';
                written = {near};
            } else {
                heard = common[random() % common.size()];
                written = {heard};
            }
            auto ids = tokenizer->encode(heard);
            // At most 11 ids, one fewer than the frames of the slot.
            ids.resize(std::min<std::size_t>(ids.size(), wordFrames - 1));
            testing::spellCtcTokens(window.audio, i * wordFrames, ids);
            const double start = i * wordFrames * 0.08;
            for (std::size_t k = 0; k < written.size(); ++k) {
                // A second written word starts 0.4 s after the first. For word 4, whose slot
                // begins at frame 48 or 3.84 s, "big" lasts from 3.84 to 4.19 s and "cat" from
                // 4.24 to 4.59 s, before the slot ends at 4.80 s.
                const double from = start + 0.4 * static_cast<double>(k);
                // U+2581 is the SentencePiece mark for the start of a word, so each timing stands
                // for a whole word of the text.
                window.timings.push_back({"\u2581" + written[k], 0, from, from + 0.35, 1.0f});
                window.text += (window.text.empty() ? "" : " ") + written[k];
            }
        }
        data.push_back(std::move(window));
    }

    const VocabularyBoostingSession session(vocabulary, models, std::nullopt);
    double best = 1e300;
    double bestModel = 0;
    int boosted = 0;
    for (int run = 0; run < 3; ++run) {
        // The counter is static and keeps adding up, so it is cleared before each run; otherwise
        // earlier predictions would be subtracted from this run's total.
        miravo::bench::TimedModel::wallNanos = 0;
        boosted = 0;
        const auto start = Clock::now();
        for (const auto& window : data)
            if (const auto out = session.rescore(window.text, window.timings, window.audio); out && out->wasModified)
                ++boosted;
        const double total = std::chrono::duration<double>(Clock::now() - start).count();
        const double model = static_cast<double>(miravo::bench::TimedModel::wallNanos.load()) * 1e-9;
        // The best run is the one with the least time outside the model, not the shortest total,
        // and its model time is kept with it so that both printed figures come from the same run.
        if (total - model < best) {
            best = total - model;
            bestModel = model;
        }
    }
    // Where the time goes: the spotter alone, then the rescorer alone on the spotter's frames.
    const CtcKeywordSpotter spotter(models, static_cast<int>(models.vocabulary.size()));
    const auto rescorer = VocabularyRescorer::create(spotter, session.vocabulary(), VocabularyRescorer::Config::standard(),
                                                     std::nullopt);
    // Cleared again, since the spotting pass below calls the wrapped models too and their time is
    // taken off.
    miravo::bench::TimedModel::wallNanos = 0;
    auto mark = Clock::now();
    std::vector<SpotKeywordsResult> spotted;
    for (const auto& window : data) spotted.push_back(spotter.spotKeywordsWithLogProbs(window.audio, session.vocabulary()));
    const double spotting = std::chrono::duration<double>(Clock::now() - mark).count() -
                            static_cast<double>(miravo::bench::TimedModel::wallNanos.load()) * 1e-9;
    mark = Clock::now();
    // Works from the stored log probabilities and frame durations, so no prediction time is
    // subtracted. The clock was restarted above to leave spotting out.
    for (std::size_t w = 0; w < data.size(); ++w)
        rescorer.ctcTokenRescore(data[w].text, data[w].timings, spotted[w].logProbs, spotted[w].frameDuration, 4.5f, 0.5,
                                 0.55f);
    const double rescoring = std::chrono::duration<double>(Clock::now() - mark).count();
    std::printf("spotting outside the model %.3f s, rescoring %.3f s\n", spotting, rescoring);
    // Removes the link to the models but not what it points to, as remove_all does not follow
    // symbolic links.
    fs::remove_all(home);
    // 40 windows make 600 s, so the goal of 0.002 allows 1.2 s outside the predictions.
    const double audioSeconds = windows * 15.0;
    std::printf("%d of %d windows rewritten; model predictions %.3f s, outside them %.3f s\n", boosted, windows,
                bestModel, best);
    std::printf("vocabulary-boost: %.5f of the audio's duration spent outside the CTC model predictions "
                "(100 terms, 15-s windows; goal <= 0.002)\n",
                best / audioSeconds);
    return 0;
}
