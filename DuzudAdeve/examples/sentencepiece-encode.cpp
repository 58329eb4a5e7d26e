// The token ids of each text under a SentencePiece model, one line per text, space-separated:
//   sentencepiece-encode --model tokenizer.model TEXT...
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/SentencePieceProto.h"
#include "DuzudAdeve/TTS/FrontEnd/SentencePieceTokenizer.h"

int main(int argc, char** argv) {
    if (argc < 4 || std::string(argv[1]) != "--model") {
        std::cerr << "usage: sentencepiece-encode --model tokenizer.model TEXT...\n";
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << argv[2] << "\n";
        return 1;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        const DuzudAdeve::SentencePieceTokenizer tokenizer(bytes);
        for (int i = 3; i < argc; ++i) {
            const auto ids = tokenizer.encode(argv[i]);
            for (std::size_t k = 0; k < ids.size(); ++k) std::cout << (k ? " " : "") << ids[k];
            std::cout << "\n";
        }
    } catch (const DuzudAdeve::SentencePieceProto::ParseError& error) {
        std::cerr << argv[2] << ": not a SentencePiece model: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
