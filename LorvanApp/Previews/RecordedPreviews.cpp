/*
 * Prepares sample meetings in a scratch folder and turns them into named previews of the meeting
 * page, the speaker sheet and the Obsidian panel and strip. Constructing the samples writes
 * transcripts, silent recordings and a small vault to disk; adding the previews then opens view
 * models over those files and brings each into the state its name tells. The entries hold plain
 * pointers to these models, which the samples own in lists, so the previews can be drawn only
 * while the RecordedPreviews object lives. Meeting and assistant background jobs are dropped,
 * which keeps an unfinished state standing still.
 */
#include "LorvanApp/Previews/RecordedPreviews.h"

#include <QVariant>

#include <fstream>
#include <list>
#include <tuple>

#include "LorvanApp/ViewModels/Meetings/MeetingAssistant.h"
#include "LorvanApp/ViewModels/Meetings/RecordedMeetingViewModel.h"
#include "LorvanApp/ViewModels/Meetings/SpeakerSheet.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "platform/audio/WavFormat.h"
#include "platform/defaults/UserDefaults.h"

namespace LorvanApp {

using namespace std::chrono_literals;

namespace {

// A fixed moment, so the images do not change from day to day. The title of the "fresh" sample and
// the file names in the strip samples spell out the same day, so they have to change along with
// it.
const std::chrono::system_clock::time_point held{std::chrono::sys_days{std::chrono::year{2024} / 4 / 5} + 9h};

// Markdown with headings, bullets and one nested bullet. The tab before the nested one is part of
// the raw string and makes it a sub-item, so an editor must not strip or convert it.
const char* notes = R"(## Overview
The team agreed to ship the onboarding rework on Thursday and keep the old flow behind a switch for a week.

## Decisions
- Ship the rework on Thursday.
- Keep the old flow for one more week.
	- Remove it once support has seen no complaints.

## Next steps
- Maya writes the release note by Wednesday.
- Ben checks the sign-up numbers on Monday.

## Open questions
- Do we tell existing customers before or after the release?)";

// Times are seconds from the start of the meeting. The pointers refer to string literals, so a
// Line can be copied without regard to ownership.
struct Line {
    double start;
    double end;
    const char* speaker;
    const char* text;
};

// Other samples lean on these times: the answers in the ask previews cite [0:35] and [0:45], where
// the lines about the switch and the release note begin, and the playheads 25, 40 and 61 each fall
// inside a line. The meeting's length in write must stay beyond the last end, 80.
const Line lines[] = {
    {0, 9.5, "Maya Lind", "Good morning everyone. Let's go through the onboarding rework first, then the numbers."},
    {10, 21, "Maya Lind", "The new flow is finished on our side and QA signed it off yesterday afternoon."},
    {22, 34, "Ben Okafor", "Sign-ups from the test group went up by eleven percent, which is more than we hoped for."},
    {35, 44, "Ben Okafor", "I'd still keep the old flow behind a switch for a week, just in case."},
    {45, 57, "Speaker 3", "Support is fine with that. We only need the release note a day before it goes out."},
    {58, 70, "Maya Lind", "Then we ship on Thursday. I'll write the note by Wednesday and share it here."},
    {71, 80, "Ben Okafor", "Sounds good. I'll check the numbers again on Monday."},
};

// A silent WAV of `seconds`, its body left sparse.
void writeSilence(const std::filesystem::path& path, double seconds) {
    const std::uint32_t rate = 16000;
    // Whole frames only, a fraction is cut off. With two bytes to a frame, 72 seconds make
    // 1,152,000 frames and a body of 2,304,000 bytes.
    const auto frames = std::uint32_t(seconds * rate);
    std::ofstream out(path, std::ios::binary);
    const auto header = platform::wav::header(rate, std::int64_t(frames) * 2);
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    out.close();
    // The stream is closed first so that the header is on disk before the file grows. The added
    // bytes read as zeros, which is silence in 16-bit samples, and the size matches what the
    // header announces.
    std::filesystem::resize_file(path, header.size() + std::uintmax_t(frames) * 2);
}

// A meeting whose voices still carry numbers, where the others address two of them by name.
const Line numbered[] = {
    {0, 14, "Speaker 1", "Thanks for joining. Could you walk us through the rollout plan first, Maya?"},
    {15, 33, "Speaker 2", "Sure. We start with ten percent of new sign-ups on Monday and double it every day."},
    {34, 40, "Speaker 1", "Sounds careful enough. Anything from support, Ben?"},
    {41, 47, "Speaker 3", "Only that we need the release note a day early."},
    {48, 63, "Speaker 2", "I can have it ready by Wednesday, with screenshots of the new flow."},
    {64, 70, "Me", "Great, then we're set for Thursday."},
};

}  // namespace

