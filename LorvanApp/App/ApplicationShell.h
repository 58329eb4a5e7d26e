#pragma once
#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "LorvanApp/Controllers/Shell/AppDelegate.h"
#include "LorvanApp/Controllers/Shell/DockRule.h"
#include "LorvanApp/Controllers/Shell/MainWindowActivation.h"
#include "LorvanApp/Controllers/Shell/SettingsWindow.h"
#include "LorvanApp/ViewModels/Bridge/PublishedBridge.h"
#include "LorvanApp/ViewModels/Models/ModelsPaneModel.h"
#include "LorvanApp/ViewModels/Shell/AppStatus.h"
#include "LorvanCore/Export/MeetingExport.h"
#include "platform/desktop/SingleInstance.h"

class QAction;
class QQmlApplicationEngine;
class QQuickWindow;
class QSystemTrayIcon;
class QWindow;
class QIcon;

namespace LorvanCore {
class AppSettings;
class UsageReporter;
struct StoredTranscript;
}  // namespace LorvanCore
namespace LorvanApp {
class RecordedMeetingViewModel;
}
namespace LorvanSTT {
class LocalLLMRunner;
class ModelManager;
}
namespace platform {
class UserDefaults;
}

namespace LorvanApp {

class Appearance;
class CompositionRoot;
class DictationController;
class DesktopNotifications;
class DictationPillModel;
class HUDRule;
class HUDWindowController;
class IncubatedWindow;
class MeetingAssistants;
class WeeklyReviewModel;
class MeetingController;
class MeetingDesktop;
class OnboardingFlow;
class OnboardingViewModel;
class DictationSettingsModel;
class HelpPaneModel;
class ProblemReport;
class DesktopLinks;
class MeetingSettingsModel;
class SettingsRootModel;
class StorageSettingsModel;
class PermissionsModel;
class TrayViewModel;

// The running application around its windows: the tray item, the one running copy, the launch and
// termination steps, the main window's activation and the taskbar rule, over the real services.
// Services this platform does without (the updater) are steps that do nothing, so the order stays in
// place for them.
class ApplicationShell final : public QObject, public LaunchServices, public WindowHost, public SettingsWindowHost {
    Q_OBJECT

public:
    struct Options {
        // Links given on the command line ("miravo://main"); handed to the running copy when there is one.
        std::vector<std::string> links;
        // The folder of the single-instance socket.
        std::filesystem::path instanceFolder = platform::SingleInstance::defaultFolder();
    };

    ApplicationShell(CompositionRoot& root, QQmlApplicationEngine& engine, Options options);
    ~ApplicationShell() override;

    // Runs the launch once the event loop turns.
    void start();
    // The termination steps, once; the caller ends the process with status 0.
    void runTerminationSteps();
    // The launch has run and the main window it opened, if any, is whole and shown.
    bool launchFinished() const;
    PermissionsModel& permissions() { return *permissions_; }
    DictationController& dictation() { return *dictation_; }
    MeetingController& meeting() { return *meeting_; }
    TrayViewModel& tray() { return *trayModel_; }
    // Every "Settings…" of the application (tray, gear buttons, Ctrl+,) and the assistant's summaries
    // come here, with the category to show ("general", "help", "models").
    void showSettings(const std::string& category);
    // Settings on its models page with the text models shown: where the notes and the questions get theirs.
    void showTextModelSettings();
    // False on a desktop without a tray: the main window is then shown and kept in the taskbar.
    bool hasTrayItem() const { return tray_ != nullptr; }

