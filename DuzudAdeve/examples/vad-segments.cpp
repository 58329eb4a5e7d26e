// Lists where a recording holds speech, by either voice activity detector, as a library user would:
//
//   vad-segments [--detector silero|fsmn] RECORDING.wav
//
// makes the detector's models present through the hub, then prints one line per speech segment with
// its start and end in seconds.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/VAD/FsmnVadManager.h"
#include "DuzudAdeve/VAD/VadManager.h"

using namespace DuzudAdeve;

namespace {

int usage() {
    std::cerr << "usage: vad-segments [--detector silero|fsmn] RECORDING.wav\n";
    return 2;
}

void print(int index, double start, double end) {
    std::printf("segment %d: %.2f s - %.2f s\n", index, start, end);
}

}  // namespace

int main(int argc, char** argv) {
    std::string detector = "silero";
    std::optional<std::string> recording;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--detector") {
            if (i + 1 >= argc) return usage();
            detector = argv[++i];
            if (detector != "silero" && detector != "fsmn") return usage();
        } else if (!argument.empty() && argument[0] == '-') {
            return usage();
        } else {
            recording = argument;
        }
    }
    if (!recording) return usage();
    try {
        const auto samples = AudioConverter().resampleAudioFile(*recording);
        int index = 0;
        if (detector == "silero") {
            VadManager manager;
            for (const auto& segment : manager.segmentSpeech(samples)) print(++index, segment.startTime, segment.endTime);
        } else {
            const auto manager = FsmnVadManager::load();
            for (const auto& segment : manager->detect(samples)) print(++index, segment.startMs / 1000.0, segment.endMs / 1000.0);
        }
    } catch (const std::exception& error) {
        std::cerr << "vad-segments: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
