#include "LorvanApp/App/ApplicationShell.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QEventLoop>
#include <QQmlProperty>
#include <QPainter>
#include <QPushButton>
#include <QQmlComponent>
#include <QCursor>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <unistd.h>

#include "LorvanApp/App/CompositionRoot.h"
#include "LorvanApp/Design/QuestionWindow.h"
#include "LorvanApp/App/QuickPromptPanel.h"
#include "LorvanApp/Controllers/Dictation/DictationController.h"
#include "LorvanApp/ViewModels/Settings/PushToTalkKeyTexts.h"
#include "LorvanApp/App/Desktop/DesktopNotifications.h"
#include "LorvanApp/App/Desktop/DictationDesktop.h"
#include "LorvanApp/Controllers/Dictation/DictationPillFeed.h"
#include "LorvanApp/Controllers/HUDWindowController.h"
#include "LorvanApp/Controllers/Meetings/Recording/MeetingController.h"
#include "LorvanApp/App/Desktop/MeetingDesktop.h"
#include "LorvanApp/Controllers/Meetings/Recording/MeetingStatusFeed.h"
#include "LorvanApp/Design/Appearance.h"
#include "LorvanApp/ViewModels/Dictation/DictationPillModel.h"
#include "LorvanApp/ViewModels/Dictation/HUDRule.h"
#include "LorvanApp/ViewModels/Settings/OnboardingFlow.h"
#include "LorvanApp/Controllers/Shell/AppLinkRoute.h"
#include "LorvanApp/Controllers/Shell/FullScreenTest.h"
#include "LorvanApp/ViewModels/Shell/HelpMenu.h"
#include "LorvanApp/ViewModels/Shell/PermissionsModel.h"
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
#include "platform/desktop/DesktopWindows.h"
#include "platform/http/HttpClient.h"
#include "stt/LocalLLMRunner.h"

// The shell's dictation wiring: the controller over the real desktop, the pill and its panel, the
// status the tray and the main window show.

