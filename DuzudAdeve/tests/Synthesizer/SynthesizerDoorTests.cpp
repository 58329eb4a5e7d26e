// The door's own rules over an engine that takes at most a given number of bytes: where a long text is
// cut, how the pieces are joined, and which refusals stay the engine's.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "DuzudAdeve/src/TTS/SynthesizerDoor.h"
#include "DuzudAdeve/testing/SynthesizerContract.h"
#include "platform/foundation/LocalizedError.h"

using namespace DuzudAdeve;

namespace {

struct TooLong : std::runtime_error {
    TooLong() : std::runtime_error("too long") {}
};

// One sample per byte of each piece it speaks; texts over `limit` bytes refused as too long.
class BoundedEngine final : public SynthesizerDoor {
public:
    explicit BoundedEngine(std::size_t limit, float pause = 0.0f)
        : SynthesizerDoor("bounded", {SynthesisField::seed}), limit_(limit), pause_(pause) {}
    void initialize(const DownloadProgressHandler&, std::stop_token) override {}
    void cleanup() override {}
    std::vector<std::string> spoken;
    std::stop_source* stopAfterFirst = nullptr;

private:
    SynthesizedSpeech speakWhole(const SynthesisRequest& request, std::stop_token) override {
        if (request.text.size() > limit_) throw TooLong();
        spoken.push_back(request.text);
        if (stopAfterFirst) stopAfterFirst->request_stop();
        return {std::vector<float>(request.text.size(), 1.0f), 10, {{"text", request.text}}};
    }
    bool refusesLength(const std::exception& error) const override { return dynamic_cast<const TooLong*>(&error); }
    float pauseSeconds(const SynthesisRequest&) const override { return pause_; }

    std::size_t limit_;
    float pause_;
};

TEST(SynthesizerDoor, SplitsAtTheHighestBoundaryNearestTheMiddle) {
    struct Row {
        std::string text, first, second;
    };
    for (const auto& row : std::vector<Row>{
             // A sentence end wins over a nearer comma; the mark stays with its piece.
             {"One two. Three four, five six seven.", "One two.", "Three four, five six seven."},
             {"Is it? Yes! Good.", "Is it?", "Yes! Good."},
             // No sentence end: clause punctuation, then blanks.
             {"red, green; blue: white", "red, green;", "blue: white"},
             {"one two three four", "one two", "three four"},
             // A decimal point and an abbreviation inside a word end nothing.
             {"pi is 3.14 e.g.x more words", "pi is 3.14 e.g.x", "more words"},
             // CJK marks end a sentence with no blank after them.
             {"\xe4\xbd\xa0\xe5\xa5\xbd\xe3\x80\x82\xe5\x86\x8d\xe8\xa7\x81\xe3\x80\x82",
              "\xe4\xbd\xa0\xe5\xa5\xbd\xe3\x80\x82", "\xe5\x86\x8d\xe8\xa7\x81\xe3\x80\x82"},
             {"  first line\nsecond line  ", "first line", "second line"},
         }) {
        const auto halves = splitNearMiddle(row.text);
        ASSERT_TRUE(halves) << row.text;
        EXPECT_EQ(halves->first, row.first) << row.text;
        EXPECT_EQ(halves->second, row.second) << row.text;
    }
    for (const std::string whole : {"word", "  word  ", "end.", "\xe3\x80\x80last\xe3\x80\x82"}) EXPECT_FALSE(splitNearMiddle(whole)) << whole;
}

TEST(SynthesizerDoor, ALongTextIsSpokenInPiecesWithinTheLimitJoinedByThePause) {
    BoundedEngine engine(300, 0.5f);
    const auto speech = engine.speak({DuzudAdeve::testing::paragraph}, {});
    ASSERT_GT(engine.spoken.size(), 4u);
    std::size_t bytes = 0;
    std::string again;
    for (const auto& piece : engine.spoken) {
        EXPECT_LE(piece.size(), 300u);
        EXPECT_FALSE(isBlankText(piece));
        bytes += piece.size();
        again += (again.empty() ? "" : " ") + piece;
    }
    // Nothing is lost or repeated, and the pieces end at sentences (the paragraph has one short enough
    // everywhere).
    EXPECT_EQ(again, DuzudAdeve::testing::paragraph);
    for (const auto& piece : engine.spoken) EXPECT_EQ(piece.back(), '.') << piece;
    // Half a second at 10 Hz between pieces.
    EXPECT_EQ(speech.samples.size(), bytes + 5 * (engine.spoken.size() - 1));
    std::size_t named = 0;
    for (const auto& [key, value] : speech.details) named += key == "piece";
    EXPECT_EQ(named, engine.spoken.size());
}

TEST(SynthesizerDoor, ThePieceThatCannotBeSplitKeepsTheEnginesRefusal) {
    BoundedEngine engine(5);
    EXPECT_THROW(engine.speak({"short enormously"}, {}), TooLong);
    EXPECT_EQ(engine.spoken, std::vector<std::string>{"short"});
}

TEST(SynthesizerDoor, AStopBetweenPiecesEndsTheCallWithoutItsAudio) {
    BoundedEngine engine(40);
    std::stop_source stop;
    engine.stopAfterFirst = &stop;
    EXPECT_THROW(engine.speak({DuzudAdeve::testing::paragraph}, stop.get_token()), platform::CancellationError);
    EXPECT_EQ(engine.spoken.size(), 1u);
}

}  // namespace
