#pragma once
#include <QSize>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanApp/Previews/DesignPreviews.h"
#include "LorvanApp/ViewModels/Shell/PermissionsModel.h"
#include "LorvanCore/Dictation/DictationStore.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Transcript/TranscriptStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/VirtualClock.h"

namespace LorvanApp {

class SettingsViewModel;
struct LiveMeetingSnapshot;

// One design-preview run: its work folder, its two settings suites and the sample stores over them
// (a German design review of Torvik and Wenna, a dictation history, a meeting library). Made anew
// for each run; every way out removes the suites' documents, then the work folder.
struct PreviewRun {
    std::filesystem::path folder;  // where the images go
    std::filesystem::path work;    // the temporary folder plus a new UUID
    // At the previews' sample moment: every sample time counts back from it, and no timer of a view runs.
    platform::VirtualClock clock;
    platform::Calendar calendar{"UTC"};

    std::unique_ptr<LorvanCore::DictationStore> history;
    std::unique_ptr<LorvanCore::DictationStore> emptyHistory;
    std::unique_ptr<platform::UserDefaults> previewDefaults;
    std::unique_ptr<LorvanCore::AppSettings> previewSettings;
    std::unique_ptr<SettingsViewModel> previewSettingsModel;
    std::unique_ptr<LorvanCore::TranscriptStore> meetings;
    std::unique_ptr<LorvanCore::TranscriptStore> emptyMeetings;
    std::unique_ptr<LorvanCore::TranscriptStore> noMeetings;
    std::unique_ptr<platform::UserDefaults> libraryDefaults;
    std::unique_ptr<LorvanCore::AppSettings> librarySettings;

    PreviewRun(std::filesystem::path folder, std::filesystem::path work);
    ~PreviewRun();
    PreviewRun(const PreviewRun&) = delete;
    PreviewRun& operator=(const PreviewRun&) = delete;

    // Opens a suite named `prefix` plus a new UUID in the work folder, with every settings key
    // written as an empty text first.
    std::unique_ptr<platform::UserDefaults> openSuite(const std::string& prefix);

    // The whole catalogue into `folder`, in its order; throws the first error after the clean-up.
    static void drawCatalogue(const std::filesystem::path& folder);

    std::filesystem::path image(const std::string& name) const { return folder / ("lorvan-" + name + ".png"); }
};

// The catalogue's rows over stored meetings (the library, a recorded meeting, the exports and their boards).
namespace PreviewRows {
using Row = DesignPreviews::Row;
// A date a board shows for one of the run's sample meetings, where it shows it.
struct SampleDate {
    std::string board;
    std::string meetingID;
    std::string shown;
};
// Every such date: the library's answer, the summary states and the note cards show what these say.
std::vector<SampleDate> sampleDates(PreviewRun& run);
// A text of the application as this desktop words it ("Right Option (⌥)" is "Right Alt" here).
QString worded(std::string_view text);
// The sidebar of an ordinary page: not ready, the preview's status line, the key as labelled here.
PageSidebar sidebar(const char* section);
// The live meetings of the live pages and their height checks.
LiveMeetingSnapshot meetingInProgress();
LiveMeetingSnapshot longMeeting();
// "[title](note link)" of the stored meeting at `index`, the last one past the end.
std::string meetingLink(PreviewRun& run, std::size_t index);
void drawMeetings(PreviewRun& run, const Row& row);
void drawMeetingSummary(PreviewRun& run, const Row& row);
void drawMeetingObsidianAsk(PreviewRun& run, const Row& row);
void drawMeetingObsidianFiled(PreviewRun& run, const Row& row);
void drawObsidianPanel(PreviewRun& run, const Row& row);
void drawSummaryStates(PreviewRun& run, const Row& row);
void drawMeetingTranscript(PreviewRun& run, const Row& row);
void drawMeetingSideBySide(PreviewRun& run, const Row& row);
void drawMeetingAsk(PreviewRun& run, const Row& row);
// The heights the two checks measure, each with the subject its message names, in the checks' order.
using HeightMeasured = std::function<void(const std::string& subject, double height)>;
void measureMeetingHeights(PreviewRun& run, const HeightMeasured& measured);
void measureLiveHeights(PreviewRun& run, const HeightMeasured& measured);
void checkMeetingHeight(PreviewRun& run, const Row& row);
void drawMeetingsAsk(PreviewRun& run, const Row& row);
void drawWeeklyReviewOffer(PreviewRun& run, const Row& row);
void drawWeeklyReview(PreviewRun& run, const Row& row);
void writeExportSamples(PreviewRun& run, const Row& row);
void drawNoteCards(PreviewRun& run, const Row& row);
void drawObsidianFiling(PreviewRun& run, const Row& row);
// With LORVAN_PREVIEW_TRANSCRIPT: that stored meeting's page and speaker sheet instead of the catalogue.
void renderTranscript(const std::filesystem::path& file, const std::filesystem::path& folder, std::ostream& out);
// A number of the preview's variables: the whole text in C notation, else none.
std::optional<double> previewNumber(const char* text);
// Over the preview settings and the run's models folder.
void drawSetup(PreviewRun& run, const Row& row);
// One step of the setup assistant (0 to 3) with the two permissions as given, into `file`; a step past
// the permissions is reached only with both.
void drawSetupStep(PreviewRun& run, int step, PermissionsModel::MicrophoneState microphone, bool accessibility,
                   QSize size, const std::filesystem::path& file);
void drawSettingsModels(PreviewRun& run, const Row& row);
void drawMenubarMeeting(PreviewRun& run, const Row& row);
void drawModelsPages(PreviewRun& run, const Row& row);
void drawModelDetails(PreviewRun& run, const Row& row);
void drawSettingsCategories(PreviewRun& run, const Row& row);
void drawSettingsParakeet(PreviewRun& run, const Row& row);
void drawSettingsStorageBucket(PreviewRun& run, const Row& row);
}  // namespace PreviewRows

}  // namespace LorvanApp
