/*
 * Ties the application's models and controllers to the Qt desktop: launch and termination steps,
 * windows, permissions and requests from a second copy. The constructor builds the collaborators
 * and hands itself to the launch delegate and the window activation, which then work through the
 * methods below; start() lets the delegate begin on the first turn of the event loop. Callbacks
 * that may arrive at other times or on other threads go through post(), so that they touch the
 * shell's state from its own thread. The main window is built asynchronously, and
 * activateWhenBuilt_ carries a wish to activate it across that gap. Whether there is a tray item
 * decides both if windows may leave the taskbar and if closing the main window quits.
 */
#include "LorvanApp/App/ApplicationShell.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QDebug>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <unistd.h>

#include <future>

#include "LorvanApp/App/CompositionRoot.h"
#include "LorvanApp/ViewModels/Meetings/MeetingAssistant.h"
#include "LorvanApp/App/QuickPromptPanel.h"
#include "LorvanApp/Controllers/Dictation/DictationController.h"
#include "LorvanApp/App/Desktop/DictationDesktop.h"
#include "LorvanApp/Controllers/Dictation/DictationPillFeed.h"
#include "LorvanApp/Controllers/HUDWindowController.h"
#include "LorvanApp/Controllers/IncubatedWindow.h"
#include "LorvanApp/Controllers/Meetings/Recording/MeetingController.h"
#include "LorvanApp/App/Desktop/MeetingDesktop.h"
#include "LorvanApp/Controllers/Meetings/Recording/MeetingStatusFeed.h"
#include "LorvanApp/Design/Appearance.h"
#include "LorvanApp/App/Desktop/DesktopNotifications.h"
#include "LorvanApp/Design/ScreenReaderWatch.h"
#include "LorvanApp/Design/ShownToReaders.h"
#include "LorvanApp/ViewModels/Dictation/DictationPillModel.h"
#include "LorvanApp/ViewModels/Dictation/HUDRule.h"
#include "LorvanApp/Controllers/Shell/AppLinkRoute.h"
#include "LorvanApp/Controllers/Shell/FullScreenTest.h"
#include "LorvanApp/ViewModels/Settings/OnboardingFlow.h"
#include "LorvanApp/ViewModels/Settings/OnboardingViewModel.h"
#include "LorvanApp/ViewModels/Settings/DictationSettingsModel.h"
#include "LorvanApp/ViewModels/Settings/MeetingSettingsModel.h"
#include "LorvanApp/ViewModels/Models/ModelsPaneModel.h"
#include "LorvanApp/ViewModels/Settings/SettingsRootModel.h"
#include "LorvanApp/ViewModels/Settings/StorageSettingsModel.h"
#include "LorvanApp/ViewModels/Shell/DesktopPermissions.h"
#include "LorvanApp/ViewModels/Shell/HelpMenu.h"
#include "LorvanApp/ViewModels/Shell/PermissionsModel.h"
#include "LorvanApp/ViewModels/Shell/ProblemReport.h"
#include "LorvanApp/ViewModels/Shell/TrayPlacement.h"
#include "LorvanApp/ViewModels/Shell/TrayViewModel.h"
#include "LorvanApp/ViewModels/Shell/ShellKeys.h"
#include "LorvanCore/Services/AppIdentity.h"
#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Services/UsageCount.h"
#include "LorvanCore/Services/UsageReporter.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Settings/CredentialStore.h"
#include "LorvanCore/Transcript/TranscriptStore.h"
#include "LorvanVirel/CommunityDiarizer.h"
#include "LorvanVirel/ParakeetDownload.h"
#include "audio/Speakers/NeuralSpeakerEmbedder.h"
#include "audio/Speakers/SpeakerModelDownload.h"
#include "inject/HotkeyTrigger.h"
#include "platform/audio/AudioBackend.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/DesktopServices.h"
#include "platform/desktop/DesktopWindows.h"
#include "platform/foundation/ThreadPool.h"
#include "platform/http/HttpClient.h"
#include "polish/Client/EndpointModels.h"
#include "stt/LocalLLMRunner.h"
#include "stt/ModelManager.h"

