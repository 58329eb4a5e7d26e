/*
 * Puts the application's own classes through a fixed sequence of assertions and stops at the first
 * that fails. `run` chooses the temporary folder, makes a `Scratch` there, hands it to `checks`
 * and prints the pass line only when nothing was thrown. The meeting checks build on each other,
 * as every correction changes the stored sample that the next one starts from, and the setup
 * checks add to one settings suite in the same way. Inserting or moving a step therefore changes
 * what later steps see.
 */
#include "LorvanApp/CommandLine/ReliabilityChecks.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "LorvanApp/Controllers/Meetings/Recorded/RecordedMeeting.h"
#include "LorvanApp/Controllers/Shell/MoveToApplications.h"
#include "LorvanApp/ViewModels/Meetings/MeetingAssistant.h"
#include "LorvanApp/ViewModels/Settings/OnboardingFlow.h"
#include "LorvanApp/ViewModels/Shell/ShellKeys.h"
#include "LorvanCore/Notes/MeetingNoteLinks.h"
#include "LorvanCore/Prompts/MeetingQuestionPrompt.h"
#include "LorvanCore/Questions/MeetingLibraryContext.h"
#include "LorvanCore/Services/AppIdentity.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "LorvanCore/Transcript/TranscriptStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/InlineMarkdown.h"
#include "platform/foundation/UUID.h"

namespace LorvanApp::ReliabilityChecks {

namespace fs = std::filesystem;
using LorvanCore::MeetingNoteLinks;

// The base class is initialised first, so `text` is still whole when the message is built and is
// moved only afterwards. An empty text leaves out the colon: code 2 alone reads "ReliabilityChecks
// error 2".
Failure::Failure(int code, std::string text)
    : platform::LocalizedError("ReliabilityChecks error " + std::to_string(code) + (text.empty() ? "" : ": " + text)),
      code_(code),
      text_(std::move(text)) {}

namespace {

void check(bool condition, const char* text) {
    if (!condition) throw Failure(1, text);
}

// Unreadable Markdown is thrown as a plain error rather than a `Failure`, so a broken parse is not
// reported as a check that did not hold.
platform::AttributedText parsed(std::string_view markdown) {
    auto text = platform::readInlineMarkdown(markdown);
    if (!text) throw platform::LocalizedError("The Markdown text could not be read: " + std::string(markdown));
    return *std::move(text);
}

// Counts runs, not characters, and compares the whole link; a run without a link never matches.
std::size_t linkedRuns(const platform::AttributedText& text, const std::string& link) {
    std::size_t count = 0;
    for (const auto& run : text.runs())
        if (run.link == link) ++count;
    return count;
}

bool anyLink(const platform::AttributedText& text) {
    for (const auto& run : text.runs())
        if (run.link) return true;
    return false;
}

// Both segments belong to the same speaker on purpose of the checks below: only then can a
// correction of one segment be told from a rename of the speaker everywhere.
LorvanCore::MeetingTranscript fixture(std::chrono::system_clock::time_point now) {
    LorvanCore::MeetingTranscript t;
    t.id = "integration";
    t.title = "Original";
    t.startedAt = now;
    t.duration = 10;
    t.participants = {"Speaker 1"};
    t.segments = {{0.0, 1.0, "First sentence.", "Speaker 1", LorvanCore::AttributionSource::unknown},
                  {2.0, 3.0, "Second sentence.", "Speaker 1", LorvanCore::AttributionSource::unknown}};
    return t;
}

std::vector<std::string> speakers(const LorvanCore::MeetingTranscript& t) {
    std::vector<std::string> names;
    for (const auto& s : t.segments) names.push_back(s.speaker);
    return names;
}

// The run's own folder and settings suite; gone, whatever happened, when this goes.
struct Scratch {
    fs::path work;
    fs::path suiteFolder;
    std::unique_ptr<platform::UserDefaults> suite;
    std::unique_ptr<LorvanCore::AppSettings> settings;

