/*
 * Runs SpeakerNamer::name against a scripted model: a lambda stands in for the request, records
 * what it was sent and returns a canned reply or throws. Each test builds a short transcript, runs
 * it through that harness and then checks the returned transcript, the prompts and the log lines.
 * Together they pin down when the model is asked at all, how much text it gets and which proposed
 * names are accepted. Recorded calls accumulate in the harness, so a test that counts them starts
 * with a fresh one.
 */
#include <gtest/gtest.h>

#include "LorvanApp/Controllers/Meetings/Recording/SpeakerNamer.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "platform/foundation/VirtualClock.h"

using namespace LorvanApp;
using namespace LorvanCore;

namespace {

struct Naming {
    std::vector<std::string> prompts, tokens, lines;
    std::string reply;
    bool fails = false;
    platform::VirtualClock clock;

    MeetingTranscript run(const MeetingTranscript& t, SpeakerNamer::Context context) {
        return SpeakerNamer::name(
            t, context,
            [this](const CloudEndpoint&, const std::string& token, const std::string& prompt, double, std::stop_token) {
                prompts.push_back(prompt);
                tokens.push_back(token);
                // The prompt and token are recorded before the throw, so a failed request still
                // counts as asked.
                if (fails) throw std::runtime_error("HTTP 500");
                return reply;
            },
            [this](std::string_view line) { lines.emplace_back(line); }, clock.timers());
    }
};

// A context complete enough for the model to be asked; tests spoil one setting at a time to see
// the request disappear.
SpeakerNamer::Context remoteContext() {
    SpeakerNamer::Context c;
    c.backend = SummaryBackend::endpoint;
    c.endpoint.url = "https://models.example/v1";
    c.endpoint.model = "m";
    c.localUserName = "Ana";
    return c;
}

// Gives each line one second with a second's gap after it, so three lines start at 0, 2 and 4.
MeetingTranscript meeting(std::vector<std::pair<std::string, std::string>> lines) {
    LorvanCore::testing::TranscriptBuilder t = LorvanCore::testing::TranscriptBuilder().title("Sync");
    double at = 0;
    for (auto& [speaker, text] : lines) {
        t = t.said(LorvanCore::testing::spokenSegment(at, at + 1, speaker, text));
        at += 2;
    }
    return t;
}

// Compares four fields only; a change to anything else in the transcript would go unnoticed here.
bool same(const MeetingTranscript& a, const MeetingTranscript& b) {
    return a.segments == b.segments && a.participants == b.participants && a.summary == b.summary && a.title == b.title;
}

TEST(SpeakerNamer, AsksOnlyAboutPlaceholderLabels) {
    struct Case {
        std::string label;
        bool asks;
    };
    // The word before the number may be German, but a letter after the digits or a lower-case
    // start makes the label count as a real name.
    const Case cases[] = {
        {"Speaker 2", true}, {"Sprecher 12", true}, {"Speaker 2a", false}, {"speaker 2", false}, {"Greta", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Naming n;
        n.reply = "{}";
        auto t = meeting({{c.label, "hello there"}});
        EXPECT_TRUE(same(n.run(t, remoteContext()), t));
        EXPECT_EQ(n.prompts.size(), c.asks ? 1u : 0u);
    }
}

TEST(SpeakerNamer, NothingIsAskedWithoutSummariesOrAUsableEndpoint) {
    auto t = meeting({{"Speaker 1", "hello"}});
    auto off = remoteContext();
    off.backend = SummaryBackend::none;
    auto noModel = remoteContext();
    noModel.endpoint.model.clear();
    for (const auto& context : {off, noModel}) {
        Naming n;
        EXPECT_TRUE(same(n.run(t, context), t));
        EXPECT_TRUE(n.prompts.empty());
        // Being switched off or unconfigured is silent, whereas a failed request does leave a log
        // line.
        EXPECT_TRUE(n.lines.empty());
    }
}

TEST(SpeakerNamer, LoopbackModelsGetAQuarterOfTheText) {
    std::string longText(30000, 'a');
    // The text of 30000 letters exceeds both limits, so it is cut in either case.
    for (auto [url, limit] : {std::pair{"http://127.0.0.1:8080/v1", std::size_t(6000)},
                              std::pair{"https://models.example/v1", std::size_t(24000)}}) {
        SCOPED_TRACE(url);
        Naming n;
        n.reply = "{}";
        auto context = remoteContext();
        context.endpoint.url = url;
        n.run(meeting({{"Speaker 1", longText}}), context);
        ASSERT_EQ(n.prompts.size(), 1u);
        // The plain transcript begins with the line's time and speaker; its run of letters is cut.
        std::size_t run = 0, best = 0;
        // Finds the longest unbroken run of the letter, as the prompt's own words contain single
        // ones. For the loopback limit the run must be 5961 to 5999 long: the time and speaker in
        // front use up a few of the 6000 characters.
        for (char ch : n.prompts[0]) {
            run = ch == 'a' ? run + 1 : 0;
            best = std::max(best, run);
        }
        EXPECT_LT(best, limit);
        EXPECT_GT(best, limit - 40);
        EXPECT_EQ(n.tokens[0], "");  // no stored token: the request goes out with an empty one
    }
}

TEST(SpeakerNamer, AppliesOnlyProvenNamesAndKeepsTheNotes) {
    Naming n;
    auto t = meeting({{"Speaker 1", "Hi all, I'm Greta"}, {"Speaker 2", "Morning"}, {"Speaker 3", "Hello"}});
    t.summary = "Notes";
    // Only the first quote occurs in the transcript, so two of the three proposals must be
    // dropped.
    n.reply = R"({"Speaker 1": {"name": "Greta", "evidence": "I'm Greta"},
                  "Speaker 2": {"name": "Konrad", "evidence": "nothing"},
                  "Speaker 3": {"name": "Lea", "evidence": "nothing"}})";
    auto named = n.run(t, remoteContext());
    EXPECT_EQ(named.segments[0].speaker, "Greta");
    EXPECT_EQ(named.segments[1].speaker, "Speaker 2");
    EXPECT_EQ(named.summary, "Notes");
    EXPECT_EQ(n.lines, (std::vector<std::string>{
                           "speaker naming: kept 1 of 3 proposed names; the rest had no evidence in the transcript",
                           "speaker naming: Speaker 1 → Greta"}));
}

TEST(SpeakerNamer, FailuresLeaveTheTranscriptAsItWas) {
    auto t = meeting({{"Speaker 1", "Hello"}});
    Naming failing;
    failing.fails = true;
    // The exception must not escape name(): the caller gets its transcript back and the error's
    // text goes to the log.
    EXPECT_TRUE(same(failing.run(t, remoteContext()), t));
    EXPECT_EQ(failing.lines, std::vector<std::string>{"speaker naming failed: HTTP 500"});
    Naming unproven;
    unproven.reply = R"({"Speaker 1": {"name": "Greta", "evidence": "nothing"}})";
    EXPECT_TRUE(same(unproven.run(t, remoteContext()), t));
    EXPECT_EQ(unproven.lines.back(), "speaker naming: no speaker could be named from the transcript");
}

}  // namespace
