/*
 * Checks two separate things: cutting phoneme text into pieces of limited length, and the filters
 * that clean up audio samples. The chunker is held to fixed examples and then, over many limits,
 * to the rule that nothing but white space is lost. The filters change a vector in place, so each
 * is run on a copy of seeded noise and compared with a double-precision reference. The full chain
 * must equal its single filters run in the order rumble, de-essing, smoothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/AudioPostProcessor.h"
#include "DuzudAdeve/TTS/FrontEnd/PhonemeChunker.h"
#include "platform/foundation/Text.h"

using namespace DuzudAdeve;
using Strings = std::vector<std::string>;

namespace {
Strings chunk(const std::string& text, int max) {
    return PhonemeChunker::chunk(text, max, PhonemeChunker::defaultBoundaryPunctuation());
}
// Chunks lose the spaces at their ends, so joined chunks can be compared with the source only once
// white space is gone from both.
std::string withoutWhiteSpace(const std::string& text) {
    std::string out;
    for (const auto& c : platform::text::graphemes(text)) {
        if (!platform::text::trimmed(c).empty()) out += c;
    }
    return out;
}
}  // namespace

TEST(PhonemeChunker, CutsAfterSpacesAndPunctuation) {
    struct Case {
        const char* text;
        int max;
        Strings chunks;
    };
    // Lengths are in graphemes, with stress and length marks counted. For "abc, defghijkl" the
    // first ten reach to "h"; the last boundary among them is the space, which leaves "abc," after
    // trimming. Without a boundary the cut falls at the limit, giving 10, 10 and 5 letters.
    // "mˈæt—jɛs" is exactly 8 and stays whole, while one more mark forces a cut after the dash.
    const Case cases[] = {
        {"", 10, {}},
        {" \n\t ", 3, {}},
        {" abcdefghij", 10, {"abcdefghij"}},        // exactly max after a leading space: one chunk, trimmed
        {"abc, defghijkl", 10, {"abc,", "defghijkl"}},
        {"abcdefghijklmnopqrstuvwxy", 10, {"abcdefghij", "klmnopqrst", "uvwxy"}},
        {",bcdefghijkl", 10, {",bcdefghij", "kl"}},     // a boundary at the window's start is no cut
        {"a,cdefghijkl", 10, {"a,", "cdefghijkl"}},     // one right after it is
        {"ðə kˈæt sˈæt… ɔn ðə mˈæt—jɛs", 8, {"ðə kˈæt", "sˈæt…", "ɔn ðə", "mˈæt—jɛs"}},
        {"ðə kˈæt sˈæt… ɔn ðə mˈæt—jɛsː", 8, {"ðə kˈæt", "sˈæt…", "ɔn ðə", "mˈæt—", "jɛsː"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(chunk(c.text, c.max), c.chunks);
    }
    // Spaces cut even when the given set holds just the semicolon.
    EXPECT_EQ(PhonemeChunker::chunk("ab;cd ef", 4, {";"}), (Strings{"ab;", "cd", "ef"}));
}

TEST(PhonemeChunker, ChunksHoldTheTextInOrderWithinTheLimit) {
    const std::string text =
        "hˈɛloʊ wˈɜːld, ðɪs ɪz ɐ lˈɔŋ fəˈnɛtɪk strˈɪŋ! ɪt hɐz mˈɛni wˈɜːdz; ænd sˌʌm pˈʌŋktʃuːˈeɪʃən… "
        "supercalifragilisticexpialidocious ɛnd.";
    // The limits run from 1, where each chunk is a single grapheme, to 240, which is more than the
    // whole text. The 34-letter word has no boundary inside, so the smaller limits must split it.
    for (int max : {1, 2, 5, 7, 10, 16, 40, 240}) {
        SCOPED_TRACE(max);
        const auto chunks = chunk(text, max);
        std::string joined;
        for (const auto& c : chunks) {
            EXPECT_LE(platform::text::graphemeCount(c), static_cast<std::size_t>(max));
            EXPECT_FALSE(c.empty());
            joined += c;
        }
        EXPECT_EQ(withoutWhiteSpace(joined), withoutWhiteSpace(text));
    }
}

TEST(PhonemeChunker, LengthBelowOneIsRefused) {
    EXPECT_THROW(chunk("abc", 0), std::invalid_argument);
    // The limit is checked before the text, so even an empty text throws.
    EXPECT_THROW(chunk("", -3), std::invalid_argument);
}

namespace {
// The filters' formulas in double precision, as written, for comparison.
std::vector<double> referenceHighPass(const std::vector<float>& x, double rate, double cutoff) {
    // Starting from a copy keeps the first sample unfiltered, as the loop begins at 1.
    std::vector<double> y(x.begin(), x.end());
    const double rc = 1.0 / (6.283185 * cutoff), dt = 1.0 / rate, alpha = rc / (rc + dt);
    // The previous output starts at 0 and not at x[0], so y[1] is alpha * (x[1] - x[0]). Reading
    // x[0] needs a non-empty input.
    double prevY = 0, prevX = x[0];
    for (std::size_t i = 1; i < x.size(); ++i) {
        y[i] = alpha * (prevY + x[i] - prevX);
        prevY = y[i];
        prevX = x[i];
    }
    return y;
}
std::vector<double> referenceLowPass(const std::vector<float>& x, double rate, double cutoff) {
    std::vector<double> y(x.begin(), x.end());
    // At 24000 and 10000 alpha is about 0.72: each output takes 72% of the new sample and 28% of
    // the output before it.
    const double rc = 1.0 / (6.283185 * cutoff), dt = 1.0 / rate, alpha = dt / (dt + rc);
    for (std::size_t i = 1; i < x.size(); ++i) y[i] = (1 - alpha) * y[i - 1] + alpha * x[i];
    return y;
}
std::vector<double> referenceShelf(const std::vector<float>& x, double rate, double cutoff, double db) {
    // A is the square root of the gain for high frequencies. At -6 dB A is about 0.708, so the
    // highs are scaled by about 0.5 while the lowest frequencies keep a gain of 1.
    const double A = std::pow(10.0, db / 40), w0 = 6.283185 * cutoff / rate, al = std::sin(w0) / 1.414,
                 c = std::cos(w0), s = 2 * std::sqrt(A) * al;
    const double b0 = A * ((A + 1) + (A - 1) * c + s), b1 = -2 * A * ((A - 1) + (A + 1) * c),
                 b2 = A * ((A + 1) + (A - 1) * c - s), a0 = (A + 1) - (A - 1) * c + s,
                 a1 = 2 * ((A - 1) - (A + 1) * c), a2 = (A + 1) - (A - 1) * c - s;
    std::vector<double> y(x.size());
    double z1 = 0, z2 = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        y[i] = b0 / a0 * x[i] + z1;
        // z1 needs the z2 of the previous sample, so it must be updated before z2, and both after
        // y[i].
        z1 = b1 / a0 * x[i] - a1 / a0 * y[i] + z2;
        z2 = b2 / a0 * x[i] - a2 / a0 * y[i];
    }
    return y;
}
std::vector<float> noise(std::size_t n) {
    // The fixed seed repeats the same samples on every run, so a failure can be reproduced.
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> x(n);
    for (auto& v : x) v = d(gen);
    return x;
}
void expectNear(const std::vector<float>& got, const std::vector<double>& want) {
    // Sizes come first because the loop indexes both vectors. ASSERT leaves at the first bad
    // sample instead of reporting thousands.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-5) << "sample " << i;
}
}  // namespace

TEST(AudioPostProcessor, FiltersFollowTheirFormulas) {
    const auto x = noise(2400);
    auto y = x;
    AudioPostProcessor::removeRumble(y, 24000, 80);
    expectNear(y, referenceHighPass(x, 24000, 80));
    y = x;
    AudioPostProcessor::smoothHighFrequencies(y, 24000, 10000);
    expectNear(y, referenceLowPass(x, 24000, 10000));
    y = x;
    AudioPostProcessor::deEss(y, 24000, 6000, -6);
    expectNear(y, referenceShelf(x, 24000, 6000, -6));
}

TEST(AudioPostProcessor, ChainAndShortArrays) {
    const auto x = noise(500);
    auto chained = x;
    AudioPostProcessor::applyTtsPostProcessing(chained, 24000, 0, false);
    auto rumble = x;
    AudioPostProcessor::removeRumble(rumble, 24000, 80);
    // Exact equality, not a tolerance: the chain has to do the very same float operations as the
    // single filter.
    EXPECT_EQ(chained, rumble);  // de-essing skipped at 0 dB

    chained = x;
    AudioPostProcessor::applyTtsPostProcessing(chained, 24000, -4, true);
    auto steps = x;
    AudioPostProcessor::removeRumble(steps, 24000, 80);
    AudioPostProcessor::deEss(steps, 24000, 6000, -4);
    AudioPostProcessor::smoothHighFrequencies(steps, 24000, 10000);
    EXPECT_EQ(chained, steps);

    // Too short to filter: one sample for the first two filters, and even two for deEss, come back
    // untouched.
    std::vector<float> one{0.7f}, two{0.7f, -0.2f};
    AudioPostProcessor::removeRumble(one, 24000, 80);
    AudioPostProcessor::smoothHighFrequencies(one, 24000, 80);
    AudioPostProcessor::deEss(two, 24000, 6000, -6);
    EXPECT_EQ(one, std::vector<float>{0.7f});
    EXPECT_EQ(two, (std::vector<float>{0.7f, -0.2f}));
}
