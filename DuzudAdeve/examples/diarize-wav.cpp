// Tells who spoke when in a recording, as a library user would:
//
//   diarize-wav --diarizer sortformer-offline [--reference FILE.rttm [--collar SECONDS]] RECORDING.wav
//
// makes the diarizer's model present through the hub (progress on standard error), diarizes the
// recording and prints one line per segment: speaker, start and end in seconds, mean activity. With a
// reference it prints the diarization error rate, its three parts and which speaker is which
// (collar 0.25 s unless given).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "DuzudAdeve/Diarizer/Scoring/DiarizationDER.h"
#include "DuzudAdeve/Diarizer/Sortformer/OfflineSortformerDiarizer.h"
#include "DuzudAdeve/Shared/TextValue.h"

using namespace DuzudAdeve;

namespace {

int usage() {
    std::cerr << "usage: diarize-wav --diarizer sortformer-offline [--reference FILE.rttm [--collar SECONDS]] "
                 "RECORDING.wav\n";
    return 2;
}

struct Turn {
    std::string speaker;
    float start = 0;
    float end = 0;
    float activity = 0;
};

void showProgress(const DownloadProgress& progress) {
    std::fprintf(stderr, "\rdownloading the model: %3.0f%%", progress.fractionCompleted * 100);
}

std::vector<Turn> sortformerOffline(const std::string& recording) {
    OfflineSortformerDiarizer diarizer;
    diarizer.initializeFromHuggingFace(platform::ComputeUnits::all, showProgress);
    std::fprintf(stderr, "\n");
    const auto timeline = diarizer.processComplete(std::filesystem::path(recording));
    std::vector<Turn> turns;
    for (const auto& [slot, speaker] : timeline->speakers())
        for (const auto& segment : speaker->finalizedSegments())
            turns.push_back({"S" + std::to_string(slot + 1), segment.startTime(), segment.endTime(), segment.activity});
    return turns;
}

// The diarizers this program knows, by the name given to --diarizer.
const std::map<std::string, std::vector<Turn> (*)(const std::string&)> diarizers{
    {"sortformer-offline", sortformerOffline},
};

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> diarizer;
    std::optional<std::string> reference;
    std::optional<std::string> recording;
    double collar = 0.25;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (argument == "--diarizer") {
            if (!(diarizer = value()) || !diarizers.count(*diarizer)) return usage();
        } else if (argument == "--reference") {
            if (!(reference = value())) return usage();
        } else if (argument == "--collar") {
            const auto raw = value();
            const auto parsed = raw ? TextValue::parseDouble(*raw) : std::nullopt;
            if (!parsed || !(*parsed >= 0)) return usage();
            collar = *parsed;
        } else if (!argument.starts_with("--") && !recording) {
            recording = argument;
        } else {
            return usage();
        }
    }
    if (!diarizer || !recording) return usage();

    try {
        auto turns = diarizers.at(*diarizer)(*recording);
        std::stable_sort(turns.begin(), turns.end(), [](const Turn& a, const Turn& b) { return a.start < b.start; });
        for (const auto& turn : turns)
            std::printf("%s\t%.2f\t%.2f\tactivity %.3f\n", turn.speaker.c_str(), turn.start, turn.end, turn.activity);
        if (reference) {
            std::ifstream file(*reference);
            if (!file) throw std::runtime_error("cannot read " + *reference);
            std::stringstream text;
            text << file.rdbuf();
            std::vector<DERSpeakerSegment> hypothesis;
            for (const auto& turn : turns) hypothesis.push_back({turn.speaker, turn.start, turn.end});
            const auto score = DiarizationDER::compute(DiarizationDER::parseRTTM(text.str()), hypothesis, 0.01, collar);
            std::printf("DER %.2f%% (collar %.2f s): miss %.2f s, false alarm %.2f s, confusion %.2f s of %.2f s of speech\n",
                        score.der * 100, collar, score.miss, score.falseAlarm, score.confusion, score.totalRefSpeech);
            for (const auto& [ours, theirs] : score.mapping)
                std::printf("speaker %s is %s\n", ours.c_str(), theirs.c_str());
        }
    } catch (const std::exception& error) {
        std::cerr << "diarize-wav: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
