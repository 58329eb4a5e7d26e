// Writes the generated Parakeet speech (testing/GeneratedSpeech.h) as a 16-bit 16 kHz WAV file of whole
// 80-ms frames, for trying the recognisers by hand on the generated model set:
//
//   generated-speech OUT.wav SECONDS [SEED]
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "DuzudAdeve/Audio/AudioWAV.h"
#include "DuzudAdeve/testing/GeneratedSpeech.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: generated-speech OUT.wav SECONDS [SEED]\n";
        return 2;
    }
    const int seconds = std::atoi(argv[2]);
    const auto seed = argc > 3 ? static_cast<std::uint32_t>(std::atoi(argv[3])) : 7u;
    if (seconds <= 0 || seconds > 3600) {
        std::cerr << "generated-speech: SECONDS must be 1 to 3600\n";
        return 2;
    }
    auto speech = DuzudAdeve::testing::generatedSpeech(seconds * 1000 / 80, seed);
    speech.samples.resize(speech.samples.size() / 1280 * 1280);
    const auto bytes = DuzudAdeve::AudioWAV::data(speech.samples, 16000, false);
    std::ofstream(argv[1], std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
    return 0;
}
