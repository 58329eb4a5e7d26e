/*
 * Tests a TranscriptStore against real files in a scratch folder. Most tests write meetings with
 * TranscriptExporter, call reload, and then compare the store's list, its search answers and the
 * files on disk with what was written. The editing tests change the folder or the record between
 * taking a snapshot and applying a change, so that the result shows which side wins. The search
 * tests check the store's answers against a plain substring scan of the same list. The last tests
 * run a reload on other threads, while the test itself plays the owner's thread by running the
 * posted jobs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "LorvanCore/Dictation/DictationRecord.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "LorvanCore/Transcript/TranscriptStore.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/Text.h"
#include "LorvanCore/tests/FileText.h"
#include "platform/foundation/testing/ScratchFolder.h"

using namespace LorvanCore;
using LorvanCore::testing::readText;
using LorvanCore::testing::writeText;
namespace fs = std::filesystem;

namespace {

using Source = AttributionSource;

// Builds a meeting with two fixed segments, one from the microphone and one from the separated
// voices, so tests can rely on "Budget review" at index 0 and on participants in the order Host,
// Guest. Passing nullopt as the id makes a record of the older kind that carries none.
MeetingTranscript meeting(std::optional<std::string> id, const char* start, std::string title) {
    using LorvanCore::testing::spokenSegment;
    return LorvanCore::testing::TranscriptBuilder()
        .id(std::move(id))
        .title(std::move(title))
        .startedAt(parseInternetDate(start))
        .duration(60)
        .participants({"Host", "Guest"})
        .segments({spokenSegment(0, 3, "Host", "Budget review", Source::localMicrophone),
                   spokenSegment(3, 6, "Guest", "Quarterly numbers", Source::voiceSeparation)})
        .summary("Notes");
}

// The order of the members matters: folder is taken from scratch and store is built on folder.
// Members are destroyed in reverse, so the store goes before the scratch folder does.
class TranscriptStoreTest : public ::testing::Test {
protected:
    platform::testing::ScratchFolder scratch{"transcript-store"};
    fs::path folder = scratch.path();
    TranscriptStore store{folder};
};

}  // namespace

TEST_F(TranscriptStoreTest, ReadsNothingUntilReloadAndCountsBrokenRecords) {
    TranscriptExporter::write(meeting("a", "2024-04-05T09:30:00Z", "Alpha"), folder);
    fs::path aJSON = folder / "meeting-YQ==.json";
    // With the Markdown twin gone, the reload has to render it from the JSON record; the
    // comparison with markdown() below proves that it did.
    fs::remove(folder / "meeting-YQ==.md");
    // This is the one file that counts as broken. The text file, the Markdown without a record and
    // the .JSON name are passed over, which is why the message says 1 and not more.
    writeText(folder / "meeting-b.json", "not json");
    writeText(folder / "notes.txt", "x");
    writeText(folder / "meeting-c.md", "no twin");
    writeText(folder / "meeting-d.JSON", "ignored by case");
    int changes = 0;
    auto connection = store.changed().connect([&] { ++changes; });

    // Constructing the store reads nothing, so the list stays empty although a valid record is
    // already in the folder.
    EXPECT_TRUE(store.transcripts().empty());
    store.reload();
    ASSERT_EQ(store.transcripts().size(), 1u);
    EXPECT_EQ(store.transcripts()[0].jsonURL, aJSON);
    EXPECT_EQ(store.loadError(), "1 transcript(s) could not be read or exported.");
    EXPECT_EQ(readText(folder / "meeting-YQ==.md"), TranscriptExporter::markdown(store.transcripts()[0].transcript));
    // One reload announces itself once, even though it listed one meeting, failed on another and
    // rendered a twin.
    EXPECT_EQ(changes, 1);

    // An edited twin is rendered again; the record is the truth.
    writeText(folder / "meeting-YQ==.md", "edited by hand");
    // Without the unreadable record the next reload succeeds in full, and that clears the message
    // left by the first one.
    fs::remove(folder / "meeting-b.json");
    store.reload();
    EXPECT_EQ(readText(folder / "meeting-YQ==.md"), TranscriptExporter::markdown(store.transcripts()[0].transcript));
    EXPECT_FALSE(store.loadError());

    // A folder that cannot be listed publishes an empty list and keeps the last message.
    writeText(folder / "meeting-b.json", "{}");
    store.reload();
    // This store has never loaded anything, so it has no earlier message to keep: the absent
    // folder leaves loadError empty instead of being reported there.
    TranscriptStore missing(folder / "absent");
    missing.reload();
    EXPECT_TRUE(missing.transcripts().empty());
    EXPECT_FALSE(missing.loadError());
}

// Four meetings with starts in January, June and twice in March give the order June, March, March,
// January. The two equal starts show what happens on a tie.
TEST_F(TranscriptStoreTest, NewestFirstAndIdsOfLegacyRecords) {
    TranscriptExporter::write(meeting("old", "2024-01-01T08:00:00Z", "Old"), folder);
    TranscriptExporter::write(meeting(std::nullopt, "2024-06-01T08:00:00Z", "Legacy"), folder);
    TranscriptExporter::write(meeting("same1", "2024-03-01T08:00:00Z", "Same one"), folder);
    TranscriptExporter::write(meeting("same2", "2024-03-01T08:00:00Z", "Same two"), folder);
    store.reload();
    ASSERT_EQ(store.transcripts().size(), 4u);
    // A record without an id is known by its start time, written in the same form in which it was
    // parsed.
    EXPECT_EQ(store.transcripts()[0].id, "2024-06-01T08:00:00Z");
    EXPECT_EQ(store.transcripts()[3].id, "old");

    // Equal starts keep the order in which the folder was listed.
    std::vector<std::string> listed;
    // The order of a directory_iterator is unspecified, so the test can't hard-code which of the
    // two comes first. It lists the folder itself, with no file added or removed since the reload,
    // and expects the same order from the store.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".json")
            listed.push_back(TranscriptExporter::decode(readText(entry.path())).title);
    std::vector<std::string> same;
    for (const auto& title : listed)
        if (title.starts_with("Same")) same.push_back(title);
    EXPECT_EQ(store.transcripts()[1].title(), same[0]);
    EXPECT_EQ(store.transcripts()[2].title(), same[1]);
}

TEST_F(TranscriptStoreTest, SearchSpeakersAndIndex) {
    auto t = meeting("a", "2024-04-05T09:30:00Z", "Alpha Launch");
    // This segment stands first in the list although it starts at second 5, and its source is
    // unknown. speakers() must leave it out and still give Host before Guest.
    t.segments.insert(t.segments.begin(), {5, 6, "late", "Not yet identified", Source::unknown});
    TranscriptExporter::write(t, folder);
    TranscriptExporter::write(meeting("b", "2024-04-06T09:30:00Z", "Beta"), folder);
    store.reload();
    // A query of nothing but white space has no terms and therefore matches every meeting.
    EXPECT_EQ(store.filtered("  \n").size(), 2u);
    // Case is ignored, a term may be part of a word, and the terms may come from different places:
    // "launch" is in the title and "quarter" in a segment.
    EXPECT_EQ(store.filtered("LAUNCH quarter").size(), 1u);
    // Neither the order of the terms nor the double space between them matters; both meetings hold
    // both words.
    EXPECT_EQ(store.filtered("quarterly  budget").size(), 2u);
    // One term that is found doesn't help when another is missing, since all of them must match.
    EXPECT_TRUE(store.filtered("launch missing").empty());
    const auto alpha = store.filtered("alpha").at(0);
    // The name of a segment's source must not be searchable, or a query for it would hit nearly
    // every recording.
    EXPECT_EQ(alpha.searchIndex.find("localmicrophone"), std::string::npos);
    EXPECT_EQ(alpha.speakers(), (std::vector<std::string>{"Host", "Guest"}));
}

TEST_F(TranscriptStoreTest, RenameAndUpdateWorkOnTheFilesOnDisk) {
    // The third argument sets the path of the Markdown file, and the JSON record lands beside it
    // under the same stem, meeting-old. Later changes must stay on these names and not move to the
    // one derived from the id.
    TranscriptExporter::write(meeting("a", "2024-04-05T09:30:00Z", "Alpha"), folder, folder / "meeting-old.md");
    store.reload();
    // A copy, so it still describes the meeting after the store's list has changed and after the
    // files are gone; the last update below depends on that.
    const StoredTranscript snapshot = store.transcripts()[0];
    // The new title is trimmed first. If that leaves the present title or nothing at all, rename
    // returns no result.
    EXPECT_FALSE(store.rename(snapshot, "  Alpha "));
    EXPECT_FALSE(store.rename(snapshot, " \n"));

    // Another store changes the summary meanwhile; the rename keeps that change.
    TranscriptStore other(folder);
    other.reload();
    // The first store has not reloaded and still holds the summary "Notes". Had rename written
    // that copy back, this change would be lost.
    other.update(other.transcripts()[0], [](MeetingTranscript& t) { t.summary = "changed elsewhere"; });
    const auto renamed = store.rename(store.transcripts()[0], " Beta ");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->markdownURL, folder / "meeting-old.md");
    EXPECT_EQ(renamed->transcript.title, "Beta");
    EXPECT_EQ(renamed->transcript.summary, "changed elsewhere");
    // The list shows the new title without another reload, and the renamed meeting replaces its
    // old entry instead of joining it.
    EXPECT_EQ(store.transcripts().size(), 1u);
    EXPECT_EQ(store.transcripts()[0].title(), "Beta");

    // A change that throws writes nothing.
    EXPECT_THROW(store.update(snapshot, [](MeetingTranscript&) { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_EQ(TranscriptExporter::decode(readText(folder / "meeting-old.json")).title, "Beta");

    store.remove(store.transcripts()[0]);
    EXPECT_TRUE(store.transcripts().empty());
    EXPECT_FALSE(fs::exists(folder / "meeting-old.md") || fs::exists(folder / "meeting-old.json"));
    try {
        // The snapshot still names files that remove has deleted. update must report a missing
        // file and not create the meeting anew, even though the change itself does nothing.
        store.update(snapshot, [](MeetingTranscript&) {});
        FAIL() << "a vanished meeting was updated";
    } catch (const platform::PlatformError& e) {
        EXPECT_EQ(e.domain(), platform::PlatformError::Domain::file);
        EXPECT_EQ(e.code(), static_cast<int>(platform::FileErrorCode::fileNoSuchFile));
    }
}

TEST_F(TranscriptStoreTest, AReloadReadsAgainEveryRecordAndTwinChangedSinceTheLastOne) {
    // Unchanged files are taken over from the last reload, so a change must show in what stat says
    // even when size and modification time are put back as they were.
    TranscriptExporter::write(meeting("a", "2024-04-05T09:30:00Z", "Alpha"), folder, folder / "meeting-a.md");
    TranscriptExporter::write(meeting("b", "2024-04-06T09:30:00Z", "Beta"), folder, folder / "meeting-b.md");
    store.reload();
    // Rewrites a file without changing its size or modification time. The two strings must be
    // equally long, as "Alpha" and "Alphb" are, and the first must occur in the file: otherwise
    // find returns npos and replace throws std::out_of_range. The first occurrence alone is
    // replaced.
    const auto inPlace = [](const fs::path& file, const std::string& from, const std::string& to) {
        const auto time = fs::last_write_time(file);
        auto text = readText(file);
        text.replace(text.find(from), from.size(), to);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        fs::last_write_time(file, time);
    };
    inPlace(folder / "meeting-a.json", "Alpha", "Alphb");
    // Here the twin changes and its record doesn't. The store must notice this too and render the
    // Markdown again from the record.
    inPlace(folder / "meeting-b.md", "Beta", "Bxta");
    store.reload();
    ASSERT_EQ(store.transcripts().size(), 2u);
    // The meeting of 5 April is at index 1, behind the one of 6 April, because the list is newest
    // first.
    EXPECT_EQ(store.transcripts()[1].title(), "Alphb");
    EXPECT_EQ(readText(folder / "meeting-b.md"), TranscriptExporter::markdown(store.transcripts()[0].transcript));

    // Another record under the same name; a twin removed.
    fs::remove(folder / "meeting-a.json");
    // The name meeting-a now belongs to a different meeting. Anything the store remembers about
    // that path must not survive, or the old meeting would still be listed instead of "c".
    TranscriptExporter::write(meeting("c", "2024-04-07T09:30:00Z", "Gamma"), folder, folder / "meeting-a.md");
    fs::remove(folder / "meeting-b.md");
    store.reload();
    ASSERT_EQ(store.transcripts().size(), 2u);
    EXPECT_EQ(store.transcripts()[0].id, "c");
    EXPECT_EQ(store.transcripts()[1].title(), "Beta");
    // The record of this meeting is unchanged since the last reload, yet its missing twin is
    // written again. Reusing a record must not skip the check of its Markdown file.
    EXPECT_EQ(readText(folder / "meeting-b.md"), TranscriptExporter::markdown(store.transcripts()[1].transcript));
    EXPECT_FALSE(store.loadError());
}

TEST_F(TranscriptStoreTest, ApplyGeneratedTakesOnlyWhatIsUnchanged) {
    // The meeting as it was when generation started. The generated version differs from it in
    // title, summary, segment texts and the order of participants, so each part shows in the
    // result whether it was taken.
    const auto base = meeting("a", "2024-04-05T09:30:00Z", "Alpha");
    auto generated = base;
    generated.title = "Generated title";
    generated.summary = "Generated summary";
    for (auto& s : generated.segments) s.text += " (tidied)";
    generated.participants = {"Guest", "Host"};

    // One way for the meeting and the generated result to drift apart. meanwhile edits the filed
    // meeting after the snapshot, generatedEdit alters the generated one; tidied says whether its
    // segments and participants are taken, which happens for both together or for neither.
    struct Case {
        const char* what;
        std::function<void(MeetingTranscript&)> meanwhile;
        std::function<void(MeetingTranscript&)> generatedEdit;
        std::string title;
        bool tidied;
        std::optional<std::string> summary;
    };
    // Title, segments and summary are decided separately. After a speaker correction the title is
    // still taken, but the segments are not, and no summary remains, neither "Notes" nor the
    // generated one. In the last case one generated segment faces two filed ones, so the segments
    // are refused while title and summary pass.
    const std::vector<Case> cases{
        {"nothing changed", [](auto&) {}, [](auto&) {}, "Generated title", true, "Generated summary"},
        {"speaker corrected", [](auto& t) { t.correctSpeaker("Guest", "Gina"); }, [](auto&) {}, "Generated title",
         false, std::nullopt},
        {"renamed", [](auto& t) { t.title = "Mine"; }, [](auto&) {}, "Mine", true, "Generated summary"},
        {"summary edited", [](auto& t) { t.summary = "My notes"; }, [](auto&) {}, "Generated title", true, "My notes"},
        {"other length", [](auto&) {}, [](auto& g) { g.segments.pop_back(); }, "Generated title", false,
         "Generated summary"},
    };
    for (const auto& c : cases) {
        // The same id gives the same file name, so this overwrites what the previous case left and
        // the folder holds one meeting throughout. That is what makes index 0 right below.
        TranscriptExporter::write(base, folder);
        store.reload();
        // Taken before the edit, so the store can tell what changed in between by comparing the
        // record on disk with it.
        const StoredTranscript snapshot = store.transcripts()[0];
        store.update(snapshot, c.meanwhile);
        auto g = generated;
        c.generatedEdit(g);
        const auto result = store.applyGenerated(g, snapshot);
        EXPECT_EQ(result.transcript.title, c.title) << c.what;
        EXPECT_EQ(result.transcript.segments[0].text.ends_with("(tidied)"), c.tidied) << c.what;
        // The participants of the generated meeting are in reverse order, so equality holds only
        // if they were really taken over.
        EXPECT_EQ(result.transcript.participants == g.participants, c.tidied) << c.what;
        EXPECT_EQ(result.transcript.summary, c.summary) << c.what;
        EXPECT_EQ(store.transcripts()[0].transcript.title, c.title) << c.what;
    }
}

// A meeting filed before the disk filled comes back from its recording with more words than the filed
// record holds: the words it lacks (by time) join it, and what the user did to it stays.
TEST_F(TranscriptStoreTest, ApplyRecoveredAddsTheMissingWordsAndKeepsTheUsersEdits) {
    using LorvanCore::testing::spokenSegment;
    const auto budget = spokenSegment(0, 3, "Host", "Budget review", Source::localMicrophone);
    const auto numbers = spokenSegment(3.2, 6, "Guest", "Quarterly numbers", Source::voiceSeparation);
    const auto steps = spokenSegment(6.5, 9, "Host", "Next steps", Source::localMicrophone);
    // Stands for an edited segment: other words, another speaker, a slightly earlier end, and a
    // source that no longer tells the track. It covers 2.8 of the 3 seconds of the first recovered
    // segment, which must therefore not be added again.
    auto corrected = spokenSegment(0, 2.8, "Hanna", "Budget reviewed", Source::manual);
    // What the recovery made from the recording before naming and notes, and what the steps made of it.
    auto recovered = meeting("a", "2024-04-05T09:30:00Z", "Standup");
    recovered.segments = {budget, numbers, steps};
    // The baseline has no summary. A filed record without one thus counts as unedited and takes
    // the generated summary, while a filed "My notes" differs from the baseline and stays.
    recovered.summary.reset();
    auto generated = recovered;
    generated.title = "Budget standup";
    generated.summary = "Generated summary";
    // Differs from the 12.3 seconds of the filed record, so the check below shows that the
    // recovered length is the one kept.
    generated.duration = 75;

    struct Case {
        const char* what;
        std::string filedTitle;
        std::vector<AttributedSegment> filed;
        std::optional<std::string> filedSummary;
        std::string title;
        std::vector<std::pair<std::string, std::string>> said;  // speaker, text, in time order
        std::optional<std::string> summary;
    };
    // In the second case the filed segment gave the microphone track a new name. The words added
    // at 6.5 seconds come from the same track, so they appear under that name and not under
    // "Host". The title "Standup" equals the baseline and gives way to the generated one; "My
    // call" doesn't.
    const std::vector<Case> cases{
        {"nothing filed, title edited", "My call", {}, std::nullopt, "My call",
         {{"Host", "Budget review"}, {"Guest", "Quarterly numbers"}, {"Host", "Next steps"}}, "Generated summary"},
        {"words corrected, speaker named", "My call", {corrected}, std::nullopt, "My call",
         {{"Hanna", "Budget reviewed"}, {"Guest", "Quarterly numbers"}, {"Hanna", "Next steps"}}, "Generated summary"},
        {"no edits, fewer words", "Standup", {budget}, std::nullopt, "Budget standup",
         {{"Host", "Budget review"}, {"Guest", "Quarterly numbers"}, {"Host", "Next steps"}}, "Generated summary"},
        {"notes kept", "Standup", {budget, numbers}, "My notes", "Budget standup",
         {{"Host", "Budget review"}, {"Guest", "Quarterly numbers"}, {"Host", "Next steps"}}, "My notes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty folder, so the one meeting written next is at index 0
        // after the reload.
        for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
        auto filed = recovered;
        filed.title = c.filedTitle;
        filed.segments = c.filed;
        filed.summary = c.filedSummary;
        filed.duration = 12.3;
        const auto markdown = TranscriptExporter::write(filed, folder);
        store.reload();
        // Joins the recovered meeting to the paths of the filed record. The transcript in it is
        // the baseline: where the record on disk differs from it, the user has edited.
        const StoredTranscript stored(recovered, markdown, store.transcripts()[0].jsonURL);
        const auto result = store.applyRecovered(generated, stored).transcript;
        EXPECT_EQ(result.title, c.title);
        std::vector<std::pair<std::string, std::string>> said;
        for (const auto& segment : result.segments) said.emplace_back(segment.speaker, segment.text);
        EXPECT_EQ(said, c.said);
        // Every speaker who appears in the result must also be a participant, including a name
        // that the recovered meeting didn't list. Order and further participants are left open.
        std::set<std::string> people(result.participants.begin(), result.participants.end());
        for (const auto& [speaker, _] : c.said) EXPECT_TRUE(people.count(speaker)) << speaker;
        EXPECT_EQ(result.summary, c.summary);
        EXPECT_EQ(result.duration, 75);
        // What was filed is what the folder holds.
        store.reload();
        ASSERT_EQ(store.transcripts().size(), 1u);
        const auto& onDisk = store.transcripts()[0].transcript;
        EXPECT_EQ(onDisk.title, result.title);
        EXPECT_EQ(onDisk.segments, result.segments);
        EXPECT_EQ(onDisk.participants, result.participants);
        EXPECT_EQ(onDisk.summary, result.summary);
    }
}

// On a call the microphone and the call speak at once: a recovered segment is filed already only when
// a filed one of its own track covers its time. A name the user gave stays with its track.
TEST_F(TranscriptStoreTest, ApplyRecoveredKeepsTheOtherTracksWordsSpokenAtTheSameTime) {
    using LorvanCore::testing::spokenSegment;
    // The first two segments overlap for 2.5 seconds and the fourth lies wholly inside the third,
    // each time on different tracks. Comparing times alone would take one voice for the other and
    // drop its words.
    const auto hear = spokenSegment(0, 3, "Ana", "Can you hear me", Source::localMicrophone);
    const auto loud = spokenSegment(0.5, 3.5, "Speaker 1", "Yes loud and clear", Source::voiceSeparation);
    const auto budget = spokenSegment(5, 8, "Speaker 1", "Let us start with the budget", Source::voiceSeparation);
    const auto sure = spokenSegment(5.5, 7, "Ana", "Sure", Source::localMicrophone);
    auto recovered = meeting("a", "2024-04-05T09:30:00Z", "Call");
    recovered.segments = {hear, loud, budget, sure};
    auto generated = recovered;
    generated.title = "Budget call";
    // Makes a filed segment look edited by the user: new speaker, source manual, and new words
    // unless the text is empty. The times stay, so the track can still be found from the recovered
    // segments.
    const auto named = [](AttributedSegment segment, std::string speaker, std::string text = {}) {
        segment.speaker = std::move(speaker);
        if (!text.empty()) segment.text = std::move(text);
        segment.source = Source::manual;
        return segment;
    };

    struct Case {
        const char* what;
        std::vector<AttributedSegment> filed;
        std::vector<std::pair<std::string, std::string>> said;  // speaker, text, in time order
    };
    // The named call segment runs from 0.5 to 3.5 and so also covers most of the microphone's
    // first one, from 0 to 3. That one must still be added, and the new name must pass to the
    // later call segment but not to the microphone's "Sure".
    const std::vector<Case> cases{
        {"the microphone filed, the call over it recovered", {hear},
         {{"Ana", "Can you hear me"}, {"Speaker 1", "Yes loud and clear"}, {"Speaker 1", "Let us start with the budget"},
          {"Ana", "Sure"}}},
        {"both filed", {hear, loud},
         {{"Ana", "Can you hear me"}, {"Speaker 1", "Yes loud and clear"}, {"Speaker 1", "Let us start with the budget"},
          {"Ana", "Sure"}}},
        {"the call's speaker named", {named(loud, "Bob")},
         {{"Ana", "Can you hear me"}, {"Bob", "Yes loud and clear"}, {"Bob", "Let us start with the budget"},
          {"Ana", "Sure"}}},
        {"the call's speaker named, words corrected", {named(loud, "Bob", "Yes, loud and clear!")},
         {{"Ana", "Can you hear me"}, {"Bob", "Yes, loud and clear!"}, {"Bob", "Let us start with the budget"},
          {"Ana", "Sure"}}},
        {"the user's own name", {named(hear, "Ana Lind")},
         {{"Ana Lind", "Can you hear me"}, {"Speaker 1", "Yes loud and clear"},
          {"Speaker 1", "Let us start with the budget"}, {"Ana Lind", "Sure"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
        auto filed = recovered;
        filed.title = "My call";
        filed.segments = c.filed;
        const auto markdown = TranscriptExporter::write(filed, folder);
        store.reload();
        const StoredTranscript stored(recovered, markdown, store.transcripts()[0].jsonURL);
        const auto result = store.applyRecovered(generated, stored).transcript;
        EXPECT_EQ(result.title, "My call");
        std::vector<std::pair<std::string, std::string>> said;
        for (const auto& segment : result.segments) said.emplace_back(segment.speaker, segment.text);
        EXPECT_EQ(said, c.said);
        // Reading the folder again proves that the merged segments were written and not merely
        // returned.
        store.reload();
        EXPECT_EQ(store.transcripts()[0].transcript.segments, result.segments);
    }
}

namespace {

// The search as a plain scan: every term of the lower-cased query a substring of a meeting's text.
std::vector<std::size_t> scannedSearch(const TranscriptStore& store, const std::string& query) {
    const std::string q = platform::text::lowercased(platform::text::trimmed(query));
    std::vector<std::string> terms;
    std::istringstream words(q);
    // Splits at the space character alone, so "budget\treview" stays one term with a tab inside.
    // Empty pieces from double spaces are dropped.
    for (std::string word; std::getline(words, word, ' ');)
        if (!word.empty()) terms.push_back(word);
    std::vector<std::size_t> found;
    // Positions are collected in list order, and matching() must return them in the same order.
    // Without terms all_of is true, so an empty query finds every meeting.
    for (std::size_t i = 0; i < store.transcripts().size(); ++i)
        if (std::all_of(terms.begin(), terms.end(), [&](const std::string& term) {
                return store.transcripts()[i].searchIndex.find(term) != std::string::npos;
            }))
            found.push_back(i);
    return found;
}

// Sorts the ids so that an expectation doesn't depend on the list order. Duplicates stay, which
// lets a test see the same meeting found under two file names.
std::vector<std::string> idsOf(const TranscriptStore& store, const std::vector<std::size_t>& positions) {
    std::vector<std::string> ids;
    for (auto p : positions) ids.push_back(store.transcripts()[p].id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Lays the lines end to end at 4 seconds each, all by one speaker: three lines run from 0 to 12,
// and the duration is 12.
MeetingTranscript spokenMeeting(std::string id, const char* start, std::string title, std::string speaker,
                                std::vector<std::string> lines, std::optional<std::string> notes) {
    std::vector<AttributedSegment> segments;
    double at = 0;
    for (auto& line : lines) {
        segments.push_back(LorvanCore::testing::spokenSegment(at, at + 4, speaker, std::move(line)));
        at += 4;
    }
    return LorvanCore::testing::TranscriptBuilder()
        .id(std::move(id))
        .title(std::move(title))
        .startedAt(parseInternetDate(start))
        .duration(at)
        .participants({speaker})
        .segments(std::move(segments))
        .summary(std::move(notes));
}

}  // namespace

TEST_F(TranscriptStoreTest, SearchFindsWhatAScanFindsAcrossReloads) {
    TranscriptExporter::write(spokenMeeting("de", "2024-04-01T09:00:00Z", "Müller über die Größe", "Jürgen",
                                            {"Die Straße ist groß genug.", "ÄRGER mit dem Budget review"},
                                            "Äpfel und Birnen"),
                              folder);
    TranscriptExporter::write(spokenMeeting("jp", "2024-04-02T09:00:00Z", "東京会議", "田中",
                                            {"東京の売上予測について話しました。", "来週また"}, std::nullopt),
                              folder);
    const auto warehouse =
        spokenMeeting("wh", "2024-04-03T09:00:00Z", "Quarterly warehouse forecast", "Ana",
                      {"the warehouse numbers and the forecast", "We should ship on Friday"}, "Ship it");
    TranscriptExporter::write(warehouse, folder);
    // The same words in another meeting, and the same meeting twice under two names.
    auto copy = warehouse;
    copy.id = "wh2";
    copy.title = "Warehouse again";
    TranscriptExporter::write(copy, folder);
    // Two files now carry the id "wh2". The store lists both, which brings the count to 6, and a
    // search has to return both positions.
    TranscriptExporter::write(copy, folder, folder / "meeting-copied.md");
    TranscriptExporter::write(spokenMeeting("ab", "2024-04-04T09:00:00Z", "Ab", "Ben", {"ab ab"}, ""), folder);
    store.reload();
    ASSERT_EQ(store.transcripts().size(), 6u);

    // The list mixes empty queries, single letters, parts of words, repeated terms, letters
    // outside ASCII and terms of many thousand characters. Some of the words enter the folder only
    // in later steps; asking for them from the start also checks them while nothing matches.
    const std::vector<std::string> queries{
        "", "   ", " \t\n ", "a", "X", "ä", "Ü", "ab", "ab ab", "a a", "東", "東京", "売上予測", "予測 東京", "田中",
        "MÜLLER", "müller größe", "größe müller", "straße", "STRASSE", "ärger", "forecast warehouse",
        "warehouse  warehouse", "ware ware house", "recast", "the", "zzz", "ship friday", "friday ship zzz",
        "budget\treview", "numbers and the forecast we should", "Äpfel und Birnen", "quarterly", "kzab", "topic kzc",
        "kzq warehouse", "about topic", "zebra kzab", "late word", "kzaa late", "late kzpf",
        std::string(12000, 'w'), "warehouse " + std::string(5000, 'e')};
    // Compares every query with the plain scan over the store's present texts. The query is cut to
    // 40 bytes in the message because two of them are thousands long.
    const auto searchesAgree = [&](const std::string& step) {
        for (const auto& query : queries)
            EXPECT_EQ(store.matching(query), scannedSearch(store, query)) << step << ": " << query.substr(0, 40);
    };
    searchesAgree("read");
    EXPECT_EQ(idsOf(store, store.matching("WAREHOUSE Forecast")), (std::vector<std::string>{"wh", "wh2", "wh2"}));
    EXPECT_EQ(idsOf(store, store.matching("売上")), (std::vector<std::string>{"jp"}));
    // The texts have this letter as a capital, so finding it shows that lower-casing works beyond
    // ASCII.
    EXPECT_EQ(store.matching("ä").size(), 1u);

    // Each change below is searched after a reload: the answer always comes from the present texts.
    TranscriptExporter::write(spokenMeeting("new", "2024-04-05T09:00:00Z", "Zebra crossing", "Dana",
                                            {"a zebra and a warehouse"}, std::nullopt),
                              folder);
    store.reload();
    searchesAgree("added");
    EXPECT_EQ(idsOf(store, store.matching("zebra warehouse")), (std::vector<std::string>{"new"}));

    // Gives the index of the first meeting with this id. The id must be in the list: a missing one
    // gives the size, which is past the end when used as an index.
    const auto position = [&](const std::string& id) {
        return std::find_if(store.transcripts().begin(), store.transcripts().end(),
                            [&](const StoredTranscript& s) { return s.id == id; }) -
               store.transcripts().begin();
    };
    store.rename(store.transcripts()[position("wh")], "Stocktaking");
    searchesAgree("renamed");
    // The word stood in the old title alone, so a hit here would mean that the text from before
    // the rename is still being searched. No reload is called in between; rename itself has to
    // bring the search up to date.
    EXPECT_TRUE(store.matching("quarterly").empty());
    EXPECT_EQ(idsOf(store, store.matching("stocktaking")), (std::vector<std::string>{"wh"}));

    store.update(store.transcripts()[position("ab")], [](MeetingTranscript& t) { t.summary = "Zebra notes"; });
    searchesAgree("new notes");
    EXPECT_EQ(idsOf(store, store.matching("zebra")), (std::vector<std::string>{"ab", "new"}));

    store.remove(store.transcripts()[position("jp")]);
    searchesAgree("deleted");
    EXPECT_TRUE(store.matching("東京").empty());

    // Many renames of one meeting leave more gone texts than present ones.
    for (int round = 0; round < 10; ++round) {
        store.rename(store.transcripts()[position("de")], "Runde " + std::to_string(round) + " Größe");
        searchesAgree("rename round " + std::to_string(round));
        EXPECT_EQ(idsOf(store, store.matching("runde " + std::to_string(round))), (std::vector<std::string>{"de"}));
    }

    // A library large enough that what few meetings say is kept as a list, and what many say as bits.
    // Each older than the one before, so that they are read in that order; the later ones share words.
    for (int k = 0; k < 200; ++k) {
        // A different four-letter token for each k: 0 gives "kzaa", 26 gives "kzab", 27 gives
        // "kzbb". Each whole token thus belongs to one meeting, while a start such as "kzq" is
        // shared by several.
        const std::string token{'k', 'z', static_cast<char>('a' + k % 26), static_cast<char>('a' + k / 26)};
        char start[32];
        // Steps back one hour per meeting: k = 0 is 28 March 23:00, k = 24 is 27 March 23:00, and
        // k = 199 is 20 March 16:00. All of them lie before the April meetings above.
        std::snprintf(start, sizeof start, "2024-03-%02dT%02d:00:00Z", 28 - k / 24, 23 - k % 24);
        TranscriptExporter::write(spokenMeeting("filler" + std::to_string(k), start, "Filler " + std::to_string(k),
                                                "Eve", {"about topic " + token, k >= 100 ? "a late word" : "nothing",
                                                        k % 50 == 0 ? "a zebra" : ""},
                                                ""),
                                  folder);
    }
    store.reload();
    searchesAgree("many");
    EXPECT_EQ(idsOf(store, store.matching("kzaa")), (std::vector<std::string>{"filler0"}));
    // Four fillers say it, at k = 0, 50, 100 and 150, besides the meetings "ab" and "new" from the
    // earlier steps.
    EXPECT_EQ(store.matching("zebra").size(), 6u);
    EXPECT_EQ(store.matching("late word").size(), 100u);

    // The folder gone: nothing is listed or found.
    fs::remove_all(folder);
    store.reload();
    EXPECT_TRUE(store.matching("warehouse").empty());
    // The empty query matches whatever is listed, so its empty answer shows that the list itself
    // has been emptied.
    EXPECT_TRUE(store.matching("").empty());
}

namespace {

// A read aside as the application runs it: a thread of its own for the read, and the owner's queue of
// posted jobs, which the test runs on its own thread.
struct AsideRuns {
    // Guards the queue of jobs, which the reading threads fill and the test's thread empties. The
    // counter and the list of threads have no lock, so the runner from aside() has to be called on
    // the test's thread.
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> jobs;
    std::vector<std::thread> readers;
    int reads = 0;

    TranscriptStore::Runner aside() {
        return [this](std::function<void()> job) {
            ++reads;
            readers.emplace_back(std::move(job));
        };
    }
    // May be called from any reading thread. It merely queues the job; nothing posted runs until
    // the test calls runUntil or finish, which lets a test decide when results arrive.
    TranscriptStore::Runner post() {
        return [this](std::function<void()> job) {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
            posted.notify_all();
        };
    }
    // Runs what is posted until `done` holds after a job.
    void runUntil(const std::function<bool()>& done) {
        // The condition is checked before waiting, so nothing runs if it already holds. If it
        // never comes true and no more jobs are posted, this waits forever.
        while (!done()) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                posted.wait(lock, [&] { return !jobs.empty(); });
                // The job is taken out under the lock but runs after the lock is released, so the
                // reading threads can go on posting and the job may post as well.
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }
    void finish() {
        // Joining first means that all the threads will ever post is in the queue before it is
        // emptied.
        for (auto& reader : readers) reader.join();
        readers.clear();
        std::lock_guard lock(mutex);
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
    }
    // A std::thread destroyed while still joinable ends the program, so the threads are joined
    // even when a failed assertion leaves the test early.
    ~AsideRuns() { finish(); }
};

void writeMany(const fs::path& folder, int count) {
    for (int k = 0; k < count; ++k) {
        char start[32];
        // Each start is later than the one before: three hours a day, twenty days a month, so k =
        // 0 is 1 January 08:00, k = 59 is 20 January 10:00 and k = 60 is 1 February 08:00. With no
        // equal starts the list order doesn't depend on how the folder is listed.
        std::snprintf(start, sizeof start, "2024-%02d-%02dT%02d:00:00Z", 1 + k / 60, 1 + k / 3 % 20, k % 3 + 8);
        TranscriptExporter::write(spokenMeeting("m" + std::to_string(k), start, "Sync " + std::to_string(k), "Ana",
                                                {"the warehouse numbers", k % 7 ? "nothing new" : "a zebra crossed"},
                                                "Notes " + std::to_string(k)),
                                  folder);
    }
}

// Keeps the order of the list, unlike idsOf, because here the order is what gets compared.
std::vector<std::string> idsInOrder(const std::vector<StoredTranscript>& list) {
    std::vector<std::string> ids;
    for (const auto& s : list) ids.push_back(s.id);
    return ids;
}

}  // namespace

// Read aside, the list grows newest first while a search scans what has arrived, then the whole comes
// with its index: the same list, order and answers as a reload on the owner's thread.
TEST_F(TranscriptStoreTest, AReadAsideHandsOverPartsThenTheWholeWithItsIndex) {
    writeMany(folder, 120);
    // A second store on the same folder, loaded on this thread, supplies the list and the answers
    // that the read aside has to reproduce.
    TranscriptStore reference(folder);
    reference.reload();
    AsideRuns runs;
    std::vector<std::size_t> sizes;
    // Runs at each change, thus for every part as well as for the whole. A part must already be
    // sorted and answer searches as the scan does, whatever number of meetings it holds.
    auto connection = store.changed().connect([&] {
        const auto& list = store.transcripts();
        sizes.push_back(list.size());
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return a.date() > b.date();
        })) << "a part of " << list.size();
        for (const char* query : {"zebra", "warehouse sync 1", "notes 11"})
            EXPECT_EQ(store.matching(query), scannedSearch(store, query)) << query << " at " << list.size();
    });
    store.reloadAside(runs.aside(), runs.post(), std::chrono::milliseconds(0));
    // This can't fail by timing: the posted jobs run on this thread alone, so the store is still
    // loading until runUntil lets them in.
    EXPECT_TRUE(store.loading());
    runs.runUntil([&] { return !store.loading(); });
    // The reading threads share the records: in a fast build the others may read most of them while the
    // one that hands over parts reads its first, so one part before the whole is all that is certain.
    ASSERT_GE(sizes.size(), 2u) << "no part before the whole";
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
    EXPECT_EQ(sizes.back(), 120u);
    EXPECT_EQ(idsInOrder(store.transcripts()), idsInOrder(reference.transcripts()));
    for (const char* query : {"zebra", "warehouse sync 1", "notes 11", "", "zzz"})
        EXPECT_EQ(store.matching(query), reference.matching(query)) << query;

    // Asked twice while reading, it reads once more; a second read of an unchanged folder takes what
    // it holds, in the same order.
    const int readsBefore = runs.reads;
    // The first call starts a read. The two that follow arrive while it is under way and together
    // cause one more, so the count rises by 2 and not by 3.
    store.reloadAside(runs.aside(), runs.post());
    store.reloadAside(runs.aside(), runs.post());
    store.reloadAside(runs.aside(), runs.post());
    // Both conditions are needed: the second read has to have started, and it has to be over as
    // well.
    runs.runUntil([&] { return runs.reads == readsBefore + 2 && !store.loading(); });
    runs.finish();
    EXPECT_EQ(runs.reads, readsBefore + 2);
    EXPECT_EQ(idsInOrder(store.transcripts()), idsInOrder(reference.transcripts()));
}

// A reload on the owner's thread during a read aside wins, and a store gone before its read ends is
// never touched by what the read posts.
TEST_F(TranscriptStoreTest, AReloadDuringAReadAsideWinsAndAGoneStoreIsLeftAlone) {
    writeMany(folder, 60);
    AsideRuns runs;
    // The read starts on its own thread, but what it posts stays in the queue until finish. The
    // reload below is therefore sure to come before any of its results.
    store.reloadAside(runs.aside(), runs.post(), std::chrono::milliseconds(0));
    TranscriptExporter::write(spokenMeeting("late", "2025-01-01T09:00:00Z", "Late one", "Ben", {"a zebra"}, ""),
                              folder);
    store.reload();
    // The 60 meetings and the late one. The read aside may have listed the folder before the late
    // one was written, so accepting its result afterwards could lose that meeting.
    ASSERT_EQ(store.transcripts().size(), 61u);
    runs.finish();  // the read's parts and whole arrive now, and are dropped
    EXPECT_FALSE(store.loading());
    ASSERT_EQ(store.transcripts().size(), 61u);
    EXPECT_EQ(store.transcripts()[0].id, "late");
    EXPECT_EQ(store.matching("zebra"), scannedSearch(store, "zebra"));

    auto gone = std::make_unique<TranscriptStore>(folder);
    gone->reloadAside(runs.aside(), runs.post(), std::chrono::milliseconds(0));
    // Destroys the store while its read may still be running. The jobs are run after this, so each
    // must find out that the store is gone before using it; no expectation follows, and the test
    // passes by getting through finish.
    gone.reset();
    runs.finish();
}
