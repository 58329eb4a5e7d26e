// The vocabulary tokenizer and the streaming recognisers' shared buffer bookkeeping.
#include <gtest/gtest.h>

#include "platform/foundation/JsonLibrary.h"

#include "DuzudAdeve/ASR/StreamingAsrUtils.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/PlatformError.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::writeFile;

TEST(Tokenizer, ReadsDecimalIdsAndDecodesPiecesAsText) {
    ScratchFolder folder;
    writeFile(folder / "vocab.json",
              R"({"0": "▁hello", "1": "▁world", "2": "!", "+3": "▁plus", "-4": "▁minus", "008": "▁bond",
                  "x1": "▁skipped", "": "▁empty", "99999999999999999999": "▁overflow", "5": "\u3000",
                  "6": "\n", "7": "in▁side"})");
    const Tokenizer tokenizer(folder / "vocab.json");
    // All twelve names stay in vocab(), while vocabulary() loses three: "x1", the empty name and
    // the twenty-digit number, which overflows an int. A sign or leading zeros are no obstacle, so
    // "+3" is found as 3 and "008" as 8.
    EXPECT_EQ(tokenizer.vocab().size(), 12u);
    EXPECT_EQ(tokenizer.vocabulary().size(), 9u);  // names that are no decimal integer are left out
    EXPECT_EQ(tokenizer.piece(3), "▁plus");
    EXPECT_EQ(tokenizer.piece(-4), "▁minus");
    EXPECT_EQ(tokenizer.rawToken(8), "▁bond");
    EXPECT_EQ(tokenizer.piece(42), std::nullopt);

    struct Case {
        std::vector<int> ids;
        std::string text;
    };
    // Pieces are joined first and the ends trimmed afterwards: {5, 0, 5} joins to an ideographic
    // space, " hello" and another ideographic space, and only "hello" is left. Ids without a piece
    // add nothing, not even a gap, so {0, 42, 1} reads like {0, 1}.
    const Case cases[] = {
        {{}, ""},
        {{42, -9}, ""},
        {{0, 1, 2}, "hello world!"},
        {{0, 42, 1}, "hello world"},
        {{5, 0, 5}, "hello"},       // other space separators are trimmed too
        {{6, 0, 6}, "\n hello\n"},  // line breaks are not
        {{0, 7}, "helloin side"},   // a mark inside a piece becomes a space as well
        {{0, 0}, "hello hello"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tokenizer.decode(c.ids), c.text);
        // The same table runs through both entry points, so a change in one decoder that the other
        // does not follow shows up here.
        EXPECT_EQ(StreamingAsrUtils::decodeTokens(c.ids, tokenizer), c.text);
    }
}

TEST(Tokenizer, UnreadableOrMalformedFilesAreErrors) {
    ScratchFolder folder;
    EXPECT_THROW(Tokenizer(folder / "missing.json"), platform::PlatformError);
    writeFile(folder / "text.json", "not json");
    EXPECT_THROW(Tokenizer(folder / "text.json"), nlohmann::json::exception);
    // "42" is valid JSON but no object, so parsing succeeds and the error has to come from reading
    // it as a table of names.
    writeFile(folder / "number.json", "42");
    EXPECT_THROW(Tokenizer(folder / "number.json"), nlohmann::json::exception);
}

TEST(StreamingAsrUtils, RemainingAudioIsFlushedAsOnePaddedChunk) {
    std::vector<std::vector<float>> seen;
    // Each chunk is copied, because the source buffer is emptied once the consumer returns.
    const auto record = [&](const std::vector<float>& chunk) { seen.push_back(chunk); };

    std::vector<float> empty;
    EXPECT_FALSE(StreamingAsrUtils::processRemainingAudio(empty, 1600, record));
    EXPECT_TRUE(seen.empty());

    std::vector<float> buffer(100, 0.5f);
    EXPECT_TRUE(StreamingAsrUtils::processRemainingAudio(buffer, 1600, record));
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].size(), 1600u);
    // Index 99 is the last real sample and index 100 the first of the 1500 zeros that fill the
    // chunk up to 1600.
    EXPECT_EQ(seen[0][99], 0.5f);
    EXPECT_EQ(seen[0][100], 0.0f);
    EXPECT_TRUE(buffer.empty());

    // More than a chunk: the first chunk goes, the rest is dropped with it.
    std::vector<float> longer(2000, 1.0f);
    // Of the 2000 samples 1600 are delivered and 400 are lost, so a caller that needs them all
    // must take out the whole chunks before this flush.
    EXPECT_TRUE(StreamingAsrUtils::processRemainingAudio(longer, 1600, record));
    EXPECT_EQ(seen.back().size(), 1600u);
    EXPECT_TRUE(longer.empty());

    // A failing consumer leaves the samples, padding included.
    std::vector<float> kept(100, 0.5f);
    EXPECT_THROW(StreamingAsrUtils::processRemainingAudio(
                     kept, 1600, [](const std::vector<float>&) { throw std::runtime_error("x"); }),
                 std::runtime_error);
    // The size has grown from 100 to 1600: the padding is written into the caller's own buffer
    // before the consumer runs, and the clearing comes after it.
    EXPECT_EQ(kept.size(), 1600u);
}

TEST(StreamingAsrUtils, AudioIsAppendedInTheTargetFormatAndStateResets) {
    const AudioConverter converter;
    // The sample already present must survive as the first element, which tells appending from
    // overwriting.
    std::vector<float> buffer{9.0f};
    const std::vector<float> x{0.1f, -0.2f, 1.7f};
    StreamingAsrUtils::appendAudio(platform::PcmBlock::mono(x, 16000), converter, buffer);
    EXPECT_EQ(buffer, (std::vector<float>{9.0f, 0.1f, -0.2f, 1.7f}));  // copied, not filtered

    StreamingAsrUtils::appendAudio(platform::PcmBlock::mono(std::vector<float>(800, 0.25f), 8000), converter, buffer);
    // 800 samples at 8 kHz last 0.1 s, which is 1600 samples at 16 kHz; with the four already held
    // that makes 1604, give or take two for the resampler's rounding.
    EXPECT_NEAR(static_cast<double>(buffer.size()), 4 + 1600, 2);

    const std::vector<float> before = buffer;
    const platform::PcmBlock unconvertible =
        platform::PcmBlock::make({platform::SampleFormat::int16, false, 6, 48000}, 10);
    EXPECT_THROW(StreamingAsrUtils::appendAudio(unconvertible, converter, buffer), AudioConverterError);
    // A failed conversion must leave no partial audio behind, so the whole buffer is compared and
    // not just its length.
    EXPECT_EQ(buffer, before);

    std::vector<int> tokens{1, 2, 3};
    int chunks = 7;
    StreamingAsrUtils::resetSharedState(buffer, tokens, chunks);
    EXPECT_TRUE(buffer.empty());
    EXPECT_TRUE(tokens.empty());
    EXPECT_EQ(chunks, 0);
}

}  // namespace
