// Writes the crafted recording that the generated Parakeet set (with --unified: the generated unified
// Parakeet set) hears as "big cat" while the generated CTC set reads TERM (default "Bigcat") in the same
// frames, as a 16-bit 16 kHz WAV file:
//
//   boosting-speech [--unified] OUT.wav CTC_MODEL_FOLDER [TERM]
#include <fstream>
#include <iostream>
#include <string>

#include "DuzudAdeve/Audio/AudioWAV.h"
#include "DuzudAdeve/testing/GeneratedBoostingSpeech.h"

int main(int argc, char** argv) {
    const bool unified = argc > 1 && std::string(argv[1]) == "--unified";
    if (unified) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::cerr << "usage: boosting-speech [--unified] OUT.wav CTC_MODEL_FOLDER [TERM]\n";
        return 2;
    }
    try {
        const auto tokenizer = DuzudAdeve::CtcTokenizer::load(argv[2]);
        const std::string term = argc > 3 ? argv[3] : "Bigcat";
        const auto samples = unified ? DuzudAdeve::testing::unifiedNearMissRecording(*tokenizer, term)
                                     : DuzudAdeve::testing::bigCatRecording(*tokenizer, term);
        const auto bytes = DuzudAdeve::AudioWAV::data(samples, 16000, false);
        std::ofstream(argv[1], std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
    } catch (const std::exception& error) {
        std::cerr << "boosting-speech: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
