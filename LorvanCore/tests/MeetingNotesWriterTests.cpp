/*
 * Runs the notes writer against scripted models and checks the answer, the prompts sent and the
 * exact log lines. The fixture supplies the log sink, the timers and two endpoints, whose
 * factories build a ScriptedModel when the writer asks for one and leave it in the fixture for
 * inspection. A short body costs one request, while a long one is split, answered part by part and
 * joined for a final request. When the notes endpoint fails, the text endpoint gets a try, unless
 * both carry the same name or the caller cancelled.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "LorvanCore/Prompts/MeetingNotesWriter.h"
#include "LorvanCore/Prompts/SummaryPrompt.h"
#include "LorvanCore/Services/Deadline.h"
#include "platform/foundation/VirtualClock.h"

namespace LorvanCore::noteswritertests {
namespace {

using Writer = MeetingNotesWriter;
using namespace std::chrono_literals;

// Fixed, so that the prompt a test assembles itself carries the same date as the one the writer
// builds.
const Writer::Date heldOn(std::chrono::seconds(1'760'000'000));
const std::string instructions = "Write the notes.";

// The text between the transcript tags of a request's input.
std::string tagged(const std::string& input) {
    // The first opening tag and the last closing tag are used, so a closing tag spoken inside the
    // transcript does not cut the text short.
    const auto open = input.find("<transcript>\n");
    const auto close = input.rfind("\n</transcript>");
    if (open == std::string::npos || close == std::string::npos) return "<no tags>";
    // 13 is the length of the opening tag with its newline. An empty transcript still has a
    // newline after one tag and before the other, so with open at 0, close is 13 and the length is
    // 13 - 0 - 13 = 0.
    return input.substr(open + 13, close - open - 13);
}

// A model that answers by a rule and records what it was asked.
class ScriptedModel final : public MeetingTextModel {
public:
    explicit ScriptedModel(std::function<std::string(const std::string& text, std::stop_token)> reply)
        : reply_(std::move(reply)) {}
    std::string complete(const std::string& instr, const std::string& input, std::stop_token stop) override {
        {
            // The lock covers the recording and is released before the reply runs. Held any
            // longer, it would let one request at a time into the reply, and replies that wait for
            // each other could not meet.
            std::lock_guard lock(mutex_);
            // Instructions and input are joined by a blank line, which rebuilds the single prompt
            // that SummaryPrompt::assemble returns and lets a test compare the two as one string.
            asked_.push_back(instr + "\n\n" + input);
        }
        return reply_(tagged(input), stop);
    }
    std::vector<std::string> asked() const {
        // Returns a copy, so a test can go through the prompts without holding the lock.
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    std::function<std::string(const std::string&, std::stop_token)> reply_;
    mutable std::mutex mutex_;
    std::vector<std::string> asked_;
};

struct NotesWriter : ::testing::Test {
    std::vector<std::string> log;
    std::mutex logMutex;
    Writer::Services services{[this](std::string_view line) {
                                  std::lock_guard lock(logMutex);
                                  // The line arrives as a view, so it is copied into a string that
                                  // the log owns.
                                  log.emplace_back(line);
                              },
                              &platform::TimerService::system()};
    std::shared_ptr<ScriptedModel> notesModel, textModel;
    int modelsMade = 0;

    // Builds an endpoint whose factory counts its calls and stores the new model in the slot. The
    // slot stays null until the writer asks for a model, and a second call replaces the first
    // model along with its recorded prompts. The factory refers to the fixture and the slot, so it
    // must not outlive them.
    Writer::Endpoint endpoint(std::string name, std::shared_ptr<ScriptedModel>& slot,
                              std::function<std::string(const std::string&, std::stop_token)> reply,
                              bool remote = true) {
        return Writer::Endpoint{std::move(name), remote, [this, &slot, reply] {
                                    ++modelsMade;
                                    slot = std::make_shared<ScriptedModel>(reply);
                                    return slot;
                                }};
    }
    std::string write(const std::string& body, const Writer::Endpoint& notes, const Writer::Endpoint& text,
                      const Vocabulary& vocabulary = {}, std::stop_token stop = {}) {
        // 120 is the limit in seconds that a request gets; the test with the virtual clock reads
        // it back from the error message.
        return Writer::write(body, TranscriptionLanguage::english, heldOn, instructions, vocabulary, notes, text, 120,
                             stop, services);
    }
};

// Newlines stand between the lines and not after the last, so 3 lines of 20,000 give 3 * 20,000 +
// 2 = 60,002 characters, the number the log lines below contain.
std::string lines(int count, std::size_t length, char c = 'x') {
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? "\n" : "") + std::string(length, c);
    return out;
}

auto answer(std::string text) {
    return [text](const std::string&, std::stop_token) { return text; };
}
auto failing(std::string message) {
    // The return type is spelled out because a body that only throws would be deduced as void and
    // would not convert to the reply's function type.
    return [message](const std::string&, std::stop_token) -> std::string { throw std::runtime_error(message); };
}

// The body fits in one part, so it goes out directly. The vocabulary is applied to the model's
// answer, which turns "miravo" into "Miravo".
TEST_F(NotesWriter, OnePartIsOneRequest) {
    const Vocabulary vocabulary{{{platform::UUID(), "miravo", "Miravo"}}};
    const std::string body = "[0:01] Ana: hello\n[0:05] Tom: hi";
    EXPECT_EQ(write(body, endpoint("notes-model", notesModel, answer("## Notes\nmiravo ships")),
                    endpoint("text-model", textModel, answer("unused")), vocabulary),
              "## Notes\nMiravo ships");
    // The whole summary prompt reaches the model, with the caller's instructions unchanged.
    EXPECT_EQ(notesModel->asked(), (std::vector<std::string>{SummaryPrompt::assemble(
                                       instructions, body, TranscriptionLanguage::english, heldOn)}));
    // No line about a round appears, since nothing was split.
    EXPECT_EQ(log, (std::vector<std::string>{"meeting summary: en, model notes-model"}));
    // The text endpoint's factory was not called: a model is made when it is needed, not up front.
    EXPECT_EQ(modelsMade, 1);
    // An empty body is still one request, with nothing between the tags.
    write("", endpoint("notes-model", notesModel, answer("n")), endpoint("text-model", textModel, answer("")));
    // One and not two, because the second write put a fresh model into the slot.
    ASSERT_EQ(notesModel->asked().size(), 1u);
    EXPECT_EQ(tagged(notesModel->asked()[0]), "");
}

TEST_F(NotesWriter, ThreePartsInParallelThenTheFinalRequest) {
    // Three lines of 20,000 characters: three parts at the remote limit. Each part's request waits until
    // all three are in flight, so the test fails (by its bounded wait) if they run one after another.
    std::mutex mutex;
    std::condition_variable arrived;
    int inFlight = 0;
    bool allThree = false;
    auto reply = [&](const std::string& text, std::stop_token) -> std::string {
        // Size tells the two kinds of request apart: a part has 20,000 characters, while the final
        // request holds three partial answers of 6 characters and two blank-line separators, 22 in
        // all.
        if (text.size() < 1000) return "final notes";
        std::unique_lock lock(mutex);
        if (++inFlight == 3) allThree = true;
        arrived.notify_all();
        // Waiting gives up the mutex, which lets the other requests enter and count themselves.
        arrived.wait_for(lock, 30s, [&] { return allThree; });
        return "part " + text.substr(0, 1);
    };
    // A different letter per line shows in the final request which part each partial answer came
    // from.
    const std::string body = lines(1, 20'000, 'a') + "\n" + lines(1, 20'000, 'b') + "\n" + lines(1, 20'000, 'c');
    EXPECT_EQ(write(body, endpoint("notes-model", notesModel, reply), endpoint("text-model", textModel, answer(""))),
              "final notes");
    EXPECT_TRUE(allThree);
    const auto asked = notesModel->asked();
    ASSERT_EQ(asked.size(), 4u);
    // Partial answers are joined in transcript order, whichever request finished first. The order
    // of the earlier prompts depends on the threads, so just the last one is compared.
    EXPECT_EQ(tagged(asked.back()), "part a\n\npart b\n\npart c");
    EXPECT_EQ(log, (std::vector<std::string>{"meeting summary: en, model notes-model",
                                             "meeting summary: round 1, 3 parts of 60002 characters"}));
}

TEST_F(NotesWriter, LocalEndpointsTakeSmallerParts) {
    // 2 * 5,000 + 1 = 10,001 characters are split here, although a remote part above held 20,000.
    write(lines(2, 5'000), endpoint("local", notesModel, answer("short"), false),
          endpoint("local", textModel, answer("")));
    EXPECT_EQ(notesModel->asked().size(), 3u);  // two parts and the final request
}

TEST_F(NotesWriter, Failures) {
    const std::string threeParts = lines(3, 20'000);
    // Returning the part unchanged makes a pass that shortens nothing, on which the writer gives
    // up after round 1 instead of repeating it.
    auto echo = [](const std::string& text, std::stop_token) { return text; };
    struct Case {
        const char* name;
        std::string body;
        std::function<std::string(const std::string&, std::stop_token)> notes, text;
        // Decides whether there is a second attempt: a name equal to the notes model's rules it
        // out.
        std::string textName;
        std::string result;  // or the error's description
        std::vector<std::string> log;
    };
    // In the second case the log shows 60002 characters twice, because the text model starts again
    // from the whole transcript and not from the first model's partial answers.
    const std::vector<Case> cases{
        {"no shortening, same model: no second attempt",
         threeParts,
         echo,
         answer("never"),
         "notes-model",
         "The summary model did not shorten the transcript enough.",
         {"meeting summary: en, model notes-model", "meeting summary: round 1, 3 parts of 60002 characters"}},
        {"no shortening, then the text model writes the notes",
         threeParts,
         echo,
         answer("fallback notes"),
         "text-model",
         "fallback notes",
         {"meeting summary: en, model notes-model", "meeting summary: round 1, 3 parts of 60002 characters",
          "meeting summary with notes-model failed (The summary model did not shorten the transcript enough.); "
          "trying text-model",
          "meeting summary: round 1, 3 parts of 60002 characters"}},
        {"the text model's failure is the one the caller sees",
         "short",
         failing("Notes model down."),
         failing("Text model down."),
         "text-model",
         "Text model down.",
         {"meeting summary: en, model notes-model",
          "meeting summary with notes-model failed (Notes model down.); trying text-model"}},
    };
    for (const auto& c : cases) {
        // The cases share one fixture, so lines from the case before must go first.
        log.clear();
        std::string outcome;
        try {
            outcome =
                write(c.body, endpoint("notes-model", notesModel, c.notes), endpoint(c.textName, textModel, c.text));
        } catch (const std::exception& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, c.result) << c.name;
        EXPECT_EQ(log, c.log) << c.name;
    }
}

TEST_F(NotesWriter, EightPassesAtMost) {
    // Each partial answer drops one line of its part: the text shrinks every pass but never fits.
    auto dropLine = [](const std::string& text, std::stop_token) { return text.substr(text.find('\n') + 1); };
    try {
        // 400 lines of 99 characters and 399 newlines make 39,999 characters, and a pass takes
        // about 100 off each part.
        write(lines(400, 99), endpoint("local", notesModel, dropLine, false), endpoint("local", textModel, dropLine));
        FAIL() << "no error";
    } catch (const Writer::Error& e) {
        EXPECT_EQ(e.kind(), Writer::Error::Kind::contextLimitReached);
        EXPECT_STREQ(e.what(), "Summary context limit reached.");
    }
    // One opening line and one line for each of the eight rounds.
    EXPECT_EQ(log.size(), 1u + 8u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the part and character counts after it are left open.
    EXPECT_EQ(log.back().rfind("meeting summary: round 8, ", 0), 0u) << log.back();
    // One model serves all eight passes, and the text endpoint of the same name is not tried.
    EXPECT_EQ(modelsMade, 1);
}

TEST_F(NotesWriter, CancellationIsNeverRetried) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(write("short", endpoint("notes-model", notesModel, answer("n")),
                       endpoint("text-model", textModel, answer("t")), {}, stop.get_token()),
                 platform::CancellationError);
    // The names differ, so an ordinary failure would have made a second model. A cancelled run
    // stops after the first, with just the opening line logged.
    EXPECT_EQ(modelsMade, 1);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(NotesWriter, ARequestOutOfTimeFallsBack) {
    // The notes model moves the virtual clock past the limit and then waits for its stop.
    platform::VirtualClock clock;
    services.timers = &clock.timers();
    auto stuck = [&](const std::string&, std::stop_token token) -> std::string {
        // The request's timer must be registered before the clock moves. Advanced too early, the
        // clock would pass nothing, and the limit would then count from the later time.
        clock.waitForPendingTimers(1);
        clock.advance(121s);
        while (!token.stop_requested()) std::this_thread::yield();
        // Reached once the expired limit has requested a stop; the text is dropped in favour of
        // the text model's notes.
        return "too late";
    };
    EXPECT_EQ(write("short", endpoint("notes-model", notesModel, stuck),
                    endpoint("text-model", textModel, answer("text notes"))),
              "text notes");
    // Stops the test here if the second line is missing, since the next check indexes it.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(
        log[1],
        "meeting summary with notes-model failed (Meeting summary did not finish within 120s.); trying text-model");
}

}  // namespace
}  // namespace LorvanCore::noteswritertests
