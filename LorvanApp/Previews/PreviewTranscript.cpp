// The real-meeting preview: one stored meeting's screen and speaker sheet, cut to a time range.
#include <QVariant>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <locale.h>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "LorvanApp/Previews/PreviewRun.h"
#include "LorvanApp/ViewModels/Meetings/RecordedMeetingViewModel.h"
#include "LorvanApp/ViewModels/Meetings/SpeakerSheet.h"
#include "platform/audio/AudioBackend.h"
#include "platform/foundation/UUID.h"

namespace LorvanApp::PreviewRows {

// Leading white space is tested by hand because strtod skips it silently; whatever follows the
// number is caught through the end pointer. So "60" gives 60, while "60s" and " 60" give nothing,
// as do null and empty text. A value too large for a double comes back as infinity.
std::optional<double> previewNumber(const char* text) {
    // The whole text in the C locale's notation ("60", "1e2", "0x10", "inf"); a space or a unit
    // anywhere makes it no number.
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text))) return std::nullopt;
    // Made once and kept for the life of the process. Plain strtod follows the process's locale,
    // and under one with a decimal comma "1.5" would stop at the point and be refused.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    const double value = strtod_l(text, &end, c);
    if (end == text || *end != '\0') return std::nullopt;
    return value;
}

namespace {

// An unset variable gives a null pointer, which previewNumber turns into no value, so unset and
// malformed variables both fall back to the caller's default.
std::optional<double> variable(const char* name) {
    return previewNumber(std::getenv(name));
}

std::string readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::system_error(errno ? errno : ENOENT, std::generic_category(),
                                     "The file “" + file.filename().string() + "” couldn’t be opened");
    std::ostringstream text;
    // An empty file comes back as an empty string, which the JSON parser in renderTranscript then
    // rejects by throwing.
    text << in.rdbuf();
    if (in.bad()) throw std::system_error(EIO, std::generic_category(), "Cannot read " + file.string());
    return text.str();
}

}  // namespace

void renderTranscript(const std::filesystem::path& file, const std::filesystem::path& folder, std::ostream& out) {
    const double from = variable("LORVAN_PREVIEW_FROM").value_or(0);
    const double to = variable("LORVAN_PREVIEW_TO").value_or(std::numeric_limits<double>::infinity());
    LorvanCore::MeetingTranscript meeting = nlohmann::json::parse(readWhole(file)).get<LorvanCore::MeetingTranscript>();
    // The range counts a segment's start and leaves out its upper end: from 60 to 120 keeps one
    // starting at 60 but drops one starting at 120, and also one that runs from 58 to 65. The
    // negated form drops a segment when a bound is NaN, since both comparisons are then false.
    std::erase_if(meeting.segments, [&](const auto& s) { return !(s.start >= from && s.start < to); });

    // The cut meeting goes through the store as any stored meeting does, in a folder of the run's own.
    struct Removal {
        // Declared before the store, the defaults and the models, so the folder is deleted after
        // they are gone, on an exception too. The error code overload keeps the destructor from
        // throwing.
        std::filesystem::path work;
        ~Removal() {
            std::error_code ignored;
            std::filesystem::remove_all(work, ignored);
        }
    } removal{std::filesystem::temp_directory_path() / platform::UUID::random().uuidString()};
    std::filesystem::create_directories(removal.work);
    {
        // The surrounding block closes the stream, and with it writes out what is still buffered,
        // before the store reads the folder.
        std::ofstream json(removal.work / "meeting.json", std::ios::binary | std::ios::trunc);
        json << nlohmann::json(meeting).dump();
        if (!json) throw std::system_error(errno, std::generic_category(), "Cannot write meeting.json");
    }
    LorvanCore::TranscriptStore store(removal.work);
    store.reload();
    if (store.transcripts().empty()) throw PreviewFailure(file.string() + " could not be read.");
    // A copy, so both models made by open start from the same meeting whatever the store does
    // later.
    const auto stored = store.transcripts().front();

    platform::UserDefaults suite("lorvan.preview.transcript." + platform::UUID::random().uuidString(),
                                 removal.work / "defaults");
    for (const auto& key : LorvanCore::AppSettings::Keys::all()) suite.set(key, "");
    LorvanCore::AppSettings settings(suite, false);
    // The user's own meeting, laid out as the user chose: only read, never written.
    using platform::UserDefaults;
    UserDefaults user(UserDefaults::standardDomainIn(UserDefaults::defaultFolder(), UserDefaults::Access::readOnly),
                      UserDefaults::defaultFolder(), UserDefaults::Access::readOnly);
    // The one value taken from the user's own defaults; everything else comes from the private
    // suite.
    const bool sideBySide = user.boolean("meetingSideBySide");

    platform::VirtualClock clock;
    // Makes a new model and player on each call, because the page takes ownership of its pair and
    // the sheet needs another. Posted model jobs run at once and spawned ones are dropped, so the
    // picture holds only what is known without background work.
    const auto open = [&]() {
        RecordedMeeting::Services m;
        m.store = &store;
        m.settings = &settings;
        m.post = [](std::function<void()> job) { job(); };
        m.spawn = [](std::function<void()>) {};
        MeetingPlayer::Services p;
        p.audio = &platform::AudioBackend::system();
        p.timers = &clock.timers();
        p.post = [](std::function<void()>) {};
        p.recordings = LorvanCore::AppSettings::recordingsDirectory();
        // Recordings are read from their real place, but playback files belong to the run's folder
        // and vanish with it.
        p.playback = removal.work / "playback";
        return std::pair{std::make_unique<RecordedMeeting>(stored, m),
                         std::make_unique<MeetingPlayer>(stored.transcript, p)};
    };
    const auto playhead = variable("LORVAN_PREVIEW_PLAYHEAD");
    // The fraction is cut off: 900.7 becomes 900.
    const int height = int(variable("LORVAN_PREVIEW_HEIGHT").value_or(1100));
    {
        auto [model, player] = open();
        RecordedMeetingViewModel screen(std::move(model), std::move(player), RecordedMeetingViewModel::Services{},
                                        QStringLiteral("transcript"), sideBySide, playhead);
        DesignPreviews::page({"RecordedMeetingPage", {{"screen", QVariant::fromValue(&screen)}}}, sidebar("notes"),
                             QStringLiteral("meeting-real"), folder, height);
    }
    {
        auto [model, player] = open();
        SpeakerSheetModel::Services services;
        services.post = [](std::function<void()> job) { job(); };
        services.spawn = [](std::function<void()>) {};
        // Works on references to the model and player, which are declared before it in this block
        // and so outlive it.
        SpeakerSheetModel sheet(*model, *player, services, [] {});
        for (bool dark : {false, true})
            DesignPreviews::snapshot({"SpeakerSheet", {{"sheet", QVariant::fromValue(&sheet)}}}, {760, 760}, dark,
                                     folder / (dark ? "lorvan-speakers-dark.png" : "lorvan-speakers.png"));
    }
    out << "Rendered " << meeting.segments.size() << " segments of " << file.filename().string() << ": "
        << folder.string() << std::endl;
}

}  // namespace LorvanApp::PreviewRows
