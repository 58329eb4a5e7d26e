#pragma once
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "LorvanApp/Controllers/Storage/MeetingStorage.h"
#include "LorvanApp/ViewModels/Bridge/DesktopLinks.h"
#include "LorvanApp/ViewModels/Dictation/AppIconLookup.h"
#include "LorvanApp/ViewModels/Dictation/CopyFeedback.h"
#include "LorvanApp/ViewModels/Dictation/DictationHistoryModel.h"
#include "LorvanApp/ViewModels/Library/LibraryViewModel.h"
#include "LorvanApp/ViewModels/Library/WindowRouter.h"
#include "LorvanApp/ViewModels/Main/MainWindowViewModel.h"
#include "LorvanApp/ViewModels/Stats/StatsPaneModel.h"
#include "LorvanCore/Dictation/DictationStats.h"
#include "LorvanCore/Dictation/DictationStore.h"
#include "LorvanCore/Transcript/TranscriptStore.h"
#include "LorvanApp/ViewModels/Settings/SettingsViewModel.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/foundation/SerialQueue.h"

namespace LorvanApp {

// The one place that makes the application's settings, stores, engines, controllers and view models
// and hands each its collaborators. Nothing below reaches for a shared instance of its own.
class CompositionRoot {
public:
    // Over the settings of the standard store.
    CompositionRoot();
    // Over given settings (previews and tests bring a scratch store).
    explicit CompositionRoot(LorvanCore::AppSettings& settings);
    CompositionRoot(const CompositionRoot&) = delete;
    CompositionRoot& operator=(const CompositionRoot&) = delete;
    ~CompositionRoot();

    LorvanCore::AppSettings& settings() { return settings_; }
    MainWindowViewModel& mainWindow() { return *mainWindow_; }
    // The panes read the dictation controller's history and statistics from here on; `retry` transcribes
    // a kept recording of the history again.
    void useDictationStore(LorvanCore::DictationStore& store, std::function<void(const platform::UUID&)> retry = {});
    // The main window's library of stored meetings.
    LorvanCore::TranscriptStore& transcripts() { return *transcripts_; }
    // The meeting backup; the shell starts it at launch.
    MeetingStorage& storage() { return *storage_; }
    // The meetings a sync pass must leave alone (being recorded, notes being written), once the
    // meeting controller exists.
    void useBusyMeetings(std::function<std::set<std::string>()> busy) { busyMeetings_ = std::move(busy); }
    // The live meeting page; the meeting's state and stop are handed in by the meeting's wiring.
    LiveMeetingViewModel& live() { return *live_; }
    // Requests from outside the window's pages, and the Meetings section they reach.
    WindowRouter& router() { return router_; }
    LibraryViewModel& library() { return *library_; }
    // What the main window's links, folders and files go to the desktop through.
    DesktopLinks& links() { return *links_; }
    // The desktop behind a window's links: xdg-open and the file manager, their answer brought back to the
    // main thread, a failure logged.
    static DesktopLinks::Hooks linkHooks();
    // Where the programs that open links put what they print (DesktopServices::Said): the log file.
    static std::function<void(const std::string& program, const std::string& line)> openerLog();

private:
    void liveSettingsChanged();

    LorvanCore::AppSettings& settings_;
    std::unique_ptr<SettingsViewModel> settingsModel_;
    // Where the library's folder is read when the window comes up; ends after the store, which stops it.
    platform::SerialQueue transcriptReads_{"transcripts"};
    std::unique_ptr<LorvanCore::TranscriptStore> transcripts_;
    std::function<std::set<std::string>()> busyMeetings_;
    std::unique_ptr<MeetingStorage> storage_;
    // Until the dictation controller's store is handed in, the panes read no dictations.
    LorvanCore::DictationStats noDictationStats_;
    LorvanCore::DictationStore* dictationStore_ = nullptr;
    std::vector<platform::Signal<>::Connection> dictationStoreChanged_;
    AppIconLookup icons_;
    std::unique_ptr<CopyFeedback> copyFeedback_;
    std::unique_ptr<StatsPaneModel> stats_;
    std::unique_ptr<DictationHistoryModel> history_;
    std::unique_ptr<HomePageModel> home_;
    std::unique_ptr<DictionaryModel> dictionary_;
    std::unique_ptr<LiveMeetingViewModel> live_;
    // The settings the live page reads, as last delivered (a setting delivers before it holds).
    std::string summaryBackend_;
    LorvanCore::Vocabulary vocabulary_;
    LorvanCore::Published<std::string>::Connection liveSummaryBackend_;
    LorvanCore::Published<LorvanCore::Vocabulary>::Connection liveVocabulary_;
    WindowRouter router_;
    std::unique_ptr<DesktopLinks> links_;
    std::unique_ptr<LibraryViewModel> library_;
    platform::Signal<>::Connection transcriptsChanged_;
    platform::Signal<>::Connection storageChanged_;
    std::unique_ptr<MainWindowViewModel> mainWindow_;
};

}  // namespace LorvanApp