// The "Who spoke?" sheet over one sample meeting, with the model and player it needs.
struct SheetSample {
    // The sheet refers to the other two, so it stays last: members are destroyed from the bottom
    // up, and the sheet goes while meeting and player still exist.
    std::unique_ptr<RecordedMeeting> meeting;
    std::unique_ptr<MeetingPlayer> player;
    std::unique_ptr<SpeakerSheetModel> sheet;
};

// Member order is part of the design. Each settings object follows the defaults it reads, and the
// view models come after the settings, store and assistants they refer to, so they are destroyed
// before them. The collections are lists because a list never moves its elements: references
// returned by the helpers and pointers kept in the previews survive later additions, which a
// vector would not allow.
struct RecordedPreviews::Samples {
    std::filesystem::path folder;
    platform::UserDefaults defaults;
    LorvanCore::AppSettings settings;
    LorvanCore::TranscriptStore store;
    std::list<MeetingAssistant> assistants;
    std::list<RecordedMeetingViewModel> screens;
    std::list<SheetSample> sheets;
    platform::UserDefaults bareDefaults;
    LorvanCore::AppSettings bare;  // no vault folder
    std::list<ObsidianFilingPanel> panels;

    // A conversation as it stands, answering nothing.
    MeetingAssistant& assistant(bool canAsk, std::vector<MeetingAssistant::Turn> turns = {}, bool asking = false) {
        // The conversation is put in place by showSample instead of being asked for. A job the
        // assistant starts is dropped, so a question shown as pending stays pending.
        MeetingAssistant::Environment environment;
        environment.canAsk = [canAsk] { return canAsk; };
        environment.endpoints = [] { return LorvanCore::NotesModel::Endpoints{}; };
        environment.userName = [] { return std::string("Maya Lind"); };
        environment.startJob = [](std::function<void()>) {};
        auto& made = assistants.emplace_back(environment, [] { return LorvanCore::MeetingQuestions::Scope{}; });
        made.showSample(std::move(turns), asking);
        return made;
    }

    explicit Samples(const std::filesystem::path& scratch)
        : folder(scratch), defaults("app.miravo.recorded.previews", scratch / "defaults"), settings(defaults, false),
          store(scratch / "Transcripts"), bareDefaults("app.miravo.recorded.previews.bare", scratch / "bare"),
          bare(bareDefaults, false) {
        // The store's folder has to exist before the first transcript is written to it.
        std::filesystem::create_directories(store.directory());
        // A loopback endpoint: the settings count as having a model configured, while a request
        // could not leave the computer.
        settings.setCloudEndpoint("http://127.0.0.1:9/v1");
        settings.setCloudModel("notes");
        settings.setSummaryBackend(LorvanCore::SummaryBackend::endpoint);
        // Each identifier stands for one situation the previews need: with notes, without notes,
        // too short and without a recording, and below them numbered voices held in person or
        // online.
        write("weekly", "Weekly product sync", notes, true);
        write("fresh", "Meeting 5 Apr 2024 at 09:00", std::nullopt, true);
        write("short", "Quick check", std::nullopt, false, 2);
        writeNumbered("voices", true);
        // One folder for the letter and one for the customer beneath it, the same shape as the
        // paths in the strip samples.
        std::filesystem::create_directories(scratch / "Vault" / "a" / "Acme");
        std::filesystem::create_directories(scratch / "Vault" / "b" / "Brightwater");
        settings.setObsidianFolder((scratch / "Vault").string());
        writeNumbered("bucket", false);
    }

