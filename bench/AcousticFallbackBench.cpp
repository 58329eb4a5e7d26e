// acoustic-fallback: the speaker labels the acoustic fallback (no speaker models) gives 30-s windows
// of the live speaker pass: one voice alone, with every other turn 6, 12 or 18 dB quieter, under noise 25
// dB below it or a fan's hum 20 dB below it; two voices (a woman against a man, two men, clean and under
// noise) and three. Judged on the held-out families, whose voices no setting was fitted on, each on its
// own: a second synthesizer's (flite) and a third's (festival): exact windows (as many labels as voices)
// over windows, goal >= 0.95 in each, and no one-voice window with more than one label. `--fit` prints
// the espeak-ng set it was fitted on instead, `--both` both; `--rows` (last) every window.
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>

#include "audio/Speakers/AcousticWindowDiarizer.h"
#include "audio/testing/DiarizerVoices.h"

namespace {

using namespace LorvanAudio;

struct Tally {
    int windows = 0, exact = 0, oneVoice = 0, oneVoiceSplit = 0;
};

Tally judge(testing::VoiceTable table, const char* what, bool rows) {
    AcousticWindowDiarizer acoustic(AcousticWindowDiarizer::defaultDiarizer(nullptr));
    Tally tally;
    std::map<std::string, std::pair<int, int>> byKind;  // exact, windows
    auto windows = testing::fallbackWindows(table);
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

}  // namespace

int main(int argc, char** argv) {
    const bool both = argc > 1 && std::strcmp(argv[1], "--both") == 0;
    const bool fit = both || (argc > 1 && std::strcmp(argv[1], "--fit") == 0);
    const bool rows = argc > 1 && (std::strcmp(argv[argc - 1], "--rows") == 0);
    if (!testing::fliteVoicesAvailable() && !(fit && !both)) {
        std::printf("acoustic-fallback: flite's voices were not rendered (ffmpeg without its flite source)\n");
        return 1;
    }
    if (fit) {
        if (!testing::diarizerVoicesAvailable()) {
            std::printf("acoustic-fallback: the espeak-ng voices were not rendered\n");
            return 1;
        }
        Tally all;
        for (auto [table, name] : {std::pair{testing::VoiceTable::pitched, "espeak-ng, pitched table (fitted on)"},
                                   std::pair{testing::VoiceTable::level, "espeak-ng, one-pitch table (fitted on)"},
                                   std::pair{testing::VoiceTable::heldOut, "espeak-ng, own sentences (fitted on)"}}) {
            const auto t = judge(table, name, rows);
            all.windows += t.windows;
            all.exact += t.exact;
            all.oneVoice += t.oneVoice;
            all.oneVoiceSplit += t.oneVoiceSplit;
        }
        std::printf("fitted-on set: %.2f exact (%d of %d), %d of %d one-voice windows split\n",
                    double(all.exact) / all.windows, all.exact, all.windows, all.oneVoiceSplit, all.oneVoice);
        if (!both) return 0;
    }
    if (!testing::festivalVoicesAvailable()) {
        std::printf("acoustic-fallback: festival's voices were not rendered (scripts/bootstrap installs festival "
                    "and its kal, ked, pc and lp voices)\n");
        return 1;
    }
    const auto flite = judge(testing::VoiceTable::flite, "flite (held out)", rows);
    const auto festival = judge(testing::VoiceTable::festival, "festival (held out)", rows);
    const double fliteShare = double(flite.exact) / flite.windows, festivalShare = double(festival.exact) / festival.windows;
    std::printf(
        "acoustic-fallback: %.2f exact windows at worst (flite %.2f, %d of %d, %d of %d one-voice windows split; "
        "festival %.2f, %d of %d, %d of %d split; 30-s windows of held-out voices; goals >= 0.95 in each and no "
        "one-voice window with more than one label)\n",
        std::min(fliteShare, festivalShare), fliteShare, flite.exact, flite.windows, flite.oneVoiceSplit,
        flite.oneVoice, festivalShare, festival.exact, festival.windows, festival.oneVoiceSplit, festival.oneVoice);
    return fliteShare >= 0.95 && festivalShare >= 0.95 && flite.oneVoiceSplit + festival.oneVoiceSplit == 0 ? 0 : 1;
}