namespace LorvanApp {

namespace {

namespace fs = std::filesystem;

// Linux's own link to the running binary, which depends neither on how the program was called nor
// on the working directory. An empty string means the link could not be read.
std::string ownExecutable() {
    std::error_code error;
    const auto path = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

// Follows symbolic links and removes dot segments, so two routes to one binary compare equal. A
// path that cannot be resolved comes back unchanged, and the comparison is then one of plain text.
std::string resolved(const std::string& path) {
    std::error_code error;
    const auto canonical = fs::canonical(path, error);
    return error ? path : canonical.string();
}

// xcb is Qt's platform plugin for X11. The DesktopWindows calls below that take a winId() need an
// X11 window, so they are made only when this is true.
bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool isPanel(const QWindow* window) {
    // Qt's window types share bits: Qt::Tool contains those of Qt::Popup and Qt::Dialog, for
    // example. The masked value therefore has to be compared whole; testing single flags would
    // take a dialog for part of a tool window.
    const auto type = window->flags() & Qt::WindowType_Mask;
    return type == Qt::Tool || type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen;
}

}  // namespace

// The order matters because the callbacks capture this and use members that are filled in further
// down. The startHotkey() hook, for one, goes through dictation_ without a check, so it must not
// run before dictation_ is set.
ApplicationShell::ApplicationShell(CompositionRoot& root, QQmlApplicationEngine& engine, Options options)
    : root_(root), engine_(engine), options_(std::move(options)), defaults_(platform::UserDefaults::standard()) {
    PermissionsModel::Probes probes{[] {
                                        // Microphone access here: PipeWire shows us a source to record.
                                        using State = PermissionsModel::MicrophoneState;
                                        // A refusal leaves the switch and shares the last return
                                        // with any value the cases do not name, so an unexpected
                                        // answer counts as refused and never as granted.
                                        switch (platform::microphoneAccess(platform::AudioBackend::system())) {
                                            case platform::MicrophoneAccess::available:
                                                return State::granted;
                                            case platform::MicrophoneAccess::noDevice:
                                                return State::noDevice;
                                            case platform::MicrophoneAccess::noServer:
                                                return State::noServer;
                                            case platform::MicrophoneAccess::refused:
                                                break;
                                        }
                                        return State::refused;
                                    },
                                    [] { return LorvanInject::HotkeyMonitor::hasAccessibilityPermission(); },
                                    [] { LorvanInject::HotkeyMonitor::requestAccessibilityPermission(); },
                                    [] { return KeyboardFacts::current().problem; }};
    PermissionsModel::Hooks hooks{[this] { startHotkey(); }, [this] { return signingIdentity(); },
                                  [](std::string_view line) { LorvanCore::Log::file(line); },
                                  [this](std::function<void()> job) { post(std::move(job)); },
                                  [](std::function<void()> job) { platform::detachedTask(std::move(job)); }};
    permissions_ = std::make_unique<PermissionsModel>(probes, hooks, defaults_, platform::MonotonicClock::system(),
                                                      platform::TimerService::system());
    activation_ = std::make_unique<MainWindowActivation>(
        *this,
        [this](LorvanCore::AppSection section) {
            LorvanCore::Log::app().info("main window asked for section " + LorvanCore::AppSections::rawValue(section));
            root_.router().request(section);
        },
        platform::TimerService::system(), [this](std::function<void()> job) { post(std::move(job)); },
        [](std::string_view line) { LorvanCore::Log::file(line); });
    makeMainWindowBuild();
    // A version of "?" stands for an unknown one and is passed to the delegate as no value at all.
    const std::string version = LorvanCore::UsageReporter::currentVersion();
    delegate_ = std::make_unique<AppDelegate>(
        *this, defaults_,
        AppDelegate::Configuration{version == "?" ? std::nullopt : std::optional<std::string>(version), ownExecutable(),
                                   [](std::string_view line) { LorvanCore::Log::file(line); }});

    makeProblemReport();
    makeTray();

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Inactive, hidden and suspended all count as having lost the foreground.
        if (state != Qt::ApplicationActive) activation_->applicationDidResignActive();
    });
    makeDictation();
    makeMeeting();
    makeOnboarding();
}

