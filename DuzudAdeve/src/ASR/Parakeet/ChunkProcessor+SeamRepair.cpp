#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

#include "DuzudAdeve/src/ASR/Parakeet/ChunkProcessor.h"

namespace DuzudAdeve {

namespace {

constexpr std::int64_t kSeamFrame = ChunkProcessor::frameSamples;

struct Word {
    std::vector<ChunkToken> tokens;
    icu::UnicodeString core;
    int startTimestamp = 0;
    bool endsSentence = false;
};

bool startsWord(const std::string& piece) {
    return piece.starts_with("\u2581") || piece.starts_with(" ");
}

std::string withoutWordMark(const std::string& piece) {
    if (piece.starts_with("\u2581")) return piece.substr(3);
    if (piece.starts_with(" ")) return piece.substr(1);
    return piece;
}

bool isTrimmable(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_P_MASK | U_GC_ZS_MASK)) != 0 || c == 0x09;
}

icu::UnicodeString coreOf(const icu::UnicodeString& text) {
    int32_t begin = 0;
    int32_t end = text.length();
    while (begin < end && isTrimmable(text.char32At(begin))) begin = text.moveIndex32(begin, 1);
    while (end > begin) {
        const int32_t previous = text.moveIndex32(end, -1);
        if (!isTrimmable(text.char32At(previous))) break;
        end = previous;
    }
    return icu::UnicodeString(text, begin, end - begin);
}

icu::UnicodeString lowered(const icu::UnicodeString& text) {
    icu::UnicodeString copy(text);
    return copy.toLower();
}

double sumOfSquares(const float* samples) {
    double sum = 0;
    for (std::int64_t k = 0; k < kSeamFrame; ++k) sum += static_cast<double>(samples[k]) * samples[k];
    return sum;
}

float frameRms(double sumSquares) {
    return static_cast<float>(std::sqrt(sumSquares / kSeamFrame));
}

}  // namespace

std::vector<ChunkToken> ChunkProcessor::collapseSeamWordDuplicates(const std::vector<ChunkToken>& tokens,
                                                                   const TokenVocabulary& vocabulary) const {
    if (vocabulary.empty() || tokens.size() < 2) return tokens;
    auto pieceOf = [&](int id) -> std::string {
        const auto found = vocabulary.find(id);
        return found == vocabulary.end() ? std::string() : found->second;
    };

    std::vector<Word> words;
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const std::string piece = pieceOf(tokens[k].token);
        if (k == 0 || startsWord(piece)) {
            words.push_back({{}, {}, tokens[k].timestamp, false});
            texts.emplace_back();
        }
        words.back().tokens.push_back(tokens[k]);
        texts.back() += withoutWordMark(piece);
    }
    for (std::size_t w = 0; w < words.size(); ++w) {
        const icu::UnicodeString text = icu::UnicodeString::fromUTF8(texts[w]);
        words[w].core = coreOf(text);
        if (!text.isEmpty()) {
            const UChar32 last = text.char32At(text.moveIndex32(text.length(), -1));
            words[w].endsSentence = last == '.' || last == '?' || last == '!' || last == ':';
        }
    }

    const int timeLimit = static_cast<int>(std::round(overlapSeconds / 0.08));
    std::vector<bool> kept(words.size(), true);
    std::size_t previous = 0;
    for (std::size_t current = 1; current < words.size(); ++current) {
        const Word& p = words[previous];
        const Word& c = words[current];
        const bool duplicate = !p.core.isEmpty() && !c.core.isEmpty() && p.core != c.core &&
                               lowered(p.core) == lowered(c.core) &&
                               (U_GET_GC_MASK(c.core.char32At(0)) & U_GC_L_MASK) != 0 && !p.endsSentence &&
                               c.startTimestamp - p.startTimestamp <= timeLimit;
        if (!duplicate) {
            previous = current;
        } else if (c.core != lowered(c.core)) {
            kept[current] = false;
        } else if (p.core != lowered(p.core)) {
            kept[previous] = false;
            previous = current;
        } else {
            kept[current] = false;
        }
    }

    std::vector<ChunkToken> out;
    out.reserve(tokens.size());
    for (std::size_t w = 0; w < words.size(); ++w) {
        if (kept[w]) out.insert(out.end(), words[w].tokens.begin(), words[w].tokens.end());
    }
    return out;
}

float ChunkProcessor::adaptiveSpeechRmsThreshold() const {
    std::vector<float> values;
    std::vector<float> frame(static_cast<std::size_t>(kSeamFrame));
    for (std::int64_t start = 0; start + kSeamFrame <= totalSamples; start += kSeamFrame) {
        std::fill(frame.begin(), frame.end(), 0.0f);
        sampleSource->copySamples(frame.data(), start, kSeamFrame);
        const double sum = sumOfSquares(frame.data());
        if (sum > 0) values.push_back(frameRms(sum));  // exact digital silence says nothing
    }
    if (values.empty()) return 0.008f;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const float p75 = values[std::min(n - 1, static_cast<std::size_t>(static_cast<double>(n) * 0.75))];
    return std::min(std::max(0.3f * p75, 0.0005f), 0.008f);
}

double ChunkProcessor::speechLikeSeconds(std::int64_t from, std::int64_t to, float threshold) const {
    std::vector<float> frame(static_cast<std::size_t>(kSeamFrame));
    int count = 0;
    for (std::int64_t start = from; start + kSeamFrame <= to; start += kSeamFrame) {
        std::fill(frame.begin(), frame.end(), 0.0f);
        sampleSource->copySamples(frame.data(), start, kSeamFrame);
        if (frameRms(sumOfSquares(frame.data())) > threshold) ++count;
    }
    return count * 0.08;
}

}  // namespace DuzudAdeve
