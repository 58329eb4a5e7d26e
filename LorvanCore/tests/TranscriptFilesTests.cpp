/*
 * Checks everything that happens to a finished meeting transcript on its way to files and to the
 * screen. One sample meeting runs through most of it: speakers are corrected, the JSON record is
 * written and strictly read back, and Markdown and plain text are built from merged turns. The
 * record is the authoritative half of the file pair, so its exact text is pinned and its failures
 * stop a write, while a failed Markdown file does not. The last checks cover the grouping into
 * paragraphs and the palette slot of a speaker.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/foundation/JsonLibrary.h"

#include "LorvanCore/Dictation/DictationRecord.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "LorvanCore/Transcript/SpeakerPalette.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "LorvanCore/Transcript/TranscriptParagraphs.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "LorvanCore/tests/FileText.h"
#include "platform/foundation/testing/ScratchFolder.h"

using namespace LorvanCore;
using LorvanCore::testing::readText;
using LorvanCore::testing::writeText;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

using Source = AttributionSource;

MeetingTranscript::Date at(const char* text) {
    return parseInternetDate(text);
}

// Gives each segment a length of 3 s and, unless told otherwise, a source that counts as
// identified, so a case has to ask for an uncertain one.
AttributedSegment seg(double start, std::string speaker, std::string text, Source source = Source::voiceSeparation) {
    return LorvanCore::testing::spokenSegment(start, start + 3, std::move(speaker), std::move(text), source);
}

// One of the four segments has an unknown source, which gives the 75% in the Markdown. The second
// segment repeats the first sentence in lower case to exercise the removal of repeats, and the
// participants are deliberately not in alphabetical order.
MeetingTranscript sample() {
    using LorvanCore::testing::spokenSegment;
    return LorvanCore::testing::TranscriptBuilder()
        .id("abc")
        .title("Weekly sync")
        .startedAt(at("2024-04-05T09:30:00Z"))
        .duration(3600)
        .participants({"Host", "Guest"})
        .segments({spokenSegment(0, 2.5, "Host", "Hello there.", Source::localMicrophone),
                   spokenSegment(2.5, 4, "Host", "hello there. How are you", Source::localMicrophone),
                   spokenSegment(4, 9.25, "Guest", "Fine.", Source::unknown),
                   spokenSegment(9.25, 12, "Guest", "Good.", Source::voiceSeparation)})
        .summary("- one point")
        .app("Zoom");
}

}  // namespace

TEST(MeetingTranscript, CorrectSpeakerRenamesSortsAndClearsTheSummary) {
    MeetingTranscript t = sample();
    t.segments.push_back(seg(20, "Speaker 2", "x"));
    t.segments.push_back(seg(30, "Speaker 2", "y"));
    // The new name is trimmed before use. Both segments of the old name change and are marked as
    // manual, the others keep their source, and the summary goes because it may still mention the
    // old name.
    t.correctSpeaker("Speaker 2", "  Adam \n");
    EXPECT_EQ(t.segments[4].speaker, "Adam");
    EXPECT_EQ(t.segments[5].source, Source::manual);
    EXPECT_EQ(t.segments[0].speaker, "Host");
    EXPECT_EQ(t.segments[0].source, Source::localMicrophone);
    EXPECT_EQ(t.participants, (std::vector<std::string>{"Adam", "Guest", "Host"}));
    EXPECT_FALSE(t.summary);

    // Given indices win over the name; out-of-range ones select nothing.
    t = sample();
    // Index 3 belongs to Guest and index 0 to Host, yet both become Zed, since the name given
    // first is not looked at. Naming 3 twice does no harm.
    t.correctSpeaker("nobody", "Zed", std::vector<int>{0, 3, 3, 99});
    EXPECT_EQ(t.segments[0].speaker, "Zed");
    EXPECT_EQ(t.segments[1].speaker, "Host");
    EXPECT_EQ(t.segments[3].speaker, "Zed");
    EXPECT_EQ(t.participants, (std::vector<std::string>{"Guest", "Host", "Zed"}));

    // A name no segment has still rebuilds the participants and drops the summary.
    t = sample();
    // Zoe speaks in no segment, so she disappears when the list is rebuilt from the segments and
    // sorted.
    t.participants = {"Zoe", "Host", "Guest"};
    t.correctSpeaker("nobody", "Zed");
    EXPECT_EQ(t.participants, (std::vector<std::string>{"Guest", "Host"}));
    EXPECT_FALSE(t.summary);

    // A blank name changes nothing at all.
    t = sample();
    t.correctSpeaker("Host", " \t\n");
    EXPECT_EQ(t.summary, sample().summary);
    EXPECT_EQ(t.segments, sample().segments);

    // The placeholder stays when it is the only label.
    t = sample();
    for (auto& s : t.segments) s.speaker = "Not yet identified";
    t.correctSpeaker("nobody", "Zed");
    EXPECT_EQ(t.participants, (std::vector<std::string>{"Not yet identified"}));
}

TEST(MeetingTranscript, AttributionCoverage) {
    // Three of four segments have a known source. A transcript without segments gives 0 instead of
    // dividing by zero.
    EXPECT_DOUBLE_EQ(sample().attributionCoverage(), 0.75);
    EXPECT_DOUBLE_EQ(MeetingTranscript{}.attributionCoverage(), 0);
}

TEST(TranscriptFiles, GoldenRecordWithSortedKeysAndWholeNumbers) {
    MeetingTranscript t = sample();
    t.startedAt += milliseconds(700);  // the fraction is dropped
    // Whole numbers appear without a decimal part, keys are sorted, and the text ends with a line
    // feed. Participants keep their given order here, unlike in the Markdown.
    const std::string expected = R"({
  "app": "Zoom",
  "duration": 3600,
  "id": "abc",
  "participants": [
    "Host",
    "Guest"
  ],
  "segments": [
    {
      "end": 2.5,
      "source": "localMicrophone",
      "speaker": "Host",
      "start": 0,
      "text": "Hello there."
    },
    {
      "end": 4,
      "source": "localMicrophone",
      "speaker": "Host",
      "start": 2.5,
      "text": "hello there. How are you"
    },
    {
      "end": 9.25,
      "source": "unknown",
      "speaker": "Guest",
      "start": 4,
      "text": "Fine."
    },
    {
      "end": 12,
      "source": "voiceSeparation",
      "speaker": "Guest",
      "start": 9.25,
      "text": "Good."
    }
  ],
  "startedAt": "2024-04-05T09:30:00Z",
  "summary": "- one point",
  "title": "Weekly sync"
}
)";
    EXPECT_EQ(TranscriptExporter::record(t), expected);

    t.summary.reset();
    t.app.reset();
    t.id.reset();
    const auto j = nlohmann::json::parse(TranscriptExporter::record(t));
    // Unset optionals leave no key behind, not even a null, although reading accepts null as well.
    EXPECT_FALSE(j.contains("summary") || j.contains("app") || j.contains("id"));

    // The record reads back to the same fields.
    const MeetingTranscript back = TranscriptExporter::decode(TranscriptExporter::record(sample()));
    EXPECT_EQ(back.segments, sample().segments);
    EXPECT_EQ(back.startedAt, sample().startedAt);
    EXPECT_EQ(back.summary, sample().summary);
    EXPECT_EQ(back.app, sample().app);
    EXPECT_EQ(back.participants, sample().participants);

    t.duration = std::nan("");
    // JSON has no way to write NaN or infinity, so the record is refused instead of storing
    // something that could not be read back as a number.
    EXPECT_THROW(TranscriptExporter::record(t), std::invalid_argument);
    t = sample();
    t.segments[2].end = INFINITY;
    EXPECT_THROW(TranscriptExporter::record(t), std::invalid_argument);
}

TEST(TranscriptFiles, StrictReading) {
    auto base = nlohmann::json::parse(TranscriptExporter::record(sample()));
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> edit;
        bool readable;
    };
    // Reading is lenient about what does no harm, such as null optionals, unknown keys or a time
    // zone offset. It refuses a missing required field, an unknown source, a number given as text,
    // and times with a fraction or without a zone.
    const std::vector<Case> cases{
        {"as written", [](auto&) {}, true},
        {"null optionals", [](auto& j) { j["summary"] = nullptr, j["app"] = nullptr, j["id"] = nullptr; }, true},
        {"unknown key", [](auto& j) { j["extra"] = 1; }, true},
        {"an offset", [](auto& j) { j["startedAt"] = "2024-04-05T11:30:00+02:00"; }, true},
        {"fractional seconds", [](auto& j) { j["startedAt"] = "2024-04-05T09:30:00.5Z"; }, false},
        {"no zone", [](auto& j) { j["startedAt"] = "2024-04-05T09:30:00"; }, false},
        {"missing participants", [](auto& j) { j.erase("participants"); }, false},
        {"missing title", [](auto& j) { j.erase("title"); }, false},
        {"unknown source", [](auto& j) { j["segments"][1]["source"] = "guess"; }, false},
        {"segment without text", [](auto& j) { j["segments"][0].erase("text"); }, false},
        {"duration as text", [](auto& j) { j["duration"] = "3600"; }, false},
    };
    for (const auto& c : cases) {
        // Each edit works on its own copy, so a case does not inherit the damage of the one
        // before.
        auto j = base;
        c.edit(j);
        if (c.readable) {
            EXPECT_NO_THROW(TranscriptExporter::decode(j.dump())) << c.what;
        } else {
            EXPECT_ANY_THROW(TranscriptExporter::decode(j.dump())) << c.what;
        }
    }
    EXPECT_EQ(TranscriptExporter::decode(base.dump()).startedAt,
              TranscriptExporter::decode(nlohmann::json(base).dump()).startedAt);
}

TEST(TranscriptFiles, FileKeys) {
    auto withID = [](std::optional<std::string> id) {
        MeetingTranscript t = sample();
        t.id = std::move(id);
        t.startedAt = MeetingTranscript::Date(seconds(1712309400));
        return TranscriptExporter::fileKey(t);
    };
    EXPECT_EQ(withID("abc"), "YWJj");
    EXPECT_EQ(withID("\xff\xfe"), "__4=");  // base64 "//4=": "/" becomes "_", "=" stays
    // Only the slash needs replacing, as it would split the file name; the plus sign stays as
    // base64 writes it.
    EXPECT_EQ(withID("\xfb\xef"), "++8=");
    // An empty id gives an empty key and does not fall back to the start time. The sync layout's
    // meetingID differs here: it treats an empty id like a missing one.
    EXPECT_EQ(withID(""), "");
    EXPECT_EQ(withID(std::nullopt), "legacy-1712309400.0");
}

TEST(TranscriptFiles, WriteMakesThePairAndKeepsExistingNames) {
    platform::testing::ScratchFolder scratch("transcript-write");
    const fs::path folder = scratch / "nested" / "Transcripts";
    // Neither folder level exists yet, so write creates them, and it returns the path of the
    // Markdown file, not of the record.
    const fs::path md = TranscriptExporter::write(sample(), folder);
    EXPECT_EQ(md, folder / "meeting-YWJj.md");
    EXPECT_EQ(readText(folder / "meeting-YWJj.json"), TranscriptExporter::record(sample()));
    EXPECT_EQ(readText(md), TranscriptExporter::markdown(sample()));

    const fs::path old = folder / "meeting-old.md";
    // A path passed in sets the name for both files: the record lands beside it with the ending
    // exchanged, and the key made from the id is not used.
    EXPECT_EQ(TranscriptExporter::write(sample(), folder, old), old);
    EXPECT_TRUE(fs::exists(folder / "meeting-old.json"));

    // A Markdown file that cannot be written does not fail the write: the record is the truth.
    fs::create_directories(folder / "meeting-blocked.md" / "inside");
    // A folder with content sits where the Markdown file should go, so that file can be neither
    // written nor replaced.
    EXPECT_NO_THROW(TranscriptExporter::write(sample(), folder, folder / "meeting-blocked.md"));
    EXPECT_EQ(readText(folder / "meeting-blocked.json"), TranscriptExporter::record(sample()));

    // A record that cannot be encoded writes nothing.
    MeetingTranscript broken = sample();
    broken.id = "broken";
    broken.duration = INFINITY;
    EXPECT_ANY_THROW(TranscriptExporter::write(broken, folder));
    // Encoding comes before the first file is touched, so a failure leaves no record behind, not
    // even a partial one.
    EXPECT_FALSE(fs::exists(folder / ("meeting-" + TranscriptExporter::fileKey(broken) + ".json")));
}

TEST(TranscriptFiles, GoldenMarkdownWithPinnedLocaleAndZone) {
    // Locale and zone are fixed because the date text would otherwise depend on the machine. 09:30
    // UTC is 11:30 in Berlin, where summer time applies in April.
    const auto german = TranscriptExporter::markdownDateFormat("de_DE", "Europe/Berlin");
    // The two spaces at the end of the header lines are Markdown's hard line break. Participants
    // are sorted, the repeated greeting appears once, and the last sentence gets its missing full
    // stop. The whole Guest turn is marked uncertain because one of its two segments is.
    const std::string expected =
        "# Weekly sync\n\n"
        "**Date:** Freitag, 5. April 2024 um 11:30  \n"
        "**Duration:** 1:00:00  \n"
        "**Participants:** Guest, Host  \n"
        "**Speaker labels:** 75% of segments labelled (automatic, not verified accuracy)\n\n"
        "## Summary\n\n- one point\n\n"
        "## Transcript\n\n"
        "**Host** _[0:00]_\n\nHello there. How are you.\n\n"
        "**Guest** _[0:04]_ _(uncertain)_\n\nFine. Good.\n\n";
    EXPECT_EQ(TranscriptExporter::markdown(sample(), german), expected);

    MeetingTranscript t = sample();
    t.summary = "";
    EXPECT_EQ(TranscriptExporter::markdown(t, german).find("## Summary"), std::string::npos);
    // Only a truly empty summary drops the section. One made of spaces keeps its heading and is
    // printed as it is.
    t.summary = "   ";
    EXPECT_NE(TranscriptExporter::markdown(t, german).find("## Summary\n\n   \n\n"), std::string::npos);
    t.participants.clear();
    // The line stays even without names: one space after the label and two for the line break make
    // three.
    EXPECT_NE(TranscriptExporter::markdown(t, german).find("**Participants:**   \n"), std::string::npos);

    // Plain text uses the same turns but carries no mark for uncertain speakers and ends without a
    // line feed.
    EXPECT_EQ(TranscriptExporter::plainText(sample()),
              "[0:00] Host: Hello there. How are you.\n[0:04] Guest: Fine. Good.");
    EXPECT_EQ(TranscriptExporter::plainText(MeetingTranscript{}), "");
}

TEST(TranscriptFiles, TurnsRepeatsAndTimestamps) {
    // Given out of order on purpose. Sorted by start they read A, A, B, A: the first two merge
    // into one turn that is uncertain because of the second, and the last A stays separate because
    // B spoke in between.
    const auto turns = TranscriptExporter::turns(
        {seg(12, "A", "four."), seg(0, "A", "one."), seg(4, "A", "two.", Source::unknown), seg(8, "B", "three.")});
    ASSERT_EQ(turns.size(), 3u);
    EXPECT_EQ(turns[0], (TranscriptExporter::Turn{"A", 0, "one. two.", true}));
    EXPECT_EQ(turns[1].speaker, "B");
    EXPECT_EQ(turns[2], (TranscriptExporter::Turn{"A", 12, "four.", false}));
    // A blank run gives no turn, and its neighbours are not merged across it.
    EXPECT_EQ(TranscriptExporter::turns({seg(0, "A", "x"), seg(1, "B", "  "), seg(2, "A", "y")}).size(), 2u);

    struct Case {
        std::vector<std::string> texts;
        std::string collapsed;
    };
    // A sentence is dropped only if it repeats the one directly before it, so the second "Yes."
    // goes and the one after "No." stays. Case is folded fully, which makes the sharp s equal to a
    // double s, but a different end mark makes a different sentence. The point in 3.5 has no space
    // after it and does not end a sentence.
    const std::vector<Case> cases{
        {{"Hello there.", "hello there. How are you"}, "Hello there. How are you."},
        {{"  ", ""}, ""},
        {{"Yes. Yes. No. Yes."}, "Yes. No. Yes."},
        {{"Okay. Okay!"}, "Okay. Okay!"},
        {{"Stra\xc3\x9f"
          "e.",
          "STRASSE."},
         "Stra\xc3\x9f"
         "e."},
        {{"One.\n\nTwo?"}, "One. Two?"},
        {{"One.\xc2\xa0one. Two.\vtwo."}, "One. Two.\vtwo."},  // a no-break space splits, \v does not
        {{"3.5 and 3.5!"}, "3.5 and 3.5!"},
        // A clause cut off at its comma closes with the full stop in the comma's place.
        {{"hello,", "hello,"}, "hello, hello."},
        {{"First this; then that;"}, "First this; then that."},
        {{"Wait, what:"}, "Wait, what."},
        {{","}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TranscriptExporter::collapseRepeats(c.texts), c.collapsed) << c.collapsed;

    // Seconds are rounded before they are split up: 59.5 becomes 60 and shows as 1:00, while
    // 3599.4 stays just below the hour. 43387 s is 12 hours, 3 minutes and 7 seconds. NaN and
    // values too large to convert show as 0:00.
    const std::vector<std::pair<double, std::string>> stamps{
        {0, "0:00"},         {5, "0:05"},         {59.5, "1:00"},         {3599.4, "59:59"},
        {3599.5, "1:00:00"}, {43387, "12:03:07"}, {std::nan(""), "0:00"}, {1e300, "0:00"}};
    for (const auto& [seconds, text] : stamps) EXPECT_EQ(TranscriptExporter::timestamp(seconds), text) << seconds;
}

TEST(TranscriptParagraphs, GroupingAndRuns) {
    using P = TranscriptParagraphs;
    EXPECT_TRUE(P::paragraphs({}).empty());
    EXPECT_TRUE(P::group({}, {}, {}).empty());

    // Broken at the first sentence end once 20 s have passed since the paragraph began.
    auto speech = [](const char* end) {
        std::vector<AttributedSegment> s;
        for (double start : {0, 8, 16, 24, 30}) s.push_back(seg(start, "A", std::string("words") + end));
        return s;
    };
    // Segment 3 starts 24 s after the paragraph began and segment 2 ended its sentence, so the
    // break falls between them. The next start, 30, is only 6 s into the new paragraph.
    auto ps = P::paragraphs(speech("."));
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(ps[0].segmentIndices, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ps[1].segmentIndices, (std::vector<int>{3, 4}));
    EXPECT_TRUE(ps[0].opensRun);
    // The second paragraph has the same speaker as the first, so it continues the run instead of
    // opening another.
    EXPECT_FALSE(ps[1].opensRun);
    // Without a sentence end no break is made, however long the paragraph grows.
    EXPECT_EQ(P::paragraphs(speech("")).size(), 1u);
    EXPECT_EQ(P::paragraphs(speech(".\n")).size(), 1u);  // a line break hides the sentence end
    // Spaces and tabs after the full stop are skipped when looking for the sentence end.
    EXPECT_EQ(P::paragraphs(speech(". \t")).size(), 2u);

    ps = P::paragraphs({seg(0, "A", "a"), seg(1, "B", "b"), seg(2, "A", "c")});
    ASSERT_EQ(ps.size(), 3u);
    EXPECT_TRUE(ps[0].opensRun && ps[1].opensRun && ps[2].opensRun);
    // Segments without any end mark also join while the paragraph is still short.
    EXPECT_EQ(P::paragraphs({seg(0, "A", "a"), seg(5, "A", "b")}).size(), 1u);

    // A blank paragraph of B between two of A: its indices vanish and A's run continues.
    ps = P::paragraphs({seg(0, "A", "a"), seg(1, "B", " "), seg(2, "A", "c")});
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(ps[1].segmentIndices, (std::vector<int>{2}));
    EXPECT_FALSE(ps[1].opensRun);
    // The text has passed through the same closing as in the exporter and gained a full stop, and
    // the start is that of the segment that is left.
    EXPECT_EQ(ps[1], (P::Paragraph{"A", 2, "c.", {2}, false}));

    // The three lists run in parallel: speaker, start and text for each index. Blank texts still
    // get their groups at this level; they are dropped later, when paragraphs are built.
    EXPECT_EQ(P::group({"A", "B"}, {0, 1}, {"", ""}), (std::vector<P::Group>{{{0}, true}, {{1}, true}}));
}

TEST(SpeakerPalette, SlotsFollowTheScalarsOfTheName) {
    // The two spellings of the accented e look alike but get different slots, since the name is
    // not normalized first. The numbers are pinned because a changed calculation would move known
    // speakers to other slots.
    const std::vector<std::pair<std::string, int>> cases{{"", 0},          {"A", 2},        {"Speaker 1", 5},
                                                         {"Speaker 2", 6}, {"\xc3\xa9", 2}, {"e\xcc\x81", 1}};
    for (const auto& [name, slot] : cases) EXPECT_EQ(SpeakerPalette::slot(name), slot) << name;
    // Long names keep only the low 24 bits at each step and never leave the range.
    const std::string longName(10000, 'z');
    EXPECT_GE(SpeakerPalette::slot(longName), 0);
    EXPECT_LT(SpeakerPalette::slot(longName), SpeakerPalette::slotCount);
}