void ApplicationShell::bringSettingsWindowForward() {
    // The cast gives null both when no settings window exists and when the object is not a window;
    // either way there is nothing to bring forward.
    auto* window = qobject_cast<QQuickWindow*>(settingsWindow_.get());
    if (!window) return;
    if (window->windowStates().testFlag(Qt::WindowMinimized)) window->showNormal();
    window->show();
    // Must follow show(): applyPolicy() passes over windows without a platform handle, and a
    // window shown for the first time gets its handle there.
    applyPolicy();
    window->raise();
    window->requestActivate();
    if (onX11()) platform::DesktopWindows::requestActivation(window->winId());
}

// Unlike post(), which needs a living shell to be called on, this gives out a callable that others
// may keep. It holds a QPointer instead of this, so a call made after the shell is destroyed does
// nothing.
std::function<void(std::function<void()>)> ApplicationShell::mainQueue() {
    return [guard = QPointer<ApplicationShell>(this)](std::function<void()> job) {
        // From any thread; dropped once the shell is gone.
        if (guard) QMetaObject::invokeMethod(guard.data(), std::move(job), Qt::QueuedConnection);
    };
}

void ApplicationShell::followDesktopAppearance() {
    auto* appearance = Appearance::of(engine_);
    if (!appearance) return;
    appearance->followDesktop();
    appearance_ = appearance;
    // Connected after followDesktop(), so a change signalled during that call does not come
    // through here; only later switches between light and dark redraw the tray icon.
    connect(appearance, &Appearance::darkChanged, this, [this] { updateTrayIcon(true); });
}

ApplicationShell::~ApplicationShell() {
    // The backup outlives the shell; it must not ask a meeting controller that is gone.
    root_.useBusyMeetings({});
}

// Builds a window from a one-line QML source, so view must name a type in Miravo.Views and
// property one of its properties. The model is given as an initial property and is in place before
// the bindings are first evaluated. The caller owns the result; on a QML error it is null and the
// reason is in the log.
std::unique_ptr<QObject> ApplicationShell::createWindow(const char* view, const char* property, QObject* model,
                                                        const char* what) {
    QQmlComponent component(&engine_);
    component.setData(QByteArray("import Miravo.Views\n") + view + " {}\n", QUrl());
    std::unique_ptr<QObject> made(component.createWithInitialProperties({{property, QVariant::fromValue(model)}}));
    if (!made) LorvanCore::Log::app().error(std::string(what) + " window: " + component.errorString().toStdString());
    return made;
}

// Queued even when called on the shell's own thread, so the job never runs inside the caller but
// on a later turn of the event loop. Callers can rely on their own work being finished first.
void ApplicationShell::post(std::function<void()> job) {
    // Dropped by Qt when the shell is gone before the job runs.
    QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
}

void ApplicationShell::start() {
    followDesktopAppearance();
    ScreenReaderWatch::install();
    ShownToReaders::install();
    // A zero timer fires only once the event loop runs, so the launch steps come after start() has
    // returned and with the appearance and screen reader hooks already in place.
    QTimer::singleShot(0, this, [this] { delegate_->applicationDidFinishLaunching(); });
}

// The delegate's steps can be over while the main window is still being built between events, so
// both have to be asked.
bool ApplicationShell::launchFinished() const {
    return delegate_->launchTaskFinished() && !mainWindowBuild_->building();
}

