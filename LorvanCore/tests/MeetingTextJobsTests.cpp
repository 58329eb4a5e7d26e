/*
 * Pins down how meeting text goes to a language model and how its answers are read back, with a
 * scripted model in place of a real one. TranscriptCleaner and MeetingStateExtractor are tested in
 * the order their data flows: instructions and input going out, parse on the reply, then the whole
 * call through clean or update. TranscriptRepair needs no model and compares a finished transcript
 * with the turns it came from. Prompt texts are compared word for word, so a change of wording has
 * to be made here too. Replies are treated as unreliable throughout, and most cases show what must
 * be dropped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <stdexcept>

#include "LorvanCore/Prompts/MeetingStateExtractor.h"
#include "LorvanCore/Prompts/SummaryPrompt.h"
#include "LorvanCore/Prompts/TranscriptCleaner.h"
#include "LorvanCore/Prompts/TranscriptRepair.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "LorvanCore/testing/TurnBuilder.h"
#include "LorvanCore/tests/VocabularyOf.h"
#include "platform/foundation/Text.h"

namespace LorvanCore {
namespace {

using testing::turn;
using testing::vocabularyOf;

using Map = std::map<std::string, std::string>;

// Answers with scripted replies in order and keeps what it was asked.
class ScriptedModel : public MeetingTextModel {
public:
    // Taken from the front, one per call. Once the queue is empty the next call fails, so a test
    // sets exactly as many replies as it expects successful calls.
    std::deque<std::string> replies;
    // Pairs of instructions and input, in the order of the calls.
    std::vector<std::pair<std::string, std::string>> requests;
    std::string complete(const std::string& instructions, const std::string& input, std::stop_token) override {
        // Recorded before the possible failure, so a call that throws still counts as a request.
        requests.emplace_back(instructions, input);
        if (replies.empty()) throw std::runtime_error("model unavailable");
        auto reply = replies.front();
        replies.pop_front();
        return reply;
    }
};

// Every speaker other than LOCAL_USER gets the same name, so the expected inputs show Guest for
// SPEAKER_01.
std::string nameOf(const std::string& id) {
    return id == "LOCAL_USER" ? "Me" : "Guest";
}

TEST(TranscriptCleaner, SendsOneLinePerTurnAndKeepsFaithfulRewrites) {
    ScriptedModel model;
    // The reply holds a blank line, an id that was not asked for and a second answer for t1. All
    // three must be ignored, and the first answer for t1 stands.
    model.replies = {
        "[t1] Me: Hello everyone, welcome.\n\n[t2] So the launch moves to May.\n[zz] Invented line.\n"
        "[t1] A second answer for t1."};
    const TranscriptCleaner cleaner(model);
    const std::vector<TurnRecord> turns{
        turn("t1").speaker("LOCAL_USER").raw("uh hello hello everyone welcome"),
        turn("t2").speaker("SPEAKER_01").raw("so so the launch uh moves to may").clean("old clean")};
    const auto cleaned = cleaner.clean(turns, nameOf, TranscriptionLanguage::automatic, {});
    EXPECT_EQ(cleaned, (Map{{"t1", "Hello everyone, welcome."}, {"t2", "So the launch moves to May."}}));
    ASSERT_EQ(model.requests.size(), 1u);
    // The raw text is sent even for t2, which already has a cleaned one, so cleaning again does
    // not build on an earlier rewrite.
    EXPECT_EQ(model.requests[0].second,
              "[t1] Me: uh hello hello everyone welcome\n[t2] Guest: so so the launch uh moves to may");
    EXPECT_EQ(model.requests[0].first, TranscriptCleaner::instructions(TranscriptionLanguage::automatic, {}));

    // Without turns the model is not asked at all: the number of requests stays at 1.
    EXPECT_TRUE(cleaner.clean({}, nameOf, TranscriptionLanguage::german, {}).empty());
    EXPECT_EQ(model.requests.size(), 1u);
    // The only reply is used up, so the model throws. The error reaches the caller and is not
    // turned into an empty result.
    EXPECT_THROW(cleaner.clean(turns, nameOf, TranscriptionLanguage::german, {}), std::runtime_error);
}

TEST(TranscriptCleaner, InstructionsCarryTheDictionaryAndTheGermanLine) {
    // English with an empty vocabulary adds nothing, so this is the bare text that the longer
    // versions build on.
    const auto base = TranscriptCleaner::instructions(TranscriptionLanguage::english, {});
    EXPECT_EQ(base.size(), 1020u);
    // Its 23 lines as written; 1,020 characters.
    EXPECT_EQ(std::count(base.begin(), base.end(), '\n'), 22);
    EXPECT_TRUE(base.ends_with("Return one line per input line, in the same order, each as:\n[id] cleaned text"));
    // Extras are appended behind the base text in a fixed order, the dictionary first and the
    // language line last. Only the right spellings are listed, so "jason" and "kube" do not
    // appear.
    EXPECT_EQ(
        TranscriptCleaner::instructions(TranscriptionLanguage::german,
                                        vocabularyOf({{"jason", "JSON"}, {"kube", "Kubernetes"}})),
        base +
            "\n\nThese names and terms are spelled exactly like this. Where a line has\nsomething that sounds "
            "like one of them, write it this way: JSON, Kubernetes.\n\nThe transcript is German. Keep it German.");
}

TEST(TranscriptCleaner, ReadsReplyLines) {
    const std::set<std::string> known{"a", "b"};
    // A short label before a colon is cut off as a speaker name, even when it is a word like Note,
    // but a colon later in a sentence or behind a long phrase stays. The first line for an id
    // wins. A line that has no text left once the label is cut gives no entry, so the caller can
    // tell it from a real rewrite.
    const struct {
        const char* reply;
        Map expected;
    } cases[] = {
        {"[a] Greta: We ship on Friday.", {{"a", "We ship on Friday."}}},
        {"[a] Note: the budget is fixed.", {{"a", "the budget is fixed."}}},
        {"[a] We met at 5 p.m. Agenda: pricing.", {{"a", "We met at 5 p.m. Agenda: pricing."}}},
        {"  [a]   first  \n[a] second", {{"a", "first"}}},
        {"[c] unknown id\n[b missing bracket\nb] no opening", {}},
        {"[a]   \n[b] Speaker:   ", {}},
        {"[a] This label is far too long to be a speaker name at all: text",
         {{"a",
           "This label is far too long to be "
           "a speaker name at all: text"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(TranscriptCleaner::parse(c.reply, known), c.expected) << c.reply;
    // With raw texts, a rewrite that fails the faithfulness test is dropped; an empty raw text takes anything.
    EXPECT_EQ(TranscriptCleaner::parse("[a] Completely different words here now\n[b] anything at all",
                                       Map{{"a", "we ship the product on friday"}, {"b", ""}}),
              (Map{{"b", "anything at all"}}));
}

TEST(TranscriptCleaner, FaithfulnessTest) {
    // One word of 20 characters, used to find the limit on length: 2 * 20 + 40 = 80 characters
    // still pass and 81 do not. The 80 letters share nothing with it, so a raw text of one word is
    // not judged by its words.
    const std::string raw20(20, 'x');
    // A speaker id in the rewrite is accepted only if the raw text has it too, in upper or lower
    // case. With four raw words, keeping three passes even beside seven new ones, while keeping
    // two beside five new ones fails. Raw texts of three words or fewer are not held to this here,
    // and an empty rewrite passes.
    const struct {
        std::string cleaned, raw;
        bool faithful;
    } cases[] = {
        {"Ask SPEAKER_02 later.", "ask him later", false},
        {"ask local_user", "ask him", false},
        {"Ask SPEAKER_02 later.", "ask speaker_02 later", true},
        {"[0A1B2C3D-rest", "nothing", false},
        {"this -> that", "this that", false},
        {std::string(2 * 20 + 41, 'y'), raw20, false},
        {std::string(2 * 20 + 40, 'y'), raw20, true},
        {"Totally new words", "uh yes no", true},
        {"one two three a b c d e f g", "one two three four", true},
        {"one two a b c d e", "one two three four", false},
        {"the plan is approved today", "the plan was approved yesterday", true},
        {"... !!! ???", "one two three four", false},
        {"", "one two", true},
    };
    for (const auto& c : cases) EXPECT_EQ(TranscriptCleaner::isFaithful(c.cleaned, c.raw), c.faithful) << c.cleaned;
}

TEST(TranscriptRepair, RestoresUnfaithfulTextsAndDropsShortUnknownLines) {
    const auto vocabulary = vocabularyOf({{"jason", "JSON"}});
    using testing::spokenSegment;
    // Segment times are in seconds and turn times in milliseconds, so a segment at 2.0 belongs to
    // turns at 2000. Ghost speaks only in the third segment and Absent in none, which matters for
    // the participants at the end.
    const MeetingTranscript transcript =
        testing::TranscriptBuilder()
            .title("Sync")
            .participants({"Me", "Guest", "Ghost", "Absent"})
            .segments({
                spokenSegment(1.0, 2.0, "Me", "Parse the JSON file.", AttributionSource::localMicrophone),
                spokenSegment(2.0, 3.0, "Guest", "SPEAKER_03 agrees.", AttributionSource::voiceSeparation),
                spokenSegment(3.0, 4.0, "Ghost", "Okay sure.", AttributionSource::unknown),
                spokenSegment(4.001, 4.001 + 1, "Guest", "Okay sure.", AttributionSource::unknown),
                spokenSegment(5.0, 6.0, "Guest", "Okay sure!", AttributionSource::unknown),
            });
    // Turn a reads like the first segment once "jason" becomes "JSON", and it is a faithful
    // rewrite, so that segment stays. Turns x and b share start and cleaned text, and both name
    // SPEAKER_03 although their raw texts do not. Turns c, d and e differ only in their starts, so
    // that each tests one condition for a match.
    const std::vector<TurnRecord> turns{
        turn("a").speaker("LOCAL_USER").raw("parse the jason file").clean("Parse the jason file.").times(1000, 1000),
        turn("x").speaker("SPEAKER_03").raw("decoy").clean("SPEAKER_03 agrees.").times(2000, 2000),
        turn("b").speaker("SPEAKER_03").raw("he agrees with jason").clean("SPEAKER_03 agrees.").times(2000, 2000),
        turn("c").speaker("PENDING").raw("okay sure").clean("Okay sure.").times(3000, 3000),
        turn("d").speaker("PENDING").raw("okay sure").clean("Okay sure.").times(4000, 4000),
        turn("e").speaker("PENDING").raw("okay sure").clean("Okay sure.").times(5000, 5000),
    };
    const auto online = TranscriptRepair::repair(transcript, turns, MeetingMode::online, vocabulary);
    EXPECT_TRUE(online.changed());
    ASSERT_EQ(online.restored.size(), 1u);
    // The list of restored segments keeps them as they were before the change, so a caller can
    // still see the replaced text.
    EXPECT_EQ(online.restored[0], transcript.segments[1]);
    // The first turn at that start whose display text matches is the one restored from.
    EXPECT_EQ(online.transcript.segments[1].text, "decoy");
    // Restoring swaps the text only and leaves the speaker as it was.
    EXPECT_EQ(online.transcript.segments[1].speaker, "Guest");
    // The line is short, its source is unknown and it matches turn c in both start and text, so it
    // goes.
    EXPECT_EQ(online.dropped, std::vector<AttributedSegment>{transcript.segments[2]});
    // One of five segments is gone, so from here on index 2 in the result is index 3 in the
    // original.
    ASSERT_EQ(online.transcript.segments.size(), 4u);
    EXPECT_EQ(online.transcript.segments[2], transcript.segments[3]);  // a millisecond away: no match
    EXPECT_EQ(online.transcript.segments[3], transcript.segments[4]);  // one character differs: no match
    // Ghost lost its only segment and Absent had none, so both leave the list. The remaining names
    // keep their order.
    EXPECT_EQ(online.transcript.participants, (std::vector<std::string>{"Me", "Guest"}));
    EXPECT_EQ(online.transcript.title, "Sync");

    // Short unknown lines are dropped in online meetings only; in person all five segments stay.
    const auto inPerson = TranscriptRepair::repair(transcript, turns, MeetingMode::inPerson, vocabulary);
    EXPECT_TRUE(inPerson.dropped.empty());
    EXPECT_EQ(inPerson.transcript.segments.size(), 5u);

    // Turns without a matching segment do not add anything: an empty transcript stays empty and
    // counts as unchanged.
    const auto empty = TranscriptRepair::repair(MeetingTranscript{}, turns, MeetingMode::online, vocabulary);
    EXPECT_FALSE(empty.changed());
    EXPECT_TRUE(empty.transcript.segments.empty());
}

TEST(MeetingStateExtractor, InstructionsAndInput) {
    const auto instructions = MeetingStateExtractor::instructions(TranscriptionLanguage::german, std::nullopt);
    EXPECT_TRUE(instructions.starts_with("You maintain a structured record of a meeting that is still going on.\n\n"));
    EXPECT_TRUE(
        instructions.ends_with("otherwise leave the field out rather than writing \"none\".\n\nWrite the item "
                               "text in German."));
    // Noon together with an explicit "UTC" below keeps the date the same whatever the time zone of
    // the machine.
    const auto date = std::chrono::system_clock::time_point{std::chrono::sys_days{std::chrono::year{2025} / 5 / 12}} +
                      std::chrono::hours{12};
    // The expected text is put together from parts. The German instructions without their last
    // line have the length of the shared body, so substr cuts the automatic version at that point.
    // The date clause goes between this body and the language line.
    EXPECT_EQ(MeetingStateExtractor::instructions(TranscriptionLanguage::automatic, date, "UTC"),
              MeetingStateExtractor::instructions(TranscriptionLanguage::automatic, std::nullopt)
                      .substr(0, instructions.size() - std::string_view("\n\nWrite the item text in German.").size()) +
                  SummaryPrompt::datingClause(date, TranscriptionLanguage::english, "UTC") +
                  "\n\nWrite the item text in the language the meeting is being held in.");

    // t1 has no cleaned text and falls back to its raw one. t2 has an empty cleaned text, which
    // counts as cleaned, so its line ends after the name and "raw two" is not sent.
    const std::vector<TurnRecord> turns{turn("t1").speaker("LOCAL_USER").raw("raw one"),
                                        turn("t2").speaker("SPEAKER_01").raw("raw two").clean("")};
    EXPECT_EQ(MeetingStateExtractor::input({}, turns, nameOf),
              "RECORD SO FAR: (empty, the meeting has just started)\n\nNEW TRANSCRIPT:\n[t1] Me: raw one\n[t2] Guest: "
              "\n");
    // The assignee is trimmed of blanks and the full stop before it is shown, and "tbd" counts as
    // nobody. The decision carries an assignee too, but only action items show theirs.
    std::vector<MeetingStateItem> previous{
        {"1", MeetingStateItem::Kind::actionItem, "Send the deck.", std::string(" Greta. "), {"t0", "t9"}},
        {"2", MeetingStateItem::Kind::actionItem, "Book a room.", std::string("tbd"), {"t0"}},
        {"3", MeetingStateItem::Kind::decision, "Ship Friday.", std::string("Greta"), {"t0"}},
    };
    EXPECT_EQ(MeetingStateExtractor::input(previous, {turns[0]}, nameOf),
              "RECORD SO FAR:\n- actionItem [Greta]: Send the deck. (sources: t0, t9)\n- actionItem: Book a room. "
              "(sources: t0)\n- decision: Ship Friday. (sources: t0)\n\nNEW TRANSCRIPT:\n[t1] Me: raw one\n");
}

TEST(MeetingStateExtractor, ParsesItemsDefensively) {
    const std::set<std::string> known{"t1", "t2"};
    // Broken structure costs the whole reply: the number 5 in the list discards the valid item
    // before it, and so does a missing closing bracket. A code fence around the JSON is accepted.
    // Kinds must match in case, the text must be a string that is not blank, and sources must be a
    // list of strings with at least one known id.
    const struct {
        std::string reply;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"no json here", 0},
        {"} {", 0},
        {"{\"items\": 3}", 0},
        {"{\"other\": []}", 0},
        {"[{\"items\": []}]", 0},
        {"{\"items\": [{\"kind\": \"topic\", \"text\": \"a\", \"sources\": [\"t1\"]}, 5]}", 0},
        {"{\"items\": [{\"kind\": \"topic\", \"text\": \"a\", \"sources\": [\"t1\"]}", 0},
        {"```json\n{\"items\": [{\"kind\": \"topic\", \"text\": \" a \", \"sources\": [\"t1\"]}]}\n```", 1},
        {R"({"items": [{"kind": "Topic", "text": "a", "sources": ["t1"]}]})", 0},
        {R"({"items": [{"kind": "topic", "text": 7, "sources": ["t1"]}]})", 0},
        {R"({"items": [{"kind": "topic", "text": " \n ", "sources": ["t1"]}]})", 0},
        {R"({"items": [{"kind": "topic", "text": "a", "sources": ["zz"]}]})", 0},
        {R"({"items": [{"kind": "topic", "text": "a", "sources": "t1"}]})", 0},
        {R"({"items": [{"kind": "topic", "text": "a", "sources": ["t1", 3]}]})", 0},
        {R"({"items": [{"kind": "topic", "text": "a"}]})", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(MeetingStateExtractor::parse(c.reply, known).size(), c.count) << c.reply;

    // A huge reply is read like any other, and keeps its first few hundred items.
    std::string runaway = R"({"items": [)";
    // The comma is put before every item but the first, so the joined text is valid JSON and the
    // limit on items is what ends the reading.
    for (int i = 0; i < 5000; ++i)
        runaway += std::string(i ? "," : "") + R"({"kind": "topic", "text": "item )" + std::to_string(i) +
                   R"(", "sources": ["t1"]})";
    const auto capped = MeetingStateExtractor::parse(runaway + "]}", known);
    // The limit keeps the front of the list and cuts the rest, so the last item kept is the one
    // numbered maxItems - 1.
    ASSERT_EQ(capped.size(), MeetingStateExtractor::maxItems);
    EXPECT_EQ(capped.front().text, "item 0");
    EXPECT_EQ(capped.back().text, "item " + std::to_string(MeetingStateExtractor::maxItems - 1));

    // The object is found between the words before and after it, so a chatty reply is still
    // usable.
    const auto items = MeetingStateExtractor::parse(
        R"(Here you go: {"items": [
            {"kind": "actionItem", "text": "Send the deck", "assignee": " Greta! ", "sources": ["t2", "zz", "t2"]},
            {"kind": "actionItem", "text": "Book", "assignee": "none", "sources": ["t1"]},
            {"kind": "decision", "text": "Ship", "assignee": "Greta", "sources": ["t1"]},
            {"kind": "summary", "text": "Ship", "sources": ["t1"]}]} Thanks)",
        known);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].assignee, "Greta");
    // The unknown id "zz" is removed, while the repeated "t2" is kept: the list is filtered but
    // not made unique.
    EXPECT_EQ(items[0].sourceTurnIDs, (std::vector<std::string>{"t2", "t2"}));
    // The word "none" stands for a missing assignee, so it must not be stored as a name.
    EXPECT_EQ(items[1].assignee, std::nullopt);
    // Assignees belong to action items, so the one given for this decision is dropped and the item
    // itself is kept.
    EXPECT_EQ(items[2].assignee, std::nullopt);
    EXPECT_EQ(items[2].kind, MeetingStateItem::Kind::decision);
    // The reply contains no ids, so parse makes them: 36 characters in upper case, different for
    // each item.
    EXPECT_EQ(items[0].id.size(), 36u);
    EXPECT_NE(items[0].id, items[1].id);
    EXPECT_EQ(items[0].id, platform::text::uppercased(items[0].id));
}

TEST(MeetingStateExtractor, UpdateReplacesTheRecordOrKeepsIt) {
    ScriptedModel model;
    const MeetingStateExtractor extractor(model);
    const std::vector<MeetingStateItem> previous{
        {"old", MeetingStateItem::Kind::topic, "Pricing", std::nullopt, {"t0"}}};
    // With no new turns the record comes back as it was, and the model is not asked.
    EXPECT_EQ(extractor.update(previous, {}, nameOf, TranscriptionLanguage::english, std::nullopt), previous);
    EXPECT_TRUE(model.requests.empty());

    // Two replies for three calls: the first one replaces the record, the second one is an empty
    // list, and the third call finds nothing left and fails.
    model.replies = {R"({"items": [{"kind": "decision", "text": "Keep t0", "sources": ["t0", "t1"]}]})",
                     R"({"items": []})"};
    const std::vector<TurnRecord> turns{turn("t1").speaker("LOCAL_USER").raw("we decided")};
    const auto updated = extractor.update(previous, turns, nameOf, TranscriptionLanguage::english, std::nullopt);
    ASSERT_EQ(updated.size(), 1u);
    // Both sources survive although only t1 is among the new turns. Ids cited by the previous
    // record have to count as known, or an item carried over would lose its origin.
    EXPECT_EQ(updated[0].sourceTurnIDs, (std::vector<std::string>{"t0", "t1"}));
    // The new list takes the place of the old one as a whole, and its items get new ids. An id
    // therefore cannot be used to follow an item from one update to the next.
    EXPECT_NE(updated[0].id, "old");
    // An empty list from the model does not wipe the record; the previous items are returned
    // unchanged.
    EXPECT_EQ(extractor.update(previous, turns, nameOf, TranscriptionLanguage::english, std::nullopt), previous);
    // A failing model is passed on as an error and not hidden behind the old record, so the caller
    // decides what to do with the items it still holds.
    EXPECT_THROW(extractor.update(previous, turns, nameOf, TranscriptionLanguage::english, std::nullopt),
                 std::runtime_error);
}

}  // namespace
}  // namespace LorvanCore
