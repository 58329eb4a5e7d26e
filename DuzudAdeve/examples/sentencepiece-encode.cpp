// The token ids of each text under a SentencePiece model, one line per text, space-separated:
//   sentencepiece-encode --model tokenizer.model TEXT...
#include <iostream>
#include <span>
#include <string>

#include "DuzudAdeve/TTS/FrontEnd/SentencePieceProto.h"
#include "DuzudAdeve/TTS/FrontEnd/SentencePieceTokenizer.h"
#include "platform/foundation/AtomicFile.h"

// Loads the model once and encodes the remaining arguments with it in order; the exit status is 2
// for wrong usage and 1 for a model that cannot be read or parsed.
int main(int argc, char** argv) {
    // The count is tested first, so argv[1] is read only when it exists; four entries mean at
    // least one text.
    if (argc < 4 || std::string(argv[1]) != "--model") {
        std::cerr << "usage: sentencepiece-encode --model tokenizer.model TEXT...\n";
        return 2;
    }
    const auto bytes = platform::readFileContents(argv[2]);
    if (!bytes) {
        std::cerr << "cannot read " << argv[2] << "\n";
        return 1;
    }
    try {
        // The span borrows the file's bytes, which outlive the tokenizer because they are declared
        // outside the try block.
        const DuzudAdeve::SentencePieceTokenizer tokenizer(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
        for (int i = 3; i < argc; ++i) {
            const auto ids = tokenizer.encode(argv[i]);
            // A text without ids still gets its newline, so output line n belongs to text n.
            for (std::size_t k = 0; k < ids.size(); ++k) std::cout << (k ? " " : "") << ids[k];
            std::cout << "\n";
        }
    } catch (const DuzudAdeve::SentencePieceProto::ParseError& error) {
        std::cerr << argv[2] << ": not a SentencePiece model: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
