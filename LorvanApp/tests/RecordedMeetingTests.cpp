/*
 * Drives a RecordedMeeting against a real transcript store in a scratch folder, with its text
 * model, note writer and speaker naming replaced by lambdas. A test writes a transcript with
 * stored(), builds the model on it with services() and starts an action. Work the model spawns
 * waits in a queue until runAside() runs it on the test's own thread, so the state can be checked
 * both before and after it. The lambdas count and record calls in the fixture, and the tests
 * reload the store to see what was really saved.
 */
#include <gtest/gtest.h>

#include <deque>

#include "LorvanApp/Controllers/Meetings/Recorded/RecordedMeeting.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/testing/ScratchFolder.h"

using LorvanApp::RecordedMeeting;
using LorvanCore::MeetingProgress;
using LorvanCore::MeetingTranscript;
using LorvanCore::StoredTranscript;
using LorvanCore::testing::spokenSegment;
using LorvanCore::testing::TranscriptBuilder;

namespace {

// The model over a real transcripts folder; work away from the main thread is held until the test runs it.
struct RecordedMeetingTest : ::testing::Test {
    // Declared first because the defaults and the store take their paths from it; members are
    // built in this order and destroyed in reverse, so the folder outlives them.
    platform::testing::ScratchFolder folder{"recorded-meeting"};
    platform::UserDefaults defaults{"app.miravo.tests", folder.path() / "defaults"};
    LorvanCore::AppSettings settings{defaults, false};
    LorvanCore::TranscriptStore store{folder.path() / "Transcripts"};
    std::deque<std::function<void()>> aside;
    int changedNotices = 0;
    int namings = 0;
    std::vector<std::string> prompts;
    // This and notes are looked up when the service is called, so a test may replace them even
    // after the model has been built.
    std::function<std::string()> reply = [] { return "Budget review"; };
    std::function<std::string(const std::string&)> notes = [](const std::string&) { return "## Notes\n- Agreed."; };

    // Sets up a usable text model, which summarise() and suggestTitle() need before they start.
    // The replaced services ignore the endpoint, so no request is sent to it.
    RecordedMeetingTest() {
        std::filesystem::create_directories(store.directory());
        settings.setCloudEndpoint("http://127.0.0.1:9/v1");
        settings.setCloudModel("m");
        settings.setSummaryBackend(LorvanCore::SummaryBackend::endpoint);
    }

    // Writes the transcript as a file, then reloads so that the store finds it. The search goes by
    // id because a test may store several meetings. The result is a copy, so later reloads leave
    // it alone.
    StoredTranscript stored(const MeetingTranscript& transcript) {
        LorvanCore::TranscriptExporter::write(transcript, store.directory(), std::nullopt);
        store.reload();
        for (const auto& s : store.transcripts())
            if (s.transcript.id == transcript.id) return s;
        throw std::runtime_error("not stored");
    }

    // The result points at the fixture's store and settings and captures the fixture itself, so a
    // model built from it must not outlive the test.
    RecordedMeeting::Services services() {
        RecordedMeeting::Services s;
        s.store = &store;
        s.settings = &settings;
        // Runs at once, so whatever a job posts back is finished by the time runAside() returns.
        s.post = [](std::function<void()> job) { job(); };
        s.spawn = [this](std::function<void()> job) { aside.push_back(std::move(job)); };
        s.complete = [this](const LorvanCore::CloudEndpoint&, const std::string&, const std::string& prompt, double,
                            std::stop_token) {
            prompts.push_back(prompt);
            return reply();
        };
        s.writeNotes = [this](const std::string& body, LorvanCore::TranscriptionLanguage, RecordedMeeting::Date,
                              double seconds, std::stop_token) {
            EXPECT_EQ(seconds, RecordedMeeting::notesSeconds);
            return notes(body);
        };
        // Hands the transcript back unchanged; the count alone shows that the speaker step ran.
        s.nameSpeakers = [this](const MeetingTranscript& t) {
            ++namings;
            return t;
        };
        s.transcriptsChanged = [this] { ++changedNotices; };
        return s;
    }

    // The queue is checked again after each job, so work queued by a running job is run in the
    // same call.
    void runAside() {
        while (!aside.empty()) {
            auto job = std::move(aside.front());
            aside.pop_front();
            job();
        }
    }