// Qt ignores quit() while no event loop is running. A queued call waits for the loop, and it also
// lets the event being handled finish first.
void ApplicationShell::terminate() {
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void ApplicationShell::runTerminationSteps() {
    // The steps run once, however many routes lead here. The flag is set before the delegate is
    // called, so a call made from within those steps returns at once too.
    if (terminated_) return;
    terminated_ = true;
    delegate_->applicationWillTerminate();
    // The process ends without destructors: give the socket up now, so nothing stale is left.
    instance_.reset();
}

// --- the one running copy

bool ApplicationShell::deferToRunningCopy() {
    try {
        // The request is copied into the posted job, because the reference ends with the callback
        // while the job runs later.
        instance_ = platform::SingleInstance::claim(
            options_.instanceFolder, ownExecutable(),
            [this](const std::string& request) { post([this, request] { handleRequest(request); }); });
    } catch (const std::exception& error) {
        // Without the socket folder the application still runs; a second copy then runs too.
        LorvanCore::Log::app().error(std::string("single-instance check unavailable: ") + error.what());
        return false;
    }
    // Holding the claim makes this the one running copy. From here on the answer is true, and the
    // only questions left are what to tell the other copy and whether to tell the user.
    if (instance_) return false;

    std::vector<std::string> requests;
    // These strings are what handleRequest() reads in the other copy. Two links give two "open "
    // requests; with no links a single "show" brings the other copy's window up.
    for (const auto& link : options_.links) requests.push_back("open " + link);
    if (requests.empty()) requests.emplace_back("show");
    const auto other = platform::SingleInstance::sendToRunningCopy(options_.instanceFolder, requests);
    LorvanCore::Log::app().info("Another copy of Miravo is already running; this one is quitting");
    // Quits without a dialog when the other copy gave no usable answer or runs from the same file,
    // as when the application is simply started twice. Only a different executable is worth
    // explaining, since the user may have expected this build to open.
    if (!other || other->executable.empty() || resolved(other->executable) == resolved(ownExecutable())) return true;

    LorvanCore::Log::file("a different build is holding this app's identity: " + other->executable);
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Another copy of Miravo is already running"),
                      QStringLiteral("Another copy of Miravo is already running"));
    alert.setInformativeText(QStringLiteral("It is running from:\n\n") + QString::fromStdString(other->executable) +
                             QStringLiteral("\n\nTwo copies share one push-to-talk key and one recordings folder, so "
                                            "this one will quit. Quit or delete the other copy to use this build."));
    auto* quit = alert.addButton(QStringLiteral("Quit"), QMessageBox::AcceptRole);
    auto* show = alert.addButton(QStringLiteral("Show the Other Copy"), QMessageBox::ActionRole);
    alert.setDefaultButton(quit);
    alert.exec();
    // Only this button shows the folder; closing the dialog any other way just quits.
    if (alert.clickedButton() == show) showOtherCopy(fs::path(other->executable).parent_path());
    return true;
}