namespace LorvanApp {

namespace {

DictationPhase dictationPhase(const DictationState& state) {
    switch (state.kind) {
        case DictationState::Kind::idle:
            return DictationPhase::idle;
        case DictationState::Kind::recording:
            return DictationPhase::recording;
        case DictationState::Kind::transcribing:
            return DictationPhase::transcribing;
        case DictationState::Kind::polishing:
            return DictationPhase::polishing;
        case DictationState::Kind::notice:
            return DictationPhase::notice;
        case DictationState::Kind::error:
            break;
    }
    return DictationPhase::error;
}

}  // namespace

void ApplicationShell::makeDictation() {
    DictationDesktop::Hooks hooks;
    hooks.mainQueue = mainQueue();
    // A press while the setup assistant shows brings the assistant forward instead of dictating.
    hooks.setupShowing = [this] { return onboarding_ && onboarding_->presented(); };
    hooks.showMainWindow = [this] { showMainWindow(); };
    hooks.confirmDownload = [this](const std::string& message, const std::string& informative) {
        return confirmDownload(message, informative);
    };
    hooks.localTextKey = [this] { return localRunner_ ? localRunner_->apiKey() : std::string(); };
    // Speech dictated while a meeting records is kept out of the meeting's transcript.
    hooks.meetingDictationBegan = [this] {
        if (meeting_) meeting_->dictationBegan();
    };
    hooks.meetingDictationEnded = [this] {
        if (meeting_) meeting_->dictationEnded();
    };
    dictation_ = std::make_unique<DictationController>(root_.settings(), DictationDesktop::services(std::move(hooks)));
    pill_ = std::make_unique<DictationPillModel>();
    failureNotices_ = std::make_unique<DesktopNotifications>(QString::fromUtf8(LorvanCore::AppIdentity::name));
    hud_ = std::make_unique<HUDWindowController>(engine_, *pill_);
    hudRule_ = std::make_unique<HUDRule>(
        HUDRule::Panel{[this] { hud_->show(); }, [this] { hud_->hide(); },
                       [this] {
                           // The pill takes its new size once its views have laid out: follow it.
                           post([this] {
                               if (hud_->window() && hud_->window()->isVisible()) hud_->reposition();
                           });
                       }},
        [this] { return dictationPhase(dictation_->state()); }, platform::TimerService::system(), mainQueue());
    connect(dictation_.get(), &DictationController::changed, this, [this] { dictationChanged(); });
    connect(dictation_.get(), &DictationController::levelChanged, this,
            [this] { feedDictationPill(*dictation_, LorvanVirel::ParakeetDownload::shared().stage(), *pill_); });
    auto connection = LorvanVirel::ParakeetDownload::shared().changed.connect(
        [this](const LorvanVirel::ParakeetDownload::Stage&) { post([this] { dictationChanged(); }); });
    downloadWatch_ = std::make_shared<decltype(connection)>(std::move(connection));
    feedDictationPill(*dictation_, LorvanVirel::ParakeetDownload::shared().stage(), *pill_);
    shownState_ = std::make_pair(static_cast<int>(dictation_->state().kind), dictation_->state().text);
    root_.useDictationStore(dictation_->store(), [this](const platform::UUID& id) { dictation_->retry(id); });
    feedDictationStatus();
}

void ApplicationShell::feedDictationStatus() {
    DictationSnapshot d;
    d.state = dictationPhase(dictation_->state());
    d.message = dictation_->state().text;
    d.modelReady = dictation_->modelReady();
    d.modelLoading = dictation_->modelLoading();
    d.hotkeyActive = dictation_->hotkeyActive();
    const auto key = dictation_->keyInForce();
    d.triggerName = key.name;
    d.missingKey = PushToTalkKeyTexts::missingKey(key, PushToTalkKeyTexts::currentDesktop());
    d.lastError = dictation_->lastError();
    if (auto language = dictation_->lastDetectedLanguage())
        d.lastDetectedLanguage = LorvanCore::TranscriptionLanguages::rawValue(*language);
    trayModel_->setLanguage(root_.settings().language());
    trayModel_->setDictation(d);
    root_.mainWindow().setDictation(d);
}

void ApplicationShell::dictationChanged() {
    feedDictationPill(*dictation_, LorvanVirel::ParakeetDownload::shared().stage(), *pill_);
    feedDictationStatus();
    const auto& state = dictation_->state();
    const auto current = std::make_pair(static_cast<int>(state.kind), state.text);
    if (shownState_ == current) return;
    shownState_ = current;
    hudRule_->stateChanged(dictationPhase(state));
    // A press that found no microphone (unplugged since the last check) is the microphone's state: the
    // sidebar and the permissions say it from the next check, and find it again once it is back.
    if (state.is(DictationState::Kind::error)) {
        permissions_->refresh();
        permissions_->startWatching();
        // Over another program's window the pill tells of it, to a screen reader too; the desktop's notice
        // says it as well, and keeps it after the pill has gone.
        if (QGuiApplication::applicationState() != Qt::ApplicationActive && !state.text.empty())
            failureNotices_->show(QString::fromUtf8(LorvanCore::AppIdentity::name), QString::fromStdString(state.text));
    }
}

bool ApplicationShell::confirmDownload(const std::string& message, const std::string& informative) {
    activateApplication();
    // The design module's question in a window of its own, answered before the caller goes on;
    // closing the window answers no.
    QQmlComponent component(&engine_);
    component.setData(questionWindowSource, QUrl(QStringLiteral("download-question.qml")));
    std::unique_ptr<QObject> object(component.create());
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    auto* card = window ? window->property("card").value<QObject*>() : nullptr;
    if (!card) {
        LorvanCore::Log::app().error("the download question could not be shown: " +
                                     component.errorString().toStdString());
        return false;
    }
    const QString name = QString::fromUtf8(LorvanCore::AppIdentity::name);
    window->setTitle(name);
    card->setProperty("title", name);
    card->setProperty("message", QString::fromStdString(message));
    card->setProperty("detail", QString::fromStdString(informative));
    card->setProperty("acceptText", QStringLiteral("Download"));
    card->setProperty("rejectText", QStringLiteral("Not Now"));
    // A question of the main window's, when it is open: the window manager then gives the focus to the
    // question whenever something activates the main window, and no key is lost to the blocked window.
    if (QQuickWindow* main = mainWindow(); main && main->isVisible()) window->setTransientParent(main);
    QEventLoop loop;
    QQmlProperty(window, QStringLiteral("answer")).connectNotifySignal(&loop, SLOT(quit()));
    window->show();
    window->requestActivate();
    loop.exec();
    const bool yes = window->property("answer").toInt() == 1;
    window->hide();
    return yes;
}

}  // namespace LorvanApp