    // Writes the numbered conversation together with its recording and session. The identifier
    // names both the transcript and the folder under Recordings, which is what ties the two
    // together.
    void writeNumbered(const std::string& id, bool local) {
        LorvanCore::MeetingTranscript t;
        t.id = id;
        t.title = "Rollout check";
        t.startedAt = held;
        t.duration = 72;
        // The speaker is compared as a string_view because comparing two char pointers would test
        // addresses, not text. The line spoken by "Me" is credited to the local microphone and the
        // others to voice separation.
        for (const auto& line : numbered)
            t.segments.push_back({line.start, line.end, line.text, line.speaker,
                                  std::string_view(line.speaker) == "Me" ? LorvanCore::AttributionSource::localMicrophone
                                                                         : LorvanCore::AttributionSource::voiceSeparation});
        LorvanCore::TranscriptExporter::write(t, store.directory());
        const auto dir = folder / "Recordings" / id;
        std::filesystem::create_directories(dir);
        writeSilence(dir / "local.wav", t.duration);
        LorvanCore::RecordingSession session;
        session.title = t.title;
        session.startedAt = held;
        // "voices" is an in-person meeting and "bucket" an online one. Both get only local.wav on
        // disk; the other track of the call exists solely as the name that open reports as
        // uploaded.
        session.mode = local ? LorvanCore::MeetingMode::inPerson : LorvanCore::MeetingMode::online;
        session.save(dir);
    }

    ObsidianFilingPanel& panel(const std::string& id, LorvanCore::AppSettings& on, const QString& customer) {
        store.reload();
        LorvanCore::MeetingTranscript transcript;
        // An identifier that is not in the store leaves the transcript empty instead of failing.
        // The callback below takes its own copy, so a later reload does not affect a panel already
        // made.
        for (const auto& s : store.transcripts())
            if (s.id == id) transcript = s.transcript;
        auto& p = panels.emplace_back([transcript] { return transcript; }, id, on, ObsidianFilingPanel::Services{});
        p.open();
        p.setCustomer(customer);
        return p;
    }

    // The model and the silent player of one sample meeting; `inBucket`: its call track is in the bucket.
    std::pair<std::unique_ptr<RecordedMeeting>, std::unique_ptr<MeetingPlayer>> open(const std::string& id,
                                                                                      bool inBucket = false) {
        store.reload();
        // The identifier must be one the constructor wrote, since the pointer is dereferenced at
        // the end without a test. It points into the store's list, so nothing may reload the store
        // between the search and the return.
        const LorvanCore::StoredTranscript* stored = nullptr;
        for (const auto& s : store.transcripts())
            if (s.id == id) stored = &s;
        RecordedMeeting::Services m;
        m.store = &store;
        m.settings = &settings;
        m.post = [](std::function<void()> job) { job(); };
        m.spawn = [](std::function<void()>) {};
        MeetingPlayer::Services p;
        p.audio = &platform::AudioBackend::system();
        p.timers = &platform::TimerService::system();
        p.post = [](std::function<void()>) {};
        p.recordings = folder / "Recordings";
        p.playback = folder / "Playback";
        // Left unset otherwise. The sheets ask for it and the screens do not; the answer is the
        // same single track for whichever transcript is passed.
        if (inBucket)
            p.uploaded = [](const LorvanCore::MeetingTranscript&) { return std::set<std::string>{"audio/remote.m4a"}; };
        return {std::make_unique<RecordedMeeting>(*stored, m), std::make_unique<MeetingPlayer>(stored->transcript, p)};
    }

    // `twins`: what voice comparison finds; `asking`: a name suggestion that has not come back.
    SpeakerSheetModel& sheet(const std::string& id, std::map<std::string, std::string> twins = {}, bool asking = false) {
        // The entry is added first and filled in place, so the sheet is built on the meeting and
        // player that stay in the list. Unlike those of the meeting, the sheet's spawned jobs run
        // inline and their results are there when it is drawn.
        auto& sample = sheets.emplace_back();
        std::tie(sample.meeting, sample.player) = open(id, true);
        SpeakerSheetModel::Services services;
        services.post = [](std::function<void()> job) { job(); };
        services.spawn = [](std::function<void()> job) { job(); };
        services.voiceModelAvailable = [] { return true; };
        // Returns the prepared pairs without comparing voices. In the map {"Speaker 3", "Speaker
        // 1"} the third voice is taken for the first.
        services.likelyDuplicates = [twins](const auto&, const auto&, double) { return twins; };
        sample.sheet = std::make_unique<SpeakerSheetModel>(*sample.meeting, *sample.player, services, [] {});
        if (asking) sample.sheet->suggestNames();
        return *sample.sheet;
    }

