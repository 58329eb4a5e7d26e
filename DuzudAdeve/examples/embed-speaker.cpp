// Voices as vectors, as a library user would compare them:
//
//   embed-speaker RECORDING.wav RECORDING.wav [RECORDING.wav ...]
//
// makes the CAM++ models present through the hub (progress on standard error), embeds each recording
// whole and prints the cosine similarity of every pair, one line each: first, second, similarity.
// Two takes of one voice come out near 1, two voices far below.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "DuzudAdeve/Diarizer/CampPlus/CampPlusEmbedder.h"

using namespace DuzudAdeve;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: embed-speaker RECORDING.wav RECORDING.wav [RECORDING.wav ...]\n";
        return 2;
    }
    try {
        auto embedder = CampPlusEmbedder::load([](const DownloadProgress& progress) {
            std::fprintf(stderr, "\rdownloading the models: %3.0f%%", progress.fractionCompleted * 100);
        });
        std::fprintf(stderr, "\n");
        std::vector<std::vector<float>> embeddings;
        for (int i = 1; i < argc; ++i) embeddings.push_back(embedder.embed(std::filesystem::path(argv[i])));
        for (int a = 1; a < argc; ++a) {
            for (int b = a + 1; b < argc; ++b) {
                std::printf("%s\t%s\t%.4f\n", argv[a], argv[b],
                            CampPlusEmbedder::cosine(embeddings[static_cast<std::size_t>(a - 1)],
                                                     embeddings[static_cast<std::size_t>(b - 1)]));
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "embed-speaker: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