void ApplicationShell::showOtherCopy(const std::filesystem::path& folder) {
    // This copy quits next: the opener's answer is waited for here, a few seconds at most, so that a folder
    // nothing could show is said before the window goes.
    auto answer = std::make_shared<std::promise<bool>>();
    // The callback shares ownership of the promise because it may come after the wait below has
    // run out and this method has returned; a promise on the stack would be gone by then.
    platform::DesktopServices::openFolder(folder, [answer](bool opened) { answer->set_value(opened); },
                                          CompositionRoot::openerLog());
    auto opened = answer->get_future();
    // The wait blocks this thread without handling events, so an answer that needs this thread's
    // event loop counts as a timeout. get() is reached only when the result is ready and cannot
    // block; a timeout and a plain "no" both lead to the warning.
    if (opened.wait_for(std::chrono::seconds(5)) == std::future_status::ready && opened.get()) return;
    const QString failure = DesktopLinks::failureText(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    CompositionRoot::linkHooks().log(failure.toStdString());
    QMessageBox::warning(nullptr, QStringLiteral("Another copy of Miravo is already running"), failure);
}

// Runs on the shell's thread, since deferToRunningCopy() posts it. It understands "show" and "open
// " followed by a link; anything else is dropped without a message.
void ApplicationShell::handleRequest(const std::string& request) {
    if (request == "show") {
        delegate_->applicationShouldHandleReopen();
        return;
    }
    if (!request.starts_with("open ")) return;
    // A note link opens only a meeting the store holds; one filed since the last reload is found too.
    auto& store = root_.transcripts();
    // Looks in the loaded transcripts first and reloads the store once only if the id is missing,
    // so a link to a known meeting costs no reload and an unknown id is refused after one.
    const auto known = [&store](const std::string& id) {
        const auto held = [&] {
            return std::ranges::any_of(store.transcripts(), [&](const auto& stored) { return stored.id == id; });
        };
        if (held()) return true;
        store.reload();
        return held();
    };
    // The 5 is the length of "open " with its space, so "open abc" is routed as "abc".
    const auto target = AppLinkRoute::route(request.substr(5), known);
    if (std::holds_alternative<AppLinkRoute::ShowMainWindow>(target)) {
        LorvanCore::Log::file("a link from another copy shows the main window");
        activation_->show();
    } else if (const auto* meeting = std::get_if<AppLinkRoute::OpenMeeting>(&target)) {
        LorvanCore::Log::file("a link from another copy opens a meeting");
        activation_->show(LorvanCore::AppSection::notes);
        root_.mainWindow().openMeeting(QString::fromStdString(meeting->meetingID));
    } else {
        // Neither log line repeats the refused link.
        LorvanCore::Log::app().notice("ignored a link the application does not handle");
        LorvanCore::Log::file("a link from another copy was refused");
    }
}

// --- launch steps

void ApplicationShell::refreshEndpointModels() {
    LorvanPolish::EndpointModels::Services services;
    // Only post is filled in, so that results come back on the shell's thread; the other services
    // keep their defaults.
    services.post = [this](std::function<void()> job) { post(std::move(job)); };
    LorvanPolish::EndpointModels::refreshAtLaunch(root_.settings(), std::move(services));
}

void ApplicationShell::setActivationPolicy(ActivationPolicy policy) {
    policy_ = policy;
    applyPolicy();
}

// Windows leave the taskbar only under the accessory policy and only with a tray item, because
// without one a hidden entry would leave no way back to them. It writes the flag in both
// directions, so returning to the other policy restores the entries. Other platforms than X11 are
// left alone.
void ApplicationShell::applyPolicy() {
    if (!onX11()) return;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // Asking a window for winId() creates its native window if there is none yet, so unshown
        // ones are skipped. They are caught up with by calling this again once they exist.
        if (window->handle())
            platform::DesktopWindows::setSkipTaskbar(window->winId(),
                                                     policy_ == ActivationPolicy::accessory && tray_ != nullptr);
    }
}

// Describes the top-level windows for the dock rule. A window that is just being hidden can be
// passed as except, so that the rule decides from the remaining ones.
std::vector<AppWindowInfo> ApplicationShell::windowInfos(const QWindow* except) const {
    std::vector<AppWindowInfo> infos;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window == except) continue;
        infos.push_back({window->title().toStdString(), isPanel(window), window->metaObject()->className(),
                         window->isVisible(), window->windowStates().testFlag(Qt::WindowMinimized)});
    }
    return infos;
}

void ApplicationShell::installDockRuleObservers() {
    auto& settings = root_.settings();
    // The two values are shared pointers because the subscriber takes them by copy and still has
    // to change them from one call to the next. The first call is only recorded, and repeats are
    // ignored: with false at the start, the calls false, false, true set the policy once, on true.
    auto first = std::make_shared<bool>(true);
    auto last = std::make_shared<bool>(settings.hideDockIcon());
    auto subscription = settings.hideDockIconPublisher().subscribe([this, first, last](const bool& value) {
        if (*first || value == *last) {
            *first = false;
            *last = value;
            return;
        }
        *last = value;
        // The job reads the setting and the windows again instead of using value, so after two
        // quick changes it follows the state at the time it runs.
        post([this] { setActivationPolicy(DockRule::evaluate(root_.settings().hideDockIcon(), windowInfos())); });
    });
    // Kept with the shell, because the subscription would otherwise end with this method.
    dockObservers_.push_back(std::make_shared<decltype(subscription)>(std::move(subscription)));
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        // Qt reports a null window when the focus leaves the application, which is no reason to
        // change the policy.
        if (!window) return;
        const AppWindowInfo info{window->title().toStdString(), isPanel(window), window->metaObject()->className(),
                                 true, false};
        // An empty answer means this window has no say, and the current policy stays.
        if (auto policy = DockRule::onWindowDidBecomeKey(info, otherAppIsFullScreen())) setActivationPolicy(*policy);
    });
}

