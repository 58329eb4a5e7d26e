/*
 * Puts the application into the desktop's tray and gives it a menu, a popup window and an icon
 * that follows the tray model's state. makeTray has to run before setApplicationIcon, because the
 * tray item reads its first symbol and menu titles from trayModel_. Whether the desktop has a tray
 * is recorded once when the icon is set; without one the main window is shown in its place.
 * Commands from the menu, the popup and the main window meet in the same shell methods, while
 * model changes come back by signal and redraw the icon when its symbol differs.
 */
#include "LorvanApp/App/ApplicationShell.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QCursor>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <unistd.h>

#include "LorvanApp/App/CompositionRoot.h"
#include "LorvanApp/App/QuickPromptPanel.h"
#include "LorvanApp/Controllers/Dictation/DictationController.h"
#include "LorvanApp/App/Desktop/DictationDesktop.h"
#include "LorvanApp/Controllers/Dictation/DictationPillFeed.h"
#include "LorvanApp/Controllers/HUDWindowController.h"
#include "LorvanApp/Controllers/Meetings/Recording/MeetingController.h"
#include "LorvanApp/App/Desktop/MeetingDesktop.h"
#include "LorvanApp/Controllers/Meetings/Recording/MeetingStatusFeed.h"
#include "LorvanApp/Controllers/SettledLayout.h"
#include "LorvanApp/Design/Appearance.h"
#include "LorvanApp/App/Shell/TrayIcon.h"
#include "LorvanApp/ViewModels/Dictation/DictationPillModel.h"
#include "LorvanApp/ViewModels/Dictation/HUDRule.h"
#include "LorvanApp/Controllers/Shell/AppLinkRoute.h"
#include "LorvanApp/Controllers/Shell/FullScreenTest.h"
#include "LorvanApp/ViewModels/Shell/HelpMenu.h"
#include "LorvanApp/ViewModels/Shell/ProblemReport.h"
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

// The shell's tray wiring: the tray item and its menu, the tray window and its commands, Help.

namespace LorvanApp {

namespace {

// The tray's and windows' icon: drawn, so the application needs no installed image to start.
QIcon applicationIcon() {
    // Needs the QGuiApplication to exist, for the pixmap and the palette. The colour is read once,
    // so the finished picture does not follow a later change of palette.
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QGuiApplication::palette().color(QPalette::WindowText));
    painter.drawRoundedRect(QRectF(22, 6, 20, 34), 10, 10);
    painter.drawRect(QRectF(30, 44, 4, 10));
    painter.drawRect(QRectF(20, 54, 24, 4));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QGuiApplication::palette().color(QPalette::WindowText), 4));
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
    // Starting at 180 degrees and running for 180 draws the lower half. Its lowest point is y 48,
    // and the stem, from y 44 to 54, joins it to the base.
    painter.drawArc(QRectF(14, 16, 36, 32), 180 * 16, 180 * 16);
    // The painter has to let go of the pixmap before the icon takes a copy of it.
    painter.end();
    // The drawn picture is the fallback: an icon of this name in the desktop's theme comes first.
    return QIcon::fromTheme(QStringLiteral("miravo"), QIcon(pixmap));
}

}  // namespace

