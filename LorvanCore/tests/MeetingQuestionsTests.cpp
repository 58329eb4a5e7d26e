/*
 * Checks how questions about meetings are answered, and how a job moves from the notes model to
 * the text model. ScriptedModel hands out prepared replies in order and keeps the prompts, which
 * shows whether a meeting went out whole or was first searched part by part. JobWorld does the
 * same for NotesModel::run: it records which models were asked and what was logged, and it
 * supplies a virtual clock, so the time limit can expire without waiting.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "LorvanCore/Prompts/TranscriptChunker.h"
#include "LorvanCore/Questions/MeetingQuestions.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "LorvanCore/tests/TestDates.h"
#include "platform/foundation/VirtualClock.h"

namespace LorvanCore {
namespace {

using testing::spokenSegment;
using testing::TranscriptBuilder;
using testing::utc;
using Questions = MeetingQuestions;

// A model that answers from a script of replies, in order, and keeps every prompt it was sent.
struct ScriptedModel {
    std::vector<std::string> replies;
    std::vector<std::string> prompts;
    // The sender points back to this object, so the model must stay alive and in place while it is
    // used. Nothing is locked, so requests have to come one at a time.
    PromptSender sender() {
        return [this](const std::string& prompt, std::stop_token) {
            // Recorded before the check, so a request beyond the script is counted too.
            prompts.push_back(prompt);
            if (prompts.size() > replies.size()) throw std::runtime_error("unexpected request");
            return replies[prompts.size() - 1];
        };
    }
};

// Gives one five-second turn per minute, Ana on even numbers and Ben on odd ones. The number at
// the end of the words makes each line unique.
MeetingTranscript transcriptOf(int turns, const std::string& words = "We ship on Friday") {
    TranscriptBuilder t = TranscriptBuilder()
                              .id("m1")
                              .title("Sprint planning")
                              .startedAt(utc(2025, 3, 3, 13, 5))
                              .duration(754)
                              .participants({"Ana", "Ben"});
    for (int i = 0; i < turns; ++i)
        t = t.said(spokenSegment(i * 60.0, i * 60.0 + 5, i % 2 ? "Ben" : "Ana", words + " " + std::to_string(i)));
    return t;
}

// Shared by the tests: the question, one earlier exchange, the user's name, the time of asking and
// the time zone.
const Questions::Question question{"When do we ship?", {{"q", "a"}}, "Ana", utc(2025, 3, 12, 9), "UTC"};

TEST(MeetingQuestions, AShortMeetingGoesWholeIntoOnePrompt) {
    ScriptedModel model{{"Friday."}};
    // Two turns are far below the budget of 6,000 characters, so no search comes first.
    const auto answer = Questions::answer(question, Questions::MeetingScope{transcriptOf(2)}, model.sender(), 6000, {});
    // An answer about a single meeting lists no sources.
    EXPECT_EQ(answer, (Questions::Answer{"Friday.", {}}));
    ASSERT_EQ(model.prompts.size(), 1u);
    EXPECT_NE(model.prompts[0].find("<transcript>\n[0:00] Ana: We ship on Friday 0.\n[1:00] Ben: We ship on Friday 1.\n"
                                    "</transcript>"),
              std::string::npos);
    // This note belongs to the prompt for searched meetings and must not appear when the
    // transcript is complete.
    EXPECT_EQ(model.prompts[0].find("too long to include in full"), std::string::npos);
    EXPECT_NE(model.prompts[0].find("\nQuestion: q\nAnswer: a\n</conversation>"), std::string::npos);
}

TEST(MeetingQuestions, ALongMeetingIsSearchedPartByPartThenAnswered) {
    const auto transcript = transcriptOf(40);  // about 1,400 characters
    // Splits the same text with the same limit as the code under test, so the script can hold
    // exactly one reply per part.
    const auto parts = TranscriptChunker::split(TranscriptExporter::plainText(transcript), 400).size();
    // The script below has two replies of its own, and the resize would cut them off if there were
    // fewer parts.
    ASSERT_GE(parts, 3u);
    ScriptedModel model{{"NOTHING", "[0:00] Ana: We ship on Friday 0."}};
    // Fills just the new places. The lower-case form with a full stop has to be understood as
    // "NOTHING" as well.
    model.replies.resize(parts, "nothing.");
    model.replies.push_back("Friday it is.");
    const auto answer = Questions::aboutMeeting(question, transcript, model.sender(), 400, {});
    EXPECT_EQ(answer, "Friday it is.");
    // One prompt per part and one for the answer.
    ASSERT_EQ(model.prompts.size(), parts + 1);
    for (std::size_t i = 0; i < parts; ++i)
        EXPECT_TRUE(model.prompts[i].starts_with("Below is one part of a meeting transcript."));
    EXPECT_NE(model.prompts[parts].find("too long to include in full"), std::string::npos);
    // The final prompt contains the one quoted line; the parts that reported nothing leave no
    // trace in it.
    EXPECT_NE(model.prompts[parts].find("<transcript>\n[0:00] Ana: We ship on Friday 0.\n</transcript>"),
              std::string::npos);

    ScriptedModel silent{std::vector<std::string>(parts, "NOTHING")};
    silent.replies.push_back("Not covered.");
    Questions::aboutMeeting(question, transcript, silent.sender(), 400, {});
    // When no part matched, a fixed remark takes the transcript's place and the model is still
    // asked for an answer.
    EXPECT_NE(silent.prompts[parts].find("<transcript>\n(nothing in the meeting matched the question)\n</transcript>"),
              std::string::npos);

    // A failed part ends the answer with its error.
    ScriptedModel failing{{"NOTHING"}};
    EXPECT_THROW(Questions::aboutMeeting(question, transcript, failing.sender(), 400, {}), std::runtime_error);
    // The second request fails, and neither the remaining parts nor the final question are sent.
    EXPECT_EQ(failing.prompts.size(), 2u);
}

TEST(MeetingQuestions, AMeetingWithoutTranscriptIsRefused) {
    ScriptedModel model;
    try {
        Questions::answer(question, Questions::MeetingScope{transcriptOf(0)}, model.sender(), 6000, {});
        FAIL();
    } catch (const platform::LocalizedError& error) {
        EXPECT_STREQ(error.what(), "This meeting has no transcript to ask about.");
    }
    // The refusal comes before any request, so no model call is spent on it.
    EXPECT_TRUE(model.prompts.empty());
}

TEST(MeetingQuestions, LibraryAnswersCarryTheQuotedMeetings) {
    auto budget = transcriptOf(1, "The budget is tight");
    // The builder gives both transcripts the same id, so they are told apart here.
    budget.id = "b";
    auto other = transcriptOf(1, "Lunch");
    other.id = "o";
    ScriptedModel model{{"  Tight.\n"}};
    const Questions::LibraryScope scope{{{"b", budget}, {"o", other}}, "Acme"};
    const auto answer = Questions::answer({"What about the budget?", {}, "Ana", utc(2025, 3, 12, 9), "UTC"}, scope,
                                          model.sender(), 6000, {});
    // Just the meeting that matches the question counts as a source. The lunch meeting is not one,
    // though the prompt still offers a way to open it.
    EXPECT_EQ(answer.sources, std::vector<std::string>{"b"});
    EXPECT_EQ(answer.text, "  Tight.\n");  // the assistant trims what it shows
    EXPECT_NE(model.prompts[0].find(" The question is asked in the folder \"Acme\""), std::string::npos);
    EXPECT_NE(model.prompts[0].find("Open note: miravo://note?id=o"), std::string::npos);
}

// The notes job: one attempt per endpoint, recorded with the budget it was given.
struct JobWorld {
    std::mutex mutex;
    std::vector<std::string> asked;  // the models clients were made for
    std::vector<std::string> lines;
    std::map<std::string, std::function<std::string()>> byModel;
    platform::VirtualClock clock;
    NotesModel::Seams seams() {
        return {[this](const CloudEndpoint& endpoint, double timeout) -> PromptSender {
                    // This is the limit of a single client and is separate from the 150 seconds
                    // that runJob sets for the job.
                    EXPECT_EQ(timeout, 120);
                    std::lock_guard lock(mutex);
                    asked.push_back(endpoint.model);
                    // A model without a scripted reply makes at() throw, so an unplanned request
                    // does not pass unnoticed.
                    auto reply = byModel.at(endpoint.model);
                    // The sender owns a copy of the reply and uses neither the mutex nor this
                    // object. A blocked request therefore holds nobody up and can finish after its
                    // job has ended.
                    return [reply](const std::string&, std::stop_token) { return reply(); };
                },
                [this](std::string_view line) { lines.emplace_back(line); }, &clock.timers()};
    }
};

// Both endpoints share one remote address, so they differ in the model name alone.
NotesModel::Endpoints endpoints(std::string notes, std::string text) {
    CloudEndpoint base;
    base.url = "https://models.example/v1";
    NotesModel::Endpoints e{base, base};
    e.notes.model = std::move(notes);
    e.text.model = std::move(text);
    return e;
}

std::string runJob(JobWorld& world, const NotesModel::Endpoints& e) {
    return NotesModel::run<std::string>(
        e, "Answer", 150,
        [](const PromptSender& send, int budget, std::stop_token stop) {
            // The budget is written into the result, where a test can read which one the attempt
            // received.
            return send("p", stop) + " within " + std::to_string(budget);
        },
        world.seams());
}

TEST(NotesModel, FallsBackToTheTextModelOnceAndSaysSoInTheLog) {
    JobWorld world;
    world.byModel["notes-m"] = []() -> std::string { throw std::runtime_error("HTTP 500"); };
    world.byModel["text-m"] = [] { return std::string("ok"); };
    // The second attempt runs the whole job again, with the remote budget of 24,000.
    EXPECT_EQ(runJob(world, endpoints("notes-m", "text-m")), "ok within 24000");
    EXPECT_EQ(world.asked, (std::vector<std::string>{"notes-m", "text-m"}));
    // The label "Answer" starts the line in lower case, followed by both models and the error's
    // text.
    EXPECT_EQ(world.lines, std::vector<std::string>{"answer with notes-m failed (HTTP 500); trying text-m"});
}

TEST(NotesModel, SameModelOrCancellationIsNotRetried) {
    JobWorld world;
    world.byModel["m"] = []() -> std::string { throw std::runtime_error("HTTP 401"); };
    EXPECT_THROW(runJob(world, endpoints("m", "m")), std::runtime_error);
    world.byModel["notes-m"] = []() -> std::string { throw platform::CancellationError(); };
    world.byModel["text-m"] = [] { return std::string("never"); };
    EXPECT_THROW(runJob(world, endpoints("notes-m", "text-m")), platform::CancellationError);
    // The list covers both runs: "m" was asked once although it failed, and "text-m" was not asked
    // after the cancellation.
    EXPECT_EQ(world.asked, (std::vector<std::string>{"m", "notes-m"}));
    EXPECT_TRUE(world.lines.empty());
}

TEST(NotesModel, ALocalEndpointGetsTheSmallBudget) {
    JobWorld world;
    world.byModel["m"] = [] { return std::string("ok"); };
    auto e = endpoints("m", "m");
    // A loopback address makes the endpoint local, which lowers the budget from 24,000 to 6,000.
    e.notes.url = e.text.url = "http://127.0.0.1:8080/v1";
    EXPECT_EQ(runJob(world, e), "ok within 6000");
}

TEST(NotesModel, TheTimeLimitNamesTheJob) {
    JobWorld world;
    std::promise<void> release;
    // A shared future can be copied, which the lambda needs to fit into a std::function.
    auto released = release.get_future().share();
    world.byModel["m"] = [released] {
        released.wait();
        return std::string("late");
    };
    // Runs on another thread because the job blocks until this thread moves the clock.
    auto job = std::async(std::launch::async, [&] { return runJob(world, endpoints("m", "m")); });
    // The limit must be pending before the clock moves, or advancing would not reach it. The 120
    // seconds here are real time and bound the wait.
    ASSERT_TRUE(world.clock.waitForPendingTimers(1, std::chrono::seconds(120)));
    world.clock.advance(std::chrono::seconds(150));
    try {
        // Throws the job's error here. The reply is still blocked at this point, so the job ends
        // at its limit without waiting for the request.
        job.get();
        FAIL();
    } catch (const TimedOutError& error) {
        EXPECT_EQ(error.label(), "Answer");
        EXPECT_EQ(error.seconds(), 150);
    }
    // Lets the blocked request return, so its thread does not wait for good.
    release.set_value();
}

}  // namespace
}  // namespace LorvanCore