    // Uses the first count entries of lines, so count must not exceed their number; the default
    // takes them all. A summary of nullopt makes a meeting without notes.
    void write(const std::string& id, const std::string& title, std::optional<std::string> summary, bool recording,
               int count = int(std::size(lines))) {
        LorvanCore::MeetingTranscript t;
        t.id = id;
        t.title = title;
        t.startedAt = held;
        // The full conversation ends at 80 and gets 82 seconds; a shortened one gets 12.
        t.duration = count == int(std::size(lines)) ? 82 : 12;
        t.summary = std::move(summary);
        for (int i = 0; i < count; ++i)
            t.segments.push_back({lines[i].start, lines[i].end, lines[i].text, lines[i].speaker,
                                  LorvanCore::AttributionSource::voiceSeparation});
        LorvanCore::TranscriptExporter::write(t, store.directory());
        if (recording) {
            const auto dir = folder / "Recordings" / id;
            std::filesystem::create_directories(dir);
            writeSilence(dir / "local.wav", t.duration);
        }
    }

    // The screen takes over the meeting and player it opens, but refers to the assistant, which
    // stays in the samples' list and may serve several screens at once.
    RecordedMeetingViewModel& screen(const std::string& id, const QString& tab, std::optional<bool> split,
                                     std::optional<double> playhead = std::nullopt,
                                     MeetingAssistant* assistant = nullptr) {
        auto [meeting, player] = open(id);
        auto& made = screens.emplace_back(std::move(meeting), std::move(player), RecordedMeetingViewModel::Services{},
                                          tab, split, playhead);
        if (assistant) made.setAssistant(*assistant, {});
        return made;
    }
};

// All files are written here, so a scratch folder that cannot be written makes the construction
// throw.
RecordedPreviews::RecordedPreviews(const std::filesystem::path& scratch)
    : samples_(std::make_unique<Samples>(scratch)) {}

// Defined in this file because Samples is complete only here, and unique_ptr needs the complete
// type to delete it.
RecordedPreviews::~RecordedPreviews() = default;

