/*
 * Turns three decodings of the same chunks into token counts, mean confidences and ratios, then
 * picks a layout from them by fixed thresholds. The result of metrics() feeds choose(), and
 * logLine() prints the readings beside the choice. When A has no tokens, the ratios keep their
 * defaults and the choice falls to A.
 */
#include "DuzudAdeve/src/ASR/Parakeet/DualDecodeProbe.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace DuzudAdeve {

namespace {

struct Totals {
    int count = 0;
    float confidenceSum = 0;
};

Totals totals(const std::vector<std::vector<ChunkToken>>& chunks) {
    Totals out;
    for (const auto& chunk : chunks) {
        for (const ChunkToken& token : chunk) {
            ++out.count;
            out.confidenceSum += token.confidence;
        }
    }
    return out;
}

// Negative infinity avoids a division by zero and makes a layout without tokens lose against a
// real mean in choose().
float meanOrNegativeInfinity(const Totals& t) {
    return t.count < 1 ? -std::numeric_limits<float>::infinity() : t.confidenceSum / static_cast<float>(t.count);
}

// Shortest decimal that reads back as the same float, with ".0" for whole numbers and "-inf"/"inf".
std::string shortest(float value) {
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // 2 prints as "2" and becomes "2.0"; "1e-05" and "nan" stay as they are because of their 'e'
    // and 'n'.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

DualDecodeProbe::Metrics DualDecodeProbe::metrics(double overlapSeconds) const {
    Metrics m;
    const Totals ta = totals(a);
    const Totals tb = totals(b);
    const Totals tc = totals(c);
    m.nA = ta.count;
    m.nB = tb.count;
    m.nC = tc.count;
    m.confA = meanOrNegativeInfinity(ta);
    m.confB = meanOrNegativeInfinity(tb);
    m.confC = meanOrNegativeInfinity(tc);
    if (m.nA < 1) return m;  // nothing to compare against: A stands

    m.compareC = true;
    m.ratioB = static_cast<float>(m.nB) / static_cast<float>(m.nA);
    m.ratioC = static_cast<float>(m.nC) / static_cast<float>(m.nA);
    // Half the overlap, counted in steps of 0.08 s, is the allowed drift: 2 s gives 25 steps and a
    // tolerance of 12.
    const int tolerance = static_cast<int>(overlapSeconds / 0.08) / 2;
    int agreeing = 0;
    for (std::size_t j = 0; j < a.size(); ++j) {
        static const std::vector<ChunkToken> none;
        const std::vector<ChunkToken>& partners = j < c.size() ? c[j] : none;
        // A match does not use its partner up, so one token of C can echo several equal tokens of
        // A.
        for (const ChunkToken& token : a[j]) {
            for (const ChunkToken& partner : partners) {
                if (partner.token == token.token && std::abs(partner.timestamp - token.timestamp) <= tolerance) {
                    ++agreeing;
                    break;
                }
            }
        }
    }
    m.agreementC = static_cast<float>(agreeing) / static_cast<float>(m.nA);
    return m;
}

DualDecodeProbe::Layout DualDecodeProbe::choose(const Metrics& m) {
    // C is tried before B. With 100 tokens in A, 120 in C, 80 of A's echoed and confidences of
    // 0.90 and 0.91, the readings are 1.2, 0.8 and 0.01 apart, so C wins.
    if (m.compareC && m.ratioC >= 1.15f && m.agreementC >= 0.75f && m.confC >= m.confA - 0.03f &&
        m.confC <= m.confA + 0.03f)
        return Layout::C;
    // B competes only with 60 to 90% of A's tokens: 80 against 100 goes on to the confidence test,
    // 95 keeps A.
    if (m.ratioB < 0.6f || m.ratioB > 0.9f) return Layout::A;
    return m.confB > m.confA + 0.001f ? Layout::B : Layout::A;
}

char DualDecodeProbe::letter(Layout layout) {
    switch (layout) {
        case Layout::A:
            return 'A';
        case Layout::B:
            return 'B';
        case Layout::C:
            return 'C';
    }
    return 'A';
}

std::string DualDecodeProbe::logLine(const Metrics& m, Layout chosen) {
    return "[dual-decode probe] A=(n=" + std::to_string(m.nA) + ", conf=" + shortest(m.confA) +
           ") B=(n=" + std::to_string(m.nB) + ", conf=" + shortest(m.confB) + ") C=(n=" + std::to_string(m.nC) +
           ", conf=" + shortest(m.confC) + ") B/A=" + shortest(m.ratioB) + " C/A=" + shortest(m.ratioC) +
           " C-agree=" + shortest(m.agreementC) + " -> " + letter(chosen);
}

}  // namespace DuzudAdeve
