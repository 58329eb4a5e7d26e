#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>

#include "LorvanApp/ViewModels/Bridge/DesktopLinks.h"
#include "LorvanApp/ViewModels/Dictation/DictationHistoryModel.h"
#include "LorvanApp/ViewModels/Settings/OnboardingViewModel.h"
#include "LorvanApp/ViewModels/Dictionary/DictionaryModel.h"
#include "LorvanApp/ViewModels/Home/HomePageModel.h"
#include "LorvanApp/ViewModels/Live/LiveMeetingViewModel.h"
#include "LorvanApp/ViewModels/Library/LibraryViewModel.h"
#include "LorvanApp/ViewModels/Library/WindowRouter.h"
#include "LorvanApp/ViewModels/Settings/SettingsViewModel.h"
#include "LorvanApp/ViewModels/Shell/HelpMenu.h"
#include "LorvanApp/ViewModels/Shell/AppStatus.h"
#include "LorvanApp/ViewModels/Shell/StatusRules.h"
#include "LorvanApp/ViewModels/Stats/StatsPaneModel.h"
#include "LorvanCore/Navigation/AppSection.h"

namespace LorvanApp {

// The panes' own models; a window made without one (a preview of the frame alone) leaves its page empty.
struct MainWindowPanes {
    StatsPaneModel* stats = nullptr;
    DictationHistoryModel* history = nullptr;
    HomePageModel* home = nullptr;
    DictionaryModel* dictionary = nullptr;
    LiveMeetingViewModel* live = nullptr;
    LibraryViewModel* library = nullptr;
    // What the window's links, folders and files are handed to the desktop through; its failure shows in
    // the sidebar.
    DesktopLinks* links = nullptr;
};

// What the main window shows: the sidebar (sections, status line, ready dot, push-to-talk key), the
// selected section, and the switches the meeting's progress makes between the live page and the
// library.
class MainWindowViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's root")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(LorvanApp::SettingsViewModel* settings READ settings CONSTANT)
    Q_PROPERTY(QString section READ section WRITE setSection NOTIFY sectionChanged)
    // Each entry: {id, title, symbol}, in the sidebar's order.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    // Under the status line: the last dictation problem (a failed polish, a fallback), empty without one.
    Q_PROPERTY(QString notice READ notice NOTIFY statusChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY statusChanged)
    Q_PROPERTY(QString shortcut READ shortcut NOTIFY statusChanged)
    // The push-to-talk hints at the sidebar's foot, each {caps, text}.
    Q_PROPERTY(QVariantList hints READ hints NOTIFY statusChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY statusChanged)
    // The sidebar's footer: "settings", "help" and "quit", the tooltips of its buttons.
    Q_PROPERTY(QVariantMap labels READ labels CONSTANT)
    // The Help commands, each {id, title}; an empty id is a divider.
    Q_PROPERTY(QVariantList helpMenu READ helpMenu CONSTANT)
    // The panes' own models; absent in windows made without them (previews of the frame alone).
    Q_PROPERTY(LorvanApp::StatsPaneModel* stats READ stats CONSTANT)
    Q_PROPERTY(LorvanApp::DictationHistoryModel* history READ history CONSTANT)
    // The setup assistant shown over the window; absent until the shell hands it in.
    Q_PROPERTY(LorvanApp::OnboardingViewModel* onboarding READ onboarding NOTIFY onboardingChanged)
    Q_PROPERTY(LorvanApp::HomePageModel* home READ home CONSTANT)
    Q_PROPERTY(LorvanApp::DictionaryModel* dictionary READ dictionary CONSTANT)
    Q_PROPERTY(LorvanApp::LiveMeetingViewModel* live READ live CONSTANT)
    Q_PROPERTY(LorvanApp::LibraryViewModel* library READ library CONSTANT)
    // Absent in windows made without it (previews of the frame alone).
    Q_PROPERTY(LorvanApp::DesktopLinks* links READ links CONSTANT)

public:
    using Panes = MainWindowPanes;
    explicit MainWindowViewModel(SettingsViewModel& settings, Panes panes = {}, QObject* parent = nullptr);

    QString title() const;
    SettingsViewModel* settings() const { return &settings_; }
    StatsPaneModel* stats() const { return stats_; }
    DictationHistoryModel* history() const { return history_; }
    OnboardingViewModel* onboarding() const { return onboarding_; }
    void setOnboarding(OnboardingViewModel* onboarding) {
        onboarding_ = onboarding;
        Q_EMIT onboardingChanged();
    }
    HomePageModel* home() const { return home_; }
    DictionaryModel* dictionary() const { return dictionary_; }
    LiveMeetingViewModel* live() const { return live_; }
    LibraryViewModel* library() const { return library_; }
    DesktopLinks* links() const { return links_; }
    // What a section whose pane is not built yet says instead.
    Q_INVOKABLE static QString placeholder(const QString& section);
    // A section's {id, title, symbol} as the sidebar shows it.
    Q_INVOKABLE static QVariantMap sectionInfo(const QString& section);