    // LaunchServices
    bool deferToRunningCopy() override;
    bool offerMoveToApplications() override { return false; }  // installed by the package manager
    // Asks the event loop to end; the termination steps run on its way out.
    void terminate() override;
    void refreshEndpointModels() override;
    void setActivationPolicy(ActivationPolicy policy) override;
    void installDockRuleObservers() override;
    void startUpdater() override {}  // no updater on this platform: packages update the application
    void startUsageReporter() override;
    void moveOldCredentials() override;
    void setApplicationIcon() override;
    std::optional<std::string> localModelToStart() override;
    void startLocalModel(const std::string& modelID) override;
    void refreshPermissions() override;
    void startWatchingPermissions() override;
    bool microphoneGranted() override;
    bool accessibilityGranted() override;
    std::string permissionFacts() override;
    void requestMicrophone(std::function<void(bool)> done) override;
    void requestAccessibility() override;
    bool setupNotFinished() override;
    bool needsPermissionsAgain() override;
    std::string signingIdentity() override;
    void showSetupAssistant() override;
    void showPermissionsStep() override;
    void warmUp(std::function<void()> done) override;
    void startHotkey() override;
    void startMeetingWatcher() override;
    void scanForInterruptedMeetings() override;
    void startSync() override;
    void showMainWindow() override;
    void announceReady() override;
    void stopHotkey() override;
    void stopLocalModel() override;
    void flushDefaults() override;
    void flushLogs() override;

    // WindowHost
    bool hasMainWindow() override;
    void openMainWindowLink(bool activate) override;
    void hidePanels() override;
    bool otherAppIsFullScreen() override;
    void activateApplication() override;
    bool isApplicationActive() override;
    void bringMainWindowForward() override;

    // SettingsWindowHost
    bool settingsWindowVisible() override;
    void buildSettingsWindow(LorvanCore::SettingsCategory category) override;
    void replaceSettingsRoot(LorvanCore::SettingsCategory category) override;
    void bringSettingsWindowForward() override;

Q_SIGNALS:
    void ready();
    // The main window's file could not be built (its errors are logged): the application cannot go on.
    void mainWindowFailed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handleRequest(const std::string& request);
    void applyPolicy();
    std::vector<AppWindowInfo> windowInfos(const QWindow* except = nullptr) const;
    // Null until the main window is built.
    QQuickWindow* mainWindow() const;
    void makeMainWindowBuild();
    void post(std::function<void()> job);
    // Posts to the main thread from any thread; jobs posted after the shell is gone are dropped.
    std::function<void(std::function<void()>)> mainQueue();
    // The tray window's view model and its commands.
    void makeTray();
    void makeDictation();
    // The meeting controller over the real desktop, followed by the tray and the main window.
    void makeMeeting();
    void meetingChanged(const MeetingSnapshot& meeting);
    std::unique_ptr<RecordedMeetingViewModel> makeMeetingScreen(const LorvanCore::StoredTranscript& stored,
                                                                      const QString& tab, std::function<void()> back);
    static void exportMeeting(const LorvanCore::MeetingTranscript& meeting, LorvanCore::MeetingExport::Format format);
    // The setup assistant over the dictation and meeting controllers and the models folder.
    void makeOnboarding();
    // One of the views' windows over its model; null, with the cause logged, when QML could not make it.
    std::unique_ptr<QObject> createWindow(const char* view, const char* property, QObject* model, const char* what);
    // The window of a problem report no program took as a mail.
    void makeProblemReport();
    void showProblemReport();
    // The Models pane over the speech models folder the setup assistant reads too.
    void makeModelsPane(ModelsPaneModel::Sources sources);
    TextModelsModel::Runner textRunner();
    // Made on first use: by the Models pane or the launch that starts the local model.
    LorvanSTT::LocalLLMRunner& localRunner();
    // Whether the speaker model or the package's diarizer is on disk, for the card's speaker row.
    void refreshSpeakerModel();
    bool confirmDownload(const std::string& message, const std::string& informative);
    // The pill follows every published change; the panel shows for every state but idle.
    void dictationChanged();
    void followDesktopAppearance();
    void makeTrayItem();
    void toggleTrayWindow();
    // Opens the other copy's folder; what could not be opened is said before this copy quits.
    static void showOtherCopy(const std::filesystem::path& folder);
    // A Help command from the main window's menu or the tray's; what cannot be opened is said in the main
    // window, which a command from the tray brings up to say it.
    void runHelp(int command, bool fromTray);
    // redraw: the same state in the other appearance.
    void updateTrayIcon(bool redraw = false);
    void feedTrayPermissions();
    // The tray and the main window follow every published change of dictation.
    void feedDictationStatus();