// The permissions model must exist already, because its signals are connected here. trayModel_ is
// made before the handlers are set and before the first feed, which writes to it.
void ApplicationShell::makeTray() {
    // The tray window's commands.
    TrayViewModel::Commands tray;
    tray.remedy = [this](Notice::Remedy remedy) {
        switch (remedy) {
            case Notice::Remedy::retryHotkey:
                return startHotkey();
            case Notice::Remedy::none:
                return;
        }
    };
    tray.startMeeting = [this] { meeting_->startMeeting(); };
    tray.stopMeeting = [this] { meeting_->stop(); };
    tray.finishInterrupted = [this](const LorvanCore::MeetingRecovery::Interrupted& interrupted) {
        meeting_->finish(interrupted);
    };
    tray.downloadSpeakerModel = [] { LorvanAudio::SpeakerModelDownload::shared().start(); };
    tray.showMain = [this](const std::string& section) {
        // An empty section and one that fromRawValue does not know come to the same: the window
        // opens with no section asked for.
        activation_->show(section.empty() ? std::nullopt : LorvanCore::AppSections::fromRawValue(section));
    };
    // Reads the transcripts from disk into a store of its own on each call. That store ends with
    // the lambda, so the list is returned as a copy.
    tray.reloadTranscripts = [] {
        LorvanCore::TranscriptStore store(LorvanCore::AppSettings::transcriptsDirectory());
        store.reload();
        return store.transcripts();
    };
    tray.setMeetingToOpen = [this](const std::string& id) {
        root_.mainWindow().openMeeting(QString::fromStdString(id));
    };
    tray.showSettings = [this](const std::string& category) { showSettings(category); };
    tray.quit = [this] { terminate(); };
    tray.appeared = [this] {
        permissions_->refresh();
        permissions_->startWatching();
    };
    trayModel_ = std::make_unique<TrayViewModel>(std::move(tray));
    // The main window's settings button takes the same way through the tray model as the menu's
    // Settings entry.
    root_.mainWindow().setSettingsHandler([this] { trayModel_->openSettings(); });
    root_.mainWindow().setConfigureSummaryHandler([this] { showTextModelSettings(); });
    // False says the command did not come from the tray: the main window is already there, so it
    // need not be brought up. The command travels as an int and is cast back in runHelp.
    root_.mainWindow().setHelpHandler([this](HelpMenu::Command command) { runHelp(static_cast<int>(command), false); });
    root_.mainWindow().setQuitHandler([this] { terminate(); });
    root_.mainWindow().setStartMeetingHandler([this] { meeting_->startMeeting(); });
    connect(permissions_.get(), &PermissionsModel::microphoneChanged, this, [this] { feedTrayPermissions(); });
    connect(permissions_.get(), &PermissionsModel::accessibilityChanged, this, [this] { feedTrayPermissions(); });
    connect(permissions_.get(), &PermissionsModel::accessibilityStuckChanged, this, [this] { feedTrayPermissions(); });
    // The signals tell of changes alone, so the state at the start is handed over once by hand.
    feedTrayPermissions();
}

// Once setApplicationIcon has run, the recorded answer is used, so it stays the one the start
// acted on even if a tray appears or goes later. Before that the desktop is asked directly.
bool ApplicationShell::trayPresent() const {
    return trayHost_ ? *trayHost_ : QSystemTrayIcon::isSystemTrayAvailable();
}

void ApplicationShell::setApplicationIcon() {
    const QIcon icon = applicationIcon();
    QGuiApplication::setWindowIcon(icon);
    trayHost_ = QSystemTrayIcon::isSystemTrayAvailable();
    if (!*trayHost_) {
        // Nothing would show the application: the main window stands in for the tray item, and shows
        // when the item would, before the speech model is loaded or fetched.
        const std::string line = "no system tray on this desktop: the main window stays open and in the taskbar";
        LorvanCore::Log::app().info(line);
        LorvanCore::Log::file(line);
        showMainWindow();
        return;
    }
    LorvanCore::Log::app().info("tray item in the desktop's system tray");
    LorvanCore::Log::file("tray item in the desktop's system tray");
    makeTrayItem();
}

void ApplicationShell::makeTrayItem() {
    // The tray shows the state's own icon from the start, not the application's coloured one.
    traySymbol_ = trayModel_->symbol();
    // Without an appearance object the icon for a light desktop is used. The symbol was stored
    // just before, so that updateTrayIcon can tell whether a later change needs a new picture.
    tray_ = new QSystemTrayIcon(TrayIcon::forState(traySymbol_, appearance_ && appearance_->dark()), this);
    tray_->setToolTip(QString::fromUtf8(LorvanCore::AppIdentity::name));
    // No global menu bar here: Help, Settings and Quit live in the tray item's menu.
    auto* menu = new QMenu();
    // The tray icon does not take ownership of its context menu, and the menu has no parent, so
    // its deletion is tied to the end of the shell.
    connect(this, &QObject::destroyed, menu, &QObject::deleteLater);
    const QString name = QString::fromUtf8(LorvanCore::AppIdentity::name);
    connect(menu->addAction(QStringLiteral("Open ") + name), &QAction::triggered, this, [this] { showMainWindow(); });
    // What the menu bar's meeting commands would do: start a recording, or stop the one running.
    meetingAction_ = menu->addAction(trayModel_->meetingCommandTitle());
    meetingAction_->setEnabled(trayModel_->meetingCommandEnabled());
    connect(meetingAction_, &QAction::triggered, this, [this] { trayModel_->runMeetingCommand(); });
    auto* help = menu->addMenu(QStringLiteral("Help"));
    for (const auto& item : HelpMenu::items()) {
        // An entry without a command stands for a separator, so the command is read further down
        // just where it holds a value. It is captured by value, because item is gone once the loop
        // moves on.
        if (!item.command) {
            help->addSeparator();
            continue;
        }
        connect(help->addAction(QString::fromStdString(item.title)), &QAction::triggered, this,
                [this, command = *item.command] { runHelp(static_cast<int>(command), true); });
    }
    auto* settings = menu->addAction(QStringLiteral("Settings…"));
    settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    connect(settings, &QAction::triggered, this, [this] { trayModel_->openSettings(); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Quit ") + name), &QAction::triggered, this, [this] { terminate(); });
    tray_->setContextMenu(menu);
    // Trigger is the plain click. Other reasons, such as a double or middle click, are left alone,
    // and the context menu is opened by the tray itself.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) toggleTrayWindow();
    });
    // The signal comes for other changes of the model too; updateTrayIcon drops those that leave
    // the symbol as it was.
    connect(trayModel_.get(), &TrayViewModel::changed, this, [this] { updateTrayIcon(); });
    tray_->show();
}