    explicit Scratch(const fs::path& temporary) {
        // Only a path so far: this constructor does not create the folder, and the writer of the
        // sample meeting receives it as it is.
        work = temporary / platform::UUID::random().uuidString();
        const std::string domain = "lorvan.reliability." + platform::UUID::random().uuidString();
        suiteFolder = temporary / domain;
        std::error_code error;
        // `create_directories` returns false without an error when the folder is already there.
        // That counts as a failure too, so a run never shares a suite folder; and since a
        // constructor that throws runs no destructor, the existing folder is not deleted.
        if (!fs::create_directories(suiteFolder, error) || error)
            throw platform::LocalizedError("The checks' own settings could not be made in " + temporary.string() +
                                           ": " + (error ? error.message() : "the folder exists already"));
        suite = std::make_unique<platform::UserDefaults>(domain, suiteFolder);
        settings = std::make_unique<LorvanCore::AppSettings>(*suite, false);
    }
    ~Scratch() {
        // The settings go first: the suite writes what is pending when it is released.
        settings.reset();
        suite.reset();
        std::error_code ignored;
        // The overloads taking an error code do not throw on a file system error, which matters
        // because this destructor also runs while a failed check is being unwound. A work folder
        // that was never made is no error.
        fs::remove_all(work, ignored);
        fs::remove_all(suiteFolder, ignored);
    }
};

void checks(Scratch& scratch, const Collaborators& collaborators) {
    const auto now = std::chrono::system_clock::now();
    const auto sample = fixture(now);
    if (collaborators.write) collaborators.write(sample, scratch.work);
    else LorvanCore::TranscriptExporter::write(sample, scratch.work);
    // Reading the sample back from the folder means the checks start from what was written to
    // disk, not from the object in memory.
    LorvanCore::TranscriptStore store(scratch.work);
    store.reload();
    if (store.transcripts().empty())
        throw platform::LocalizedError("The sample meeting was not found in " + scratch.work.string() +
                                       " after it was written.");

    RecordedMeeting::Services services;
    services.store = &store;
    services.settings = scratch.settings.get();
    // Nothing of the checks waits for another thread: work handed on runs at once.
    services.post = [](std::function<void()> job) { job(); };
    services.spawn = [](std::function<void()> job) { job(); };
    // Each call builds a new model from the store's first meeting as it stands then, like opening
    // the meeting's screen afresh. The models borrow `store` through `services`, so both are
    // declared before them and outlive them.
    const auto open = [&] { return std::make_unique<RecordedMeeting>(store.transcripts().front(), services); };
    auto meeting = open();

    // The summary is changed in the store, behind the open model's back, and the result is then
    // given to `refresh`. The model has to take over a change it did not make itself.
    meeting->refresh(store.update(meeting->stored(), [](LorvanCore::MeetingTranscript& t) { t.summary = "A new summary"; }));
    check(meeting->summary() == "A new summary", "Open meeting did not refresh");
    // The rename comes right after that outside change, so one that wrote back an older copy of
    // the transcript would lose the summary here.
    if (collaborators.rename) collaborators.rename(*meeting, store, "New title");
    else meeting->rename("New title");
    check(meeting->stored().transcript.summary == "A new summary", "Rename lost summary");
    // Index 0 limits the correction to the first segment: "Speaker 1", "Speaker 1" becomes
    // "Ulvina", "Speaker 1".
    meeting->correctSpeaker("Speaker 1", "Ulvina", std::vector<int>{0});
    check(speakers(meeting->transcript()) == std::vector<std::string>{"Ulvina", "Speaker 1"},
          "Single segment correction failed");
    // The summary was set before the speaker changed, so a correction has to drop it.
    check(!meeting->summary(), "Stale summary retained after correction");
    // Without indices the correction covers every segment still named "Speaker 1". That is now
    // just the second, so the result is "Ulvina", "Kolm".
    meeting->correctSpeaker("Speaker 1", "Kolm", std::nullopt);
    check(speakers(meeting->transcript()) == std::vector<std::string>{"Ulvina", "Kolm"}, "Global speaker rename failed");
    // Reloading drops any reliance on the store's memory before the comparison; the test for an
    // empty list comes first because `front()` needs an element.
    store.reload();
    check(!store.transcripts().empty() && store.transcripts().front().transcript.segments == meeting->transcript().segments,
          "Corrections not persisted");

    {
        MeetingAssistants assistants(MeetingAssistant::Environment{.canAsk = [] { return false; }}, store,
                                     [](const std::string&) { return std::nullopt; });
        // A screen's assistant reads the meeting while the screen is open, the last transcript it saw after.
        const auto current = [](const std::shared_ptr<RecordedMeeting*>& shown) {
            // The model is owned by a `unique_ptr`, which cannot be observed weakly, so a small
            // shared holder of its address stands for the open screen. The closure keeps only a
            // weak reference: once the holder is gone it returns nothing and never touches the
            // dead model.
            return [weak = std::weak_ptr(shown)]() -> std::optional<LorvanCore::MeetingTranscript> {
                const auto alive = weak.lock();
                if (!alive || !*alive) return std::nullopt;
                return (*alive)->transcript();
            };
        };
        const std::string id = store.transcripts().front().id;
        {
            // Plays a screen that is opened and closed again. `shown` is declared after `first`
            // and so is destroyed before it, which means the closure never finds a holder pointing
            // at a destroyed model.
            auto first = open();
            const auto shown = std::make_shared<RecordedMeeting*>(first.get());
            assistants.forMeeting(id, current(shown));
        }
        auto second = open();
        const auto shown = std::make_shared<RecordedMeeting*>(second.get());
        // The same meeting asks for its assistant again with a new closure. If the assistant went
        // on using the first one, whose holder is gone, it would not see the reopened meeting.
        const auto scope = assistants.forMeeting(id, current(shown)).scope();
        const auto* meetingScope = std::get_if<LorvanCore::MeetingQuestions::MeetingScope>(&scope);
        // `get_if` gives null when the scope is of another kind; without this guard the next line
        // would dereference it.
        if (!meetingScope) throw Failure(2, "");
        check(meetingScope->transcript.segments.size() == 2, "A reopened meeting's questions saw no transcript");
    }

    // A space, a slash and a letter outside ASCII all have to survive being put into a URL and
    // read back. The ID is then looked up among the known notes, so the same URL with an empty
    // list must give nothing.
    const std::string noteID = "note with spaces/\u00e4";
    const auto noteURL = MeetingNoteLinks::url(noteID);
    check(MeetingNoteLinks::id(noteURL, {noteID}) == noteID, "Note URL did not round-trip");
    check(!MeetingNoteLinks::id(noteURL, {}), "Deleted note remained navigable");
    check(!MeetingNoteLinks::id("https://example.com/note?id=x", {"x"}), "External URL treated as note");
    // The title has characters of more than one byte and occurs twice in the text, so a slip in
    // byte offsets or a stop after the first match would not give two linked runs.
    const std::string title = "\u00dcberblick \u00b7 Planung";
    check(linkedRuns(MeetingNoteLinks::annotate(platform::AttributedText(title + " and " + title), {{noteID, title}}),
                     noteURL) == 2,
          "Repeated Unicode title not linked");
    // Two notes share the title, so there is no right target and the text must stay without a
    // link.
    check(!anyLink(MeetingNoteLinks::annotate(platform::AttributedText("Planning"), {{"a", "Planning"}, {"b", "Planning"}})),
          "Ambiguous title linked to arbitrary note");
    // "Review" is found at the start of "Reviewing", but a title counts only as a whole word.
    check(!anyLink(MeetingNoteLinks::annotate(platform::AttributedText("Reviewing"), {{"a", "Review"}})),
          "Title inside another word was linked");
    const auto external = parsed("[Planning](https://example.com/planning)");
    // The link text equals a note's title, yet the link already there must win.
    const auto annotated = MeetingNoteLinks::annotate(external, {{"a", "Planning"}});
    check(!annotated.runs().empty() && annotated.runs().front().link &&
              annotated.runs().front().link->starts_with("https:"),
          "Existing Markdown link overwritten");
    check(LorvanCore::MeetingLibraryContext::build("list meetings", {{noteID, sample}}, 6000, now).text.find(noteURL) !=
              std::string::npos,
          "Catalogue omitted note URL");
    // Looks for the literal phrase, so rewording that instruction in the prompt means changing it
    // here too.
    check(LorvanCore::MeetingQuestionPrompt::library("list", "", "", now, std::nullopt, {}).find(
              "Never invent note URLs") != std::string::npos,
          "Library prompt omitted link instruction");

    auto& suite = *scratch.suite;
    // The flags pile up in one suite: nothing set shows setup; a main window seen hides it; setup
    // started shows it again despite the window; setup completed hides it for good. Each
    // expectation holds only with the flags set before it.
    check(OnboardingFlow::shouldPresent(suite), "Fresh install did not show setup");
    suite.set(ShellKeys::hasSeenMainWindow, true);
    check(!OnboardingFlow::shouldPresent(suite), "Existing user forced through setup");
    suite.set(ShellKeys::onboardingStarted, true);
    check(OnboardingFlow::shouldPresent(suite), "Interrupted setup did not resume");
    suite.set(ShellKeys::onboardingCompleted, true);
    check(!OnboardingFlow::shouldPresent(suite), "Completed setup reopened");
    // The desktop's permissions belong to the application's own identity.
    const std::string identity = LorvanCore::AppIdentity::bundleIdentifier;
    const auto again = [&] { return OnboardingFlow::needsPermissionsAgain(false, suite, identity); };
    // Nothing about permissions has been stored yet, and that alone has to lead to the
    // explanation.
    check(again(), "Lost permissions were not explained");
    // Both keys are written before each question, even when their values stay the same, so that no
    // case depends on what the previous call may have left in the suite.
    suite.set(ShellKeys::permissionsIdentity, identity);
    suite.set(ShellKeys::permissionsWereReady, false);
    check(!again(), "Declined permissions were asked for again");
    suite.set(ShellKeys::permissionsIdentity, identity);
    suite.set(ShellKeys::permissionsWereReady, true);
    check(again(), "Permissions lost to a reset were not explained");
    suite.set(ShellKeys::permissionsIdentity, identity);
    suite.set(ShellKeys::permissionsWereReady, false);
    check(!again(), "Declined permissions after a reset were asked for again");
    // `permissionsWereReady` is still false, which kept the answer at no just above; a stored
    // identity that differs from the current one has to outweigh it.
    suite.set(ShellKeys::permissionsIdentity, std::string("identifier \"com.lorvan.app\""));
    check(again(), "A new signature did not ask again");

    // The rule is tried on path strings: a mounted volume and a translocated copy call for a move,
    // while the applications folder, a build folder and a bare command line folder do not.
    check(MoveToApplications::needsMove("/Volumes/Miravo/Miravo.app"), "An app on the disk image did not offer to move");
    check(MoveToApplications::needsMove("/private/var/folders/x/AppTranslocation/1234/d/Miravo.app"),
          "A translocated app did not offer to move");
    check(!MoveToApplications::needsMove("/Applications/Miravo.app"), "An installed app offered to move");
    check(!MoveToApplications::needsMove("/Users/someone/Documents/Miravo/build/Miravo.app"),
          "A development build offered to move");
    check(!MoveToApplications::needsMove("/Users/someone/Documents/Miravo/.build/debug"),
          "The command line offered to move");

    const std::vector<std::string> both{"a", "b"};
    // Both link schemes, `lorvan` and `miravo`, have to be recognised, since stored notes may hold
    // either.
    check(MeetingNoteLinks::referencedIDs(parsed("[Old](lorvan://note?id=a) [New](miravo://note?id=b)"), {"a", "b"}) ==
              both,
          "Links from before the rename stopped working");
    const auto repeated = parsed("[One](lorvan://note?id=a) [Again](lorvan://note?id=a) [Two](lorvan://note?id=b)");
    // The links name a, a, b and give a, b: first appearance sets the order and a repeat is
    // dropped. With only b known, a disappears and b stays.
    check(MeetingNoteLinks::referencedIDs(repeated, {"a", "b"}) == both, "Cards lost source order or repeated a note");
    check(MeetingNoteLinks::referencedIDs(repeated, {"b"}) == std::vector<std::string>{"b"},
          "Removed note still became a card");
    check(MeetingNoteLinks::referencedIDs(external, {"a"}).empty(), "External link became a meeting card");
}

}  // namespace

void run(std::ostream& out, const Collaborators& collaborators) {
    fs::path temporary = collaborators.temporary;
    // The error code form lets a missing temporary folder be reported in the checks' own words.
    if (temporary.empty()) {
        std::error_code error;
        temporary = fs::temp_directory_path(error);
        if (error)
            throw platform::LocalizedError("The checks' own settings could not be made in the temporary folder: " +
                                           error.message());
    }
    {
        // The inner scope ends before the pass line is printed, so the clean-up has already been
        // done by then.
        Scratch scratch(temporary);
        checks(scratch, collaborators);
    }
    out << "23 app integration checks passed; no audio, network or input events used.\n" << std::flush;
}

}  // namespace LorvanApp::ReliabilityChecks