void ApplicationShell::startUsageReporter() {
    auto& settings = root_.settings();
    // The setting is read through a function each time the reporter asks, so a change made while
    // the application runs is seen. The function refers to the settings owned by root_, which must
    // outlive the reporter.
    usageReporter_ = std::make_unique<LorvanCore::UsageReporter>(
        defaults_, [&settings] { return settings.countsAsActiveUser(); },
        LorvanCore::UsageReporter::Configuration{LorvanCore::UsageCount::endpoint(),
                                                 LorvanCore::UsageReporter::currentVersion(), false},
        [this](std::function<void()> job) { post(std::move(job)); });
    usageReporter_->start();
}

void ApplicationShell::moveOldCredentials() {
    LorvanCore::CredentialStore::moveOldFile();
}

std::optional<std::string> ApplicationShell::localModelToStart() {
    auto& settings = root_.settings();
    if (!settings.localModelEnabled()) return std::nullopt;
    if (auto model = settings.localModel()) return model->id;
    return std::nullopt;
}

// The id came from an earlier look at the settings. If the user has since chosen another model or
// none, the request is out of date and is dropped rather than starting the wrong one.
void ApplicationShell::startLocalModel(const std::string& modelID) {
    auto model = root_.settings().localModel();
    if (!model || model->id != modelID) return;
    localRunner().start(*model);
}

LorvanSTT::LocalLLMRunner& ApplicationShell::localRunner() {
    if (!localRunner_) {
        // The runner is made on first use. It wants a shared pointer to an HTTP client, but the
        // shared client belongs to the process, so the pointer gets a deleter that does nothing;
        // an ordinary one would destroy a client that others still use.
        localRunner_ = std::make_unique<LorvanSTT::LocalLLMRunner>(
            LorvanCore::AppSettings::modelsDirectory(),
            LorvanSTT::LocalLLMRunner::Options{.client = std::shared_ptr<platform::HttpClient>(
                                                   &platform::HttpClient::shared(), [](platform::HttpClient*) {})});
        localRunner_->setOnChange([this](const LorvanSTT::LocalLLMRunner::State&) {
            // The state change is handed to the shell's thread before the model list is touched,
            // and textModels_ is tested when the job runs, since the list may not exist.
            post([this] {
                if (textModels_) textModels_->refresh();
            });
        });
    }
    return *localRunner_;
}

void ApplicationShell::refreshPermissions() {
    permissions_->refresh();
}
void ApplicationShell::startWatchingPermissions() {
    permissions_->startWatching();
}
bool ApplicationShell::microphoneGranted() {
    return permissions_->microphone();
}
bool ApplicationShell::accessibilityGranted() {
    return permissions_->accessibility();
}

std::string ApplicationShell::permissionFacts() {
    // The keyboard is examined only when access is granted. Otherwise the facts are left empty and
    // the permission's status text takes the place of the problem.
    const KeyboardFacts keyboard = permissions_->accessibility()
                                       ? KeyboardFacts::current()
                                       : KeyboardFacts{{}, permissions_->accessibilityStatus().toStdString()};
    // The namespace has to be written out: inside this method the plain name means the member
    // itself.
    return LorvanApp::permissionFacts(keyboard, permissions_->microphoneAccess());
}