// Both receivers get one and the same snapshot, so the tray and the main window cannot show
// different permissions after a feed.
void ApplicationShell::feedTrayPermissions() {
    const PermissionsSnapshot p = permissions_->snapshot();
    trayModel_->setPermissions(p);
    root_.mainWindow().setPermissions(p);
}

void ApplicationShell::runHelp(int command, bool fromTray) {
    const PermissionsSnapshot permissions = permissions_->snapshot();
    const auto help = static_cast<HelpMenu::Command>(command);
    const SupportFacts facts = SupportFacts::current();
    const QUrl link = HelpMenu::link(help, facts, root_.settings(), permissions);
    // The report the mail would have held comes up in its own window, to copy or save.
    if (help == HelpMenu::Command::reportProblem) {
        // Subject and body are made now and captured by value, from the same facts and permissions
        // as the link. The window therefore shows what the mail would have held, even if a setting
        // changes in between.
        root_.links().open(link, [this, subject = QString::fromStdString(Support::problemReportSubject()),
                                  body = QString::fromStdString(
                                      Support::problemReportBody(facts, root_.settings(), permissions))] {
            problemReport_->present(subject, body);
        });
        return;
    }
    // The tray's menu is no window to say it in: the main window comes up with it.
    root_.links().open(link, fromTray ? std::function<void()>([this] { showMainWindow(); }) : std::function<void()>());
}

void ApplicationShell::updateTrayIcon(bool redraw) {
    // Does nothing on a desktop without a tray, where tray_ stays null. The comparison covers the
    // symbol and not the dark or light look, so a change of appearance needs redraw set: with the
    // same symbol, false returns here and true draws again.
    if (!tray_ || (!redraw && trayModel_->symbol() == traySymbol_)) return;
    traySymbol_ = trayModel_->symbol();
    tray_->setIcon(TrayIcon::forState(traySymbol_, appearance_ && appearance_->dark()));
}

void ApplicationShell::toggleTrayWindow() {
    // The popup is made on the first click and merely hidden afterwards. If it cannot be made, the
    // main window opens, so the click still has an effect.
    if (!trayWindow_) {
        trayWindow_ = createWindow("TrayPopup", "viewModel", trayModel_.get(), "tray");
        if (!trayWindow_) return showMainWindow();
    }
    auto* window = qobject_cast<QQuickWindow*>(trayWindow_.get());
    if (!window) return;
    if (window->isVisible()) return window->hide();
    refreshSpeakerModel();  // a model installed meanwhile hides the card's speaker row
    // The layout is settled before the position is worked out, because the placement uses the
    // window's size; a size that changed afterwards would leave the popup in the wrong place.
    settleLayout(*window);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    // With no screen known, a 1280 by 800 area at the origin keeps the placement calculable.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // The tray may give no geometry (StatusNotifier hosts): the top right of the screen under the pointer.
    window->setPosition(TrayPlacement::topLeft(tray_->geometry(), window->size(), area));
    window->show();
    window->requestActivate();
}

}  // namespace LorvanApp
