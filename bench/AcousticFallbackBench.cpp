// acoustic-fallback: the speaker labels the acoustic fallback (no speaker models) gives 30-s windows
// of the live speaker pass: one voice alone, with every other turn 6, 12 or 18 dB quieter, under noise 25
// dB below it or a fan's hum 20 dB below it, or only what the echo canceller left of it; two voices (every
// woman against every man, two men, clean and under noise) and three, every one of them speaking. Judged on
// the held-out families, whose voices no setting was fitted on, each on its own: a second synthesizer's
// (flite), a third's (festival's diphone voices) and a fourth (festival's Czech, Finnish and Catalan voices
// reading English): exact windows (as many labels as voices) over windows, goal >= 0.95 in each, and no
// one-voice window with more than one label.
// `--family flite|festival|foreign` judges that family alone; `--fit` prints the espeak-ng set it was fitted
// on instead, `--both` that set and the held-out families; `--rows` every window; `--seeds N` draws every
// window but those 6 or 18 dB quieter or under a fan from a seed N past its own (`--fit --seeds 100`: more
// espeak-ng windows to fit on).
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "audio/Speakers/AcousticWindowDiarizer.h"
#include "audio/testing/DiarizerVoices.h"

namespace {

using namespace LorvanAudio;

struct Tally {
    int windows = 0, exact = 0, oneVoice = 0, oneVoiceSplit = 0;
};

Tally judge(testing::VoiceTable table, const char* what, bool rows, std::uint32_t seeds) {
    AcousticWindowDiarizer acoustic(AcousticWindowDiarizer::defaultDiarizer(nullptr));
    Tally tally;
    std::map<std::string, std::pair<int, int>> byKind;  // exact, windows
    auto windows = testing::fallbackWindows(table, 30, seeds);
    for (auto& window : testing::lineWindows(table)) windows.push_back(std::move(window));
    for (const auto& window : windows) {
        const auto labelled = acoustic.cluster(window.meeting.samples, 0, testing::speechSpans(window.meeting), 16000);
        const auto result = testing::score(window.meeting, labelled);
        const bool exact = result.clusters == window.cast.size();
        ++tally.windows;
        tally.exact += exact;
        if (window.cast.size() == 1) {
            ++tally.oneVoice;
            tally.oneVoiceSplit += result.clusters > 1;
        }
        byKind[window.kind].first += exact;
        ++byKind[window.kind].second;
        if (rows) {
            std::string voices;
            for (int v : window.cast) voices += " " + std::to_string(v);
            std::printf("  %-44s%-7s %zu labels, speaker error %.2f\n", window.kind.c_str(), voices.c_str(),
                        result.clusters, result.error);
        }
    }
    std::printf("%s:\n", what);
    for (const auto& [kind, counts] : byKind)
        std::printf("  %-44s %2d of %2d exact\n", kind.c_str(), counts.first, counts.second);
    std::printf("  all: %d of %d exact, %d of %d one-voice windows split\n", tally.exact, tally.windows,
                tally.oneVoiceSplit, tally.oneVoice);
    return tally;
}

struct Family {
    const char* name;
    testing::VoiceTable table;
    bool (*available)();
    const char* missing;  // what the build lacked, when it did not render the family
};

constexpr Family heldOutFamilies[] = {
    {"flite", testing::VoiceTable::flite, testing::fliteVoicesAvailable, "ffmpeg without its flite source"},
    {"festival", testing::VoiceTable::festival, testing::festivalVoicesAvailable,
     "scripts/bootstrap installs festival and its kal, ked, pc and lp voices"},
    {"foreign", testing::VoiceTable::foreign, testing::foreignVoicesAvailable,
     "scripts/bootstrap installs festival and its Czech, Finnish and Catalan voices"},
};

int usage() {
    std::fprintf(stderr,
                 "usage: acoustic-fallback [--fit | --both | --family flite|festival|foreign] [--rows] [--seeds N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool fit = false, heldOut = true, rows = false;
    std::uint32_t seeds = 0;
    const Family* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fit") == 0) {
            fit = true;
            heldOut = false;
        } else if (std::strcmp(argv[i], "--both") == 0) {
            fit = heldOut = true;
        } else if (std::strcmp(argv[i], "--rows") == 0) {
            rows = true;
        } else if (std::strcmp(argv[i], "--seeds") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || argv[i][0] == '-' || n > UINT32_MAX) {
                std::fprintf(stderr, "acoustic-fallback: --seeds takes a whole number, not \"%s\"\n", argv[i]);
                return 2;
            }
            seeds = std::uint32_t(n);
        } else if (std::strcmp(argv[i], "--family") == 0 && i + 1 < argc) {
            ++i;
            for (const auto& family : heldOutFamilies)
                if (std::strcmp(argv[i], family.name) == 0) only = &family;
            if (!only) return usage();
        } else {
            return usage();
        }
    }
    if (only && fit) return usage();
    if (fit) {
        if (!testing::diarizerVoicesAvailable()) {
            std::printf("acoustic-fallback: the espeak-ng voices were not rendered\n");
            return 1;
        }
        Tally all;
        for (auto [table, name] : {std::pair{testing::VoiceTable::pitched, "espeak-ng, pitched table (fitted on)"},
                                   std::pair{testing::VoiceTable::level, "espeak-ng, one-pitch table (fitted on)"},
                                   std::pair{testing::VoiceTable::heldOut, "espeak-ng, own sentences (fitted on)"}}) {
            const auto t = judge(table, name, rows, seeds);
            all.windows += t.windows;
            all.exact += t.exact;
            all.oneVoice += t.oneVoice;
            all.oneVoiceSplit += t.oneVoiceSplit;
        }
        std::printf("fitted-on set: %.2f exact (%d of %d), %d of %d one-voice windows split\n",
                    double(all.exact) / all.windows, all.exact, all.windows, all.oneVoiceSplit, all.oneVoice);
        if (!heldOut) return 0;
    }
    std::vector<const Family*> families;
    for (const auto& family : heldOutFamilies)
        if (!only || only == &family) families.push_back(&family);
    for (const auto* family : families)
        if (!family->available()) {
            std::printf("acoustic-fallback: %s's voices were not rendered (%s)\n", family->name, family->missing);
            return 1;
        }
    double worst = 1;
    bool met = true;
    std::string figures;
    for (const auto* family : families) {
        const auto tally = judge(family->table, (std::string(family->name) + " (held out)").c_str(), rows, seeds);
        const double share = double(tally.exact) / tally.windows;
        worst = std::min(worst, share);
        met = met && share >= 0.95 && tally.oneVoiceSplit == 0;
        char figure[160];
        std::snprintf(figure, sizeof figure, "%s%s %.2f, %d of %d, %d of %d one-voice windows split",
                      figures.empty() ? "" : "; ", family->name, share, tally.exact, tally.windows, tally.oneVoiceSplit,
                      tally.oneVoice);
        figures += figure;
    }
    std::printf(
        "acoustic-fallback: %.2f exact windows at worst (%s; 30-s windows of held-out voices; goals >= 0.95 "
        "in each and no one-voice window with more than one label)\n",
        worst, figures.c_str());
    return met ? 0 : 1;
}
