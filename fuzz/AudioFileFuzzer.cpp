// Audio files: the headers our WAV reader parses and everything FFmpeg opens, through the package's
// converter (what `--transcribe` reads) and the application's track reader.
#include <cstdint>
#include <exception>
#include <span>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "audio/Files/AudioFileReader.h"
#include "fuzz/FuzzInput.h"
#include "platform/audio/AudioFileInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = fuzzinput::text(data, size);
    const auto choice = fuzzinput::choose(bytes, 3);
    const auto path = fuzzinput::file(choice.rest, "input");
    try {
        switch (choice.branch) {
            case 0:
                DuzudAdeve::AudioConverter().resampleAudioFile(path);
                break;
            case 1:
                LorvanAudio::AudioFileReader::samples(path, 16000, 0.5, 2.0);
                LorvanAudio::AudioFileReader::trackDuration(path);
                break;
            default:
                LorvanAudio::AudioFileReader::growingWAVSamples(path, 16000, 0, 1);
                LorvanAudio::AudioFileReader::pcm16DataOffset(
                    std::span(reinterpret_cast<const unsigned char*>(choice.rest.data()), choice.rest.size()), 16000);
                break;
        }
    } catch (const std::exception&) {
        // Refusing a file is the reader's right; only a crash, a leak or undefined behaviour is a finding.
    }
    return 0;
}