void ApplicationShell::requestMicrophone(std::function<void(bool)> done) {
    // No dialog here: PipeWire either lets us record or it does not.
    permissions_->refresh();
    // The callback is never called from within this method, so a caller may finish its own work
    // first. It gets the answer as it stood after the refresh above.
    post([done = std::move(done), granted = permissions_->microphone()] { done(granted); });
}

void ApplicationShell::requestAccessibility() {
    permissions_->requestAccessibility();
}

bool ApplicationShell::setupNotFinished() {
    return OnboardingFlow::shouldPresent(defaults_);
}

bool ApplicationShell::needsPermissionsAgain() {
    // A microphone not plugged in yet is no permission lost.
    const bool microphone = permissions_->microphone() || permissions_->noMicrophoneYet();
    // With accessibility granted and no microphone plugged in, the first argument is still true;
    // with accessibility gone it is false whatever the microphone says.
    return OnboardingFlow::needsPermissionsAgain(microphone && permissions_->accessibility(), defaults_,
                                                 signingIdentity());
}

// Builds are not signed here; the identity the permissions belong to is the application's own.
std::string ApplicationShell::signingIdentity() {
    return LorvanCore::AppIdentity::bundleIdentifier;
}

void ApplicationShell::showSetupAssistant() {
    onboarding_->show();
}

void ApplicationShell::showPermissionsStep() {
    onboarding_->showPermissions();
}

void ApplicationShell::warmUp(std::function<void()> done) {
    dictation_->warmUp(std::move(done));
}

void ApplicationShell::startHotkey() {
    dictation_->startHotkey();
}

void ApplicationShell::startMeetingWatcher() {
    meeting_->startWatching();
}
void ApplicationShell::scanForInterruptedMeetings() {
    meeting_->scanForInterruptedMeetings();
    // Reads the list straight after the scan, so it logs what the scan has published by the time
    // it returns.
    for (const auto& meeting : meeting_->published().interrupted)
        LorvanCore::Log::file("meeting: offered " + meeting.id() + ", interrupted with " +
                              std::to_string(meeting.availableMs) + " ms of audio");
}
void ApplicationShell::startSync() {
    root_.storage().start();
}

void ApplicationShell::showMainWindow() {
    activation_->show();
}

void ApplicationShell::announceReady() {
    LorvanCore::Log::app().info("Miravo ready");
    LorvanCore::Log::file("Miravo ready");
    Q_EMIT ready();
}

// --- termination

void ApplicationShell::stopHotkey() {
    dictation_->stopHotkey();
}

void ApplicationShell::stopLocalModel() {
    // Tests the member instead of calling localRunner(), which would create a runner merely to
    // shut it down.
    if (localRunner_) localRunner_->shutdown();
}

void ApplicationShell::flushDefaults() {
    defaults_.synchronize();
}

void ApplicationShell::flushLogs() {
    // The log file is written line by line as it goes; only the standard streams hold anything back.
    std::fflush(stdout);
    std::fflush(stderr);
}

// --- windows

QQuickWindow* ApplicationShell::mainWindow() const {
    // Null until the build has finished, so callers have to check it.
    return mainWindowBuild_->window();
}

bool ApplicationShell::hasMainWindow() {
    return mainWindow() != nullptr;
}

// Returns before the window exists when it has to be built. The wish to activate adds up over
// requests: false followed by true leaves activateWhenBuilt_ true, and the built handler uses it
// once.
void ApplicationShell::openMainWindowLink(bool activate) {
    if (mainWindow()) {
        if (activate) activateApplication();
        return;
    }
    // Built between events, so dictation keeps its keys and timers meanwhile; asked again while it
    // builds, the one window being made serves both requests.
    activateWhenBuilt_ = activateWhenBuilt_ || activate;
    mainWindowBuild_->build({{"viewModel", QVariant::fromValue(&root_.mainWindow())}});
}