    // The builder is const, so calls such as meeting.summary(...) in a test give a variant and
    // leave this one as it is. The blank second segment is there for the word count and keeps
    // index 1.
    const TranscriptBuilder meeting = TranscriptBuilder()
                                          .id("m1")
                                          .title("Standup")
                                          .duration(60)
                                          .said(spokenSegment(0, 5, "Speaker 1", "We  agreed on  the budget."))
                                          .said(spokenSegment(5, 9, "Speaker 2", "   "))
                                          .said(spokenSegment(9, 12, "Speaker 2", "Fine\tby me."));
};

TEST_F(RecordedMeetingTest, WritesTheNotesAfterTheSpeakerStep) {
    RecordedMeeting model(stored(meeting), services());
    // The first segment gives 5 words, the blank one none, and "Fine\tby" and "me." make 2.
    EXPECT_EQ(model.transcribedWords(), 5 + 2);  // runs of spaces count once; a tab is no separator
    bool done = false;
    model.summarise([&] { done = true; });
    EXPECT_TRUE(model.summarising());
    EXPECT_EQ(model.progress(), MeetingProgress(MeetingProgress::Step::speakers, MeetingProgress::rewriting()));
    model.summarise();  // a second run returns at once
    runAside();
    EXPECT_TRUE(done);
    // One naming here and one change notice below show that the second summarise() started no run
    // of its own.
    EXPECT_EQ(namings, 1);
    EXPECT_FALSE(model.summarising());
    EXPECT_EQ(model.progress(), std::nullopt);
    EXPECT_EQ(model.summary(), "## Notes\n- Agreed.");
    EXPECT_EQ(model.error(), std::nullopt);
    store.reload();
    EXPECT_EQ(store.transcripts()[0].transcript.summary, "## Notes\n- Agreed.");
    EXPECT_EQ(changedNotices, 1);
}

TEST_F(RecordedMeetingTest, NothingHappensWithoutAUsableTextModel) {
    settings.setSummaryBackend(LorvanCore::SummaryBackend::none);
    RecordedMeeting model(stored(meeting), services());
    model.summarise();
    // Starts with a value, so an empty title afterwards proves that the callback was called, and
    // without any queued work.
    std::optional<std::string> title = "x";
    model.suggestTitle([&](auto t) { title = t; });
    EXPECT_FALSE(model.summarising());
    EXPECT_EQ(title, std::nullopt);
    EXPECT_TRUE(aside.empty());
    EXPECT_EQ(model.error(), std::nullopt);
}

TEST_F(RecordedMeetingTest, AnEmptyTranscriptErrsAfterTheSpeakerStep) {
    // The transcript has a segment, but one of spaces alone counts as no text.
    RecordedMeeting model(stored(meeting.segments({spokenSegment(0, 1, "A", "  ")})), services());
    model.summarise();
    runAside();
    EXPECT_EQ(namings, 1);
    EXPECT_EQ(model.error(), "This meeting has no transcript to summarise.");
    EXPECT_FALSE(model.summarising());
    EXPECT_EQ(model.progress(), std::nullopt);
}

TEST_F(RecordedMeetingTest, NotesThatDescribeAnOlderTextAreDiscarded) {
    RecordedMeeting model(stored(meeting.summary("Old notes.")), services());
    // Set after the model because it captures it. The correction runs inside the notes job,
    // between the reading of the text and the storing of the result.
    notes = [&](const std::string&) {
        // The user corrects a speaker while the model writes.
        model.correctSpeaker("Speaker 1", "Ana");
        return std::string("New notes.");
    };
    model.summarise();
    runAside();
    EXPECT_EQ(model.transcript().segments[0].speaker, "Ana");
    EXPECT_EQ(model.summary(), std::nullopt);  // the correction cleared the old notes, the new ones were dropped
    EXPECT_EQ(model.error(), "The operation was cancelled.");
    store.reload();
    EXPECT_EQ(store.transcripts()[0].transcript.summary, std::nullopt);
}

TEST_F(RecordedMeetingTest, AWriterFailureIsShown) {
    // The exception's own message becomes the model's error text.
    notes = [](const std::string&) -> std::string { throw std::runtime_error("The request timed out."); };
    RecordedMeeting model(stored(meeting), services());
    model.summarise();
    runAside();
    EXPECT_EQ(model.error(), "The request timed out.");
    EXPECT_EQ(model.summary(), std::nullopt);
}

TEST_F(RecordedMeetingTest, SuggestsATitleWithoutStoringIt) {
    RecordedMeeting model(stored(meeting), services());
    std::optional<std::string> title;
    model.suggestTitle([&](auto t) { title = t; });
    EXPECT_TRUE(model.suggesting());
    runAside();
    EXPECT_EQ(title, "Budget review");
    EXPECT_FALSE(model.suggesting());
    EXPECT_EQ(model.transcript().title, "Standup");
    ASSERT_EQ(prompts.size(), 1u);

    // An empty reply must still call back, replacing the earlier "Budget review" with no title.
    reply = [] { return std::string(); };
    model.suggestTitle([&](auto t) { title = t; });
    runAside();
    EXPECT_EQ(title, std::nullopt);
    EXPECT_EQ(model.error(), "The model did not return a usable title.");

    // The error is there without runAside(), so the missing text is noticed before any work is
    // queued, whereas summarise() reports it after the speaker step.
    RecordedMeeting empty(stored(meeting.id("m2").segments({})), services());
    empty.suggestTitle([&](auto t) { title = t; });
    EXPECT_EQ(empty.error(), "This meeting has no transcript to name.");
    EXPECT_FALSE(empty.suggesting());
}

TEST_F(RecordedMeetingTest, ALocalModelReadsAShortenedExcerpt) {
    std::string longText;
    // Makes 25,890 characters: 3000 times "word" and a space, plus 10,890 digits. The whole
    // prompt, including anything around the excerpt, must be shorter than that.
    for (int i = 0; i < 3000; ++i) longText += "word" + std::to_string(i) + " ";
    RecordedMeeting model(stored(meeting.segments({spokenSegment(0, 600, "A", longText)})), services());
    model.suggestTitle([](auto) {});
    runAside();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_LT(prompts[0].size(), longText.size());
}

TEST_F(RecordedMeetingTest, RenameWritesOnlyARealChange) {
    RecordedMeeting model(stored(meeting), services());
    // An empty title, a blank one and the present one all count as no change, so no notice goes
    // out.
    for (const char* same : {"", "   ", "Standup"}) {
        model.rename(same);
        EXPECT_EQ(changedNotices, 0) << same;
    }
    model.rename("Budget review");
    EXPECT_EQ(model.transcript().title, "Budget review");
    EXPECT_EQ(changedNotices, 1);
    store.reload();
    EXPECT_EQ(store.transcripts()[0].transcript.title, "Budget review");
}

TEST_F(RecordedMeetingTest, SpeakerCorrection) {
    RecordedMeeting model(stored(meeting.summary("Notes.")), services());
    model.correctSpeaker("Speaker 2", "  ");
    EXPECT_EQ(changedNotices, 0);
    // Both segments 1 and 2 belong to "Speaker 2", but the index list limits the change to segment
    // 2. The new name loses its outer spaces.
    model.correctSpeaker("Speaker 2", " Bo ", std::vector<int>{2});
    EXPECT_EQ(model.transcript().segments[1].speaker, "Speaker 2");
    EXPECT_EQ(model.transcript().segments[2].speaker, "Bo");
    EXPECT_EQ(model.summary(), std::nullopt);
    model.correctSpeaker("Speaker 1", "Ana");
    EXPECT_EQ(model.transcript().segments[0].speaker, "Ana");
    EXPECT_EQ(changedNotices, 2);

    // The store holds other segments than the screen showed: nothing is written.
    auto other = store.update(model.stored(), [](MeetingTranscript& t) { t.segments[0].text = "Changed."; });
    // The store was updated directly and the model not refreshed, so the model still holds the old
    // text of segment 0. That mismatch makes the save fail, and "Ana" stays in the store.
    model.correctSpeaker("Ana", "Eve");
    EXPECT_EQ(model.error(), "Speaker correction could not be saved: The operation was cancelled.");
    store.reload();
    EXPECT_EQ(store.transcripts()[0].transcript.segments[0].speaker, "Ana");
    (void)other;
}

TEST_F(RecordedMeetingTest, RefreshTakesOnlyTheSameMeeting) {
    auto first = stored(meeting);
    auto second = stored(meeting.id("m2").title("Other"));
    RecordedMeeting model(first, services());
    // The id "m2" differs from the model's "m1", so the call changes nothing.
    model.refresh(second);
    EXPECT_EQ(model.transcript().title, "Standup");
    // Changed in memory alone: refresh() takes the title from the value it is given, and sends no
    // change notice for it.
    auto newer = first;
    newer.transcript.title = "Renamed elsewhere";
    model.refresh(newer);
    EXPECT_EQ(model.transcript().title, "Renamed elsewhere");
    EXPECT_EQ(changedNotices, 0);
}

TEST_F(RecordedMeetingTest, WorkThatComesBackAfterTheModelIsGoneIsDropped) {
    {
        RecordedMeeting model(stored(meeting), services());
        // The job sits in the fixture's queue, so it outlives the model destroyed at the end of
        // this block. When it runs later, it must neither touch the model nor store notes.
        model.summarise();
    }
    runAside();
    store.reload();
    EXPECT_EQ(store.transcripts()[0].transcript.summary, std::nullopt);
}

}  // namespace