    // Published state of the controllers, pushed in as it changes.
    void setDictation(const DictationSnapshot& d);
    void setPermissions(const PermissionsSnapshot& p);
    void setSetupPresented(bool presented);
    void setDownloadSummary(std::optional<std::string> summary);
    // The meeting's state; a change of "under way" or of the pending summary may switch the section.
    void setMeeting(MeetingPhase state, std::optional<std::string> lastTranscriptID,
                    std::optional<std::string> pendingSummaryID);
    // Where a request for a meeting to open goes (the library takes it when it shows).
    void setMeetingToOpenHandler(std::function<void(const std::string&)> handler) {
        meetingToOpen_ = std::move(handler);
    }
    // Sections asked for from outside the window arrive through the router: each is selected and
    // taken, one already waiting at once.
    void takeSectionsFrom(WindowRouter& router);

    // Runs each time the window comes up, before the section is chosen.
    void setAppearHandler(std::function<void()> handler) { appearHandler_ = std::move(handler); }
    // Where the sidebar's settings button and Ctrl+, go.
    void setSettingsHandler(std::function<void()> handler) { settingsHandler_ = std::move(handler); }
    Q_INVOKABLE void openSettings() {
        if (settingsHandler_) settingsHandler_();
    }
    // Where the library's "Choose model" goes: the settings where the text model of notes and answers is chosen.
    void setConfigureSummaryHandler(std::function<void()> handler) { configureSummaryHandler_ = std::move(handler); }
    Q_INVOKABLE void configureSummary() {
        if (configureSummaryHandler_) configureSummaryHandler_();
    }
    // Where the Help commands and the quit button go.
    void setHelpHandler(std::function<void(HelpMenu::Command)> handler) { helpHandler_ = std::move(handler); }
    void setQuitHandler(std::function<void()> handler) { quitHandler_ = std::move(handler); }
    static QVariantMap labels();
    static QVariantList helpMenu();
    Q_INVOKABLE void runHelp(const QString& id);
    Q_INVOKABLE void quit() {
        if (quitHandler_) quitHandler_();
    }

    QString section() const;
    void setSection(const QString& raw);
    LorvanCore::AppSection currentSection() const { return section_; }
    QVariantList sections() const;
    QString statusText() const;
    // While the assistant shows, its own step tells a model's failure; the sidebar behind it keeps its rows.
    QString notice() const {
        return setupPresented_ ? QString() : QString::fromStdString(StatusRules::dictationProblem(dictation_).value_or(""));
    }
    bool ready() const;
    QString shortcut() const { return QString::fromStdString(dictation_.triggerName); }
    bool recording() const { return meetingUnderWay(meetingState_); }
    QVariantList hints() const;
    // Where the home page's meeting tile goes while no meeting is under way.
    void setStartMeetingHandler(std::function<void()> handler) { startMeeting_ = std::move(handler); }

    // The window came up: the live page while a meeting is under way, never when not.
    Q_INVOKABLE void appeared();
    // A section asked for from outside the window.
    Q_INVOKABLE void request(const QString& raw);
    Q_INVOKABLE void openMeeting(const QString& id);

Q_SIGNALS:
    void sectionChanged();
    void statusChanged();
    void onboardingChanged();

private:
    void select(LorvanCore::AppSection section);

    SettingsViewModel& settings_;
    void connectPanes();

    StatsPaneModel* stats_;
    DictationHistoryModel* history_;
    OnboardingViewModel* onboarding_ = nullptr;
    HomePageModel* home_;
    DictionaryModel* dictionary_;
    LiveMeetingViewModel* live_;
    LibraryViewModel* library_;
    DesktopLinks* links_;
    std::function<void()> startMeeting_;
    LorvanCore::AppSection section_ = LorvanCore::AppSection::dictation;
    DictationSnapshot dictation_;
    PermissionsSnapshot permissions_;
    bool setupPresented_ = false;
    std::optional<std::string> downloadSummary_;
    MeetingPhase meetingState_ = MeetingPhase::idle;
    std::optional<std::string> pendingSummaryID_;
    bool meetingSeen_ = false;
    std::function<void(const std::string&)> meetingToOpen_;
    platform::Signal<>::Connection routerConnection_;
    std::function<void()> settingsHandler_;
    std::function<void()> configureSummaryHandler_;
    std::function<void(HelpMenu::Command)> helpHandler_;
    std::function<void()> quitHandler_;
    std::function<void()> appearHandler_;
};

}  // namespace LorvanApp