void ApplicationShell::makeMainWindowBuild() {
    mainWindowBuild_ =
        std::make_unique<IncubatedWindow>(engine_, QUrl(QStringLiteral("qrc:/qt/qml/Miravo/Views/Main.qml")));
    connect(mainWindowBuild_.get(), &IncubatedWindow::built, this, [this](QQuickWindow* window) {
        // This is what brings the window's close events to eventFilter(); without it, closing the
        // window with no tray item would leave the application running unseen.
        window->installEventFilter(this);
        connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
            // A hidden main window is a closed one: the rule looks at the others.
            if (visible) return;
            // The window that was just hidden is left out, so that it cannot count as a reason to
            // keep the taskbar entry.
            setActivationPolicy(DockRule::evaluate(root_.settings().hideDockIcon(), windowInfos(window)));
        });
        // The policy may have been set before this window existed, so it is applied again now.
        applyPolicy();
        // The activation's wait for the window ran out before the window was there: it asks now.
        if (std::exchange(activateWhenBuilt_, false)) activation_->activate([this] { bringMainWindowForward(); });
    });
    connect(mainWindowBuild_.get(), &IncubatedWindow::failed, this, [this](const QList<QQmlError>& errors) {
        // Forgets the pending wish, so that a later build does not activate its window on account
        // of this failed one.
        activateWhenBuilt_ = false;
        LorvanCore::Log::app().error("the main window could not be built");
        for (const QQmlError& error : errors) {
            qWarning().noquote() << error.toString();
            LorvanCore::Log::app().error(error.toString().toStdString());
        }
        Q_EMIT mainWindowFailed();
    });
}

bool ApplicationShell::eventFilter(QObject* watched, QEvent* event) {
    // Without a tray item nothing would lead back to a running application whose one window was
    // closed: closing it quits, as the desktop's other applications do.
    if (event->type() == QEvent::Close && !tray_ && watched == mainWindow()) {
        LorvanCore::Log::file("no tray item: closing the main window quits the application");
        terminate();
    }
    // The filter only watches: the base class lets the close go on, and the quit queued above runs
    // after it.
    return QObject::eventFilter(watched, event);
}

void ApplicationShell::hidePanels() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (isPanel(window) && window->isVisible()) window->hide();
    }
}

// Answers false when it cannot know, that is away from X11 or when the window list is unavailable,
// so the dock rule then behaves as if nothing were full screen.
bool ApplicationShell::otherAppIsFullScreen() {
    if (!onX11()) return false;
    const auto windows = platform::DesktopWindows::list();
    if (!windows) return false;
    std::vector<SessionWindow> session;
    for (const auto& w : *windows) {
        session.push_back(
            {w.layer, w.pid, ScreenRect{double(w.x), double(w.y), double(w.width), double(w.height)}, w.fullScreen});
    }
    std::vector<ScreenRect> screens;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        const double scale = screen->devicePixelRatio();
        // Qt gives screen sizes in logical units while the window list is in physical pixels. A
        // screen of 1920 by 1080 units with a ratio of 2 becomes 3840 by 2160, the size a
        // full-screen window has in the list.
        screens.push_back({g.x() * scale, g.y() * scale, g.width() * scale, g.height() * scale});
    }
    return FullScreenTest::otherAppIsFullScreen(session, screens, static_cast<std::int32_t>(::getpid()));
}

// Only asks for the focus: a hidden or minimized main window is not shown by this.
// bringMainWindowForward() is the one that restores and shows it first.
void ApplicationShell::activateApplication() {
    QQuickWindow* window = mainWindow();
    if (!window) return;
    window->requestActivate();
    if (onX11()) platform::DesktopWindows::requestActivation(window->winId());
}

bool ApplicationShell::isApplicationActive() {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// Does nothing while the window is still being built; the built handler passes this method to the
// activation, which can then call it with the window in place.
void ApplicationShell::bringMainWindowForward() {
    QQuickWindow* window = mainWindow();
    if (!window) return;
    if (window->windowStates().testFlag(Qt::WindowMinimized)) window->showNormal();
    window->show();
    window->raise();
    window->requestActivate();
}

}  // namespace LorvanApp