    CompositionRoot& root_;
    QQmlApplicationEngine& engine_;
    Options options_;
    platform::UserDefaults& defaults_;
    std::unique_ptr<platform::SingleInstance> instance_;
    std::unique_ptr<PermissionsModel> permissions_;
    std::unique_ptr<MainWindowActivation> activation_;
    std::unique_ptr<IncubatedWindow> mainWindowBuild_;
    // A request to open the main window with focus came while it was being built.
    bool activateWhenBuilt_ = false;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<LorvanSTT::LocalLLMRunner> localRunner_;
    std::unique_ptr<DictationController> dictation_;
    std::unique_ptr<MeetingDesktop> meetingDesktop_;
    // Made from the desktop's services and gone before it.
    std::unique_ptr<MeetingController> meeting_;
    std::unique_ptr<MeetingAssistants> assistants_;
    std::unique_ptr<WeeklyReviewModel> review_;
    PublishedBridge meetingBridge_{this};
    std::unique_ptr<LorvanSTT::ModelManager> speechModels_;
    std::unique_ptr<OnboardingFlow> onboarding_;
    std::unique_ptr<OnboardingViewModel> onboardingSheet_;
    std::vector<std::shared_ptr<void>> onboardingWatches_;
    std::unique_ptr<DictationSettingsModel> dictationSettings_;
    std::unique_ptr<ProblemReport> problemReport_;
    std::unique_ptr<QObject> reportWindow_;
    std::unique_ptr<HelpPaneModel> helpPane_;
    // The settings window's and the setup sheet's links to the desktop (the main window's are the root's).
    std::unique_ptr<DesktopLinks> settingsLinks_;
    std::unique_ptr<DesktopLinks> setupLinks_;
    std::unique_ptr<MeetingSettingsModel> meetingSettings_;
    std::unique_ptr<StorageSettingsModel> storageSettings_;
    // Before the pane, which points at it.
    std::unique_ptr<TextModelsModel> textModels_;
    std::unique_ptr<ModelsPaneModel> modelsPane_;
    std::unique_ptr<SettingsRootModel> settingsRoot_;
    std::unique_ptr<QObject> settingsWindow_;
    bool diarizerDownloaded_ = false;  // read when the tray opens, not at every downloaded piece
    QAction* meetingAction_ = nullptr;
    // What the main window was last told of the meeting: the phase, the last transcript and the notes being written.
    std::optional<std::tuple<MeetingPhase, std::optional<std::string>, std::optional<std::string>>> mainWindowMeeting_;
    std::unique_ptr<DictationPillModel> pill_;
    std::unique_ptr<HUDWindowController> hud_;
    std::unique_ptr<HUDRule> hudRule_;
    // The desktop's notices of a dictation that failed while another program's window was in front.
    std::unique_ptr<DesktopNotifications> failureNotices_;
    std::shared_ptr<void> downloadWatch_;
    std::optional<std::pair<int, std::string>> shownState_;
    std::unique_ptr<LorvanCore::UsageReporter> usageReporter_;
    QSystemTrayIcon* tray_ = nullptr;
    // Whether the launch found a tray for the item; asked of the desktop until it has looked.
    std::optional<bool> trayHost_;
    bool trayPresent() const;
    std::unique_ptr<TrayViewModel> trayModel_;
    std::unique_ptr<QObject> trayWindow_;
    QString traySymbol_;
    QPointer<Appearance> appearance_;
    ActivationPolicy policy_ = ActivationPolicy::accessory;
    std::vector<std::shared_ptr<void>> dockObservers_;
    bool terminated_ = false;
};

}  // namespace LorvanApp