// Appends to the caller's list and leaves what is in it alone. States such as a typed name or a
// saved panel are set on the model here, before drawing starts.
void RecordedPreviews::add(std::vector<Preview>& previews) {
    auto& s = *samples_;
    const auto page = [&](const char* name, RecordedMeetingViewModel& screen, int width = 1100, int height = 820) {
        previews.push_back({name, "RecordedMeetingPage",
                            {{"screen", QVariant::fromValue(&screen)}, {"implicitWidth", width}, {"implicitHeight", height}}});
    };
    // An assistant that can be asked but has no turns yet, shared by the screens that need nothing
    // more.
    auto& fresh = s.assistant(true);
    // Without an answer the turn is a question still waiting. The last turn of "talked" is one,
    // and goes with the asking flag passed at the end of that call.
    const auto turn = [](const char* question, std::optional<std::string> answer) {
        return MeetingAssistant::Turn{platform::UUID::random(), question, std::move(answer), std::nullopt, {}};
    };
    auto& talked = s.assistant(
        true, {turn("What did we decide about the old flow?",
                    "The old flow stays behind a switch for **one more week** [0:35], then it goes once support has "
                    "seen no complaints.\n\n- Ben proposed the switch [0:35]\n- Support agreed, as long as the "
                    "release note comes a day early [0:45]"),
               turn("Who writes the release note?", std::nullopt)},
        true);
    page("Recorded-summary", s.screen("weekly", "summary", false, std::nullopt, &fresh));
    page("Recorded-transcript", s.screen("weekly", "transcript", false, std::nullopt, &fresh));
    // Second 25 lies in the line from 22 to 34, so playback stands in the middle of Ben's first
    // remark.
    page("Recorded-playing", s.screen("weekly", "transcript", false, 25.0, &fresh));
    page("Recorded-side-by-side", s.screen("weekly", "summary", true, 25.0, &fresh), 1300);
    page("Recorded-ask-sheet", s.screen("weekly", "ask", false, std::nullopt, &talked));
    page("Recorded-ask-empty", s.screen("weekly", "ask", false, std::nullopt, &fresh));
    auto& answered = s.assistant(true, {turn("What did we decide about the old flow?", "It stays for a week [0:35].")});
    page("Recorded-ask-minimised", s.screen("weekly", "transcript", false, 40.0, &answered));
    page("Recorded-ask-no-model", s.screen("weekly", "summary", false, std::nullopt, &s.assistant(false)));
    page("Recorded-narrow-player", s.screen("weekly", "transcript", false, 61.0), 640);
    page("Recorded-no-notes", s.screen("fresh", "summary", false));
    // A second screen over the same meeting, since setting the progress on the one above would
    // turn the "no notes" preview into this one as well.
    auto& writing = s.screen("fresh", "summary", false);
    writing.setProcessing(LorvanCore::MeetingProgress(LorvanCore::MeetingProgress::Step::notes,
                                                      LorvanCore::MeetingProgress::rewriting()));
    page("Recorded-writing", writing);
    page("Recorded-too-short", s.screen("short", "summary", false));

    const auto sheet = [&](const char* name, SpeakerSheetModel& model) {
        previews.push_back({name, "SpeakerSheet", {{"sheet", QVariant::fromValue(&model)}}});
    };
    sheet("WhoSpoke-named", s.sheet("weekly"));
    sheet("WhoSpoke-unnamed", s.sheet("voices"));
    // The comparison finds voices 3 and 1 alike, and voice 1 already has a typed name. It is a
    // sheet of its own, so the name does not show in the "unnamed" preview of the same meeting.
    auto& typed = s.sheet("voices", {{"Speaker 3", "Speaker 1"}});
    typed.setName("Speaker 1", "Ana");
    sheet("WhoSpoke-twin", typed);
    sheet("WhoSpoke-bucket", s.sheet("bucket"));
    sheet("WhoSpoke-asking", s.sheet("voices", {}, true));

    const auto panel = [&](const char* name, ObsidianFilingPanel& model) {
        previews.push_back({name, "ObsidianPanel", {{"panel", QVariant::fromValue(&model)}}});
    };
    // The bare settings have no vault folder, the only difference from those used by the panels
    // below.
    panel("Obsidian-no-vault", s.panel("weekly", s.bare, ""));
    panel("Obsidian-form", s.panel("fresh", s.settings, "Acme"));
    auto& saved = s.panel("weekly", s.settings, "Acme");
    // Saved while the list is being built, into the vault in the scratch folder, so the preview
    // shows the panel as the save left it.
    saved.save();
    panel("Obsidian-saved", saved);
    auto& failed = s.panel("fresh", s.settings, "");
    failed.save();
    panel("Obsidian-failed", failed);

    // Each state is written out by hand and turned into its view at once, so these entries need
    // neither the store nor a vault and point to no model in the samples.
    const auto strip = [&](const char* name, const ObsidianFilingStrip::State& state) {
        previews.push_back({name, "ObsidianFilingStrip", {{"filing", ObsidianFilingStrip::view(state)}, {"implicitWidth", 900}}});
    };
    strip("ObsidianStrip-filed", ObsidianFilingStrip::Filed{"Acme", "a/Acme/05.04 Weekly product sync.md"});
    strip("ObsidianStrip-choose", ObsidianFilingStrip::Choose{{"Acme", "Brightwater", "Cobalt", "Delta"}});
    // The file path runs through nested folders to a long title and shows how the strip handles
    // more text than the "filed" sample has.
    strip("ObsidianStrip-edited",
          ObsidianFilingStrip::Edited{"Brightwater", "b/Brightwater/Projects/2024/Quarterly planning/05.04 Weekly product sync with a long title.md"});
}

}  // namespace LorvanApp
