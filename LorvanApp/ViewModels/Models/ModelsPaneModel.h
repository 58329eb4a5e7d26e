#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LorvanApp/ViewModels/Models/SpeechEndpointsModel.h"
#include "LorvanApp/ViewModels/Models/TextModelsModel.h"
#include "LorvanApp/ViewModels/Settings/OnboardingViewModel.h"
#include "LorvanApp/ViewModels/Settings/SettingsViewModel.h"
#include "LorvanCore/Models/ModelJob.h"
#include "LorvanCore/Models/SpeechModel.h"

namespace LorvanCore {
class AppSettings;
}

namespace LorvanApp {

// The Models pane: one tab per group of jobs, the speech models of dictation and meetings with their
// downloads, picks that wait for a download, deletes and the information panels, the custom Whisper
// link, and the speaker-separation model. Everything it keeps lives as long as the pane; every lasting
// choice is a setting. Rows reach the view as maps (see `dictationChooser`).
class ModelsPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's shell")
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged)
    // {id, title} of each tab, in order.
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    // The selected tab's card: {title, detail, symbol}.
    Q_PROPERTY(QVariantMap card READ card NOTIFY tabChanged)
    // Each job's {title, detail, leaves, badge} by its raw value; `leaves` when its data leaves the computer.
    Q_PROPERTY(QVariantMap jobs READ jobs NOTIFY jobsChanged)
    // Each chooser: {chosen: [row], rest: [row], browseShown, browseLabel, browseOpen}. A row is
    // {id, kind ("parakeet" or "whisper"), title, badges: [{text, orange}], facts: [{symbol, text}],
    // selected, trailing ("progress", "get", "delete", "spinner", "parakeetProgress" or ""), fraction
    // (-1 while the size is unknown), percent, deleteEnabled, deleteHelp, note, strengths, weaknesses,
    // infoURL, expanded, verbatimHint, failure}; `failure` says why the download asked for from this pane
    // last failed, in the row it was asked for, else empty.
    Q_PROPERTY(QVariantMap dictationChooser READ dictationChooser NOTIFY changed)
    Q_PROPERTY(QVariantMap meetingChooser READ meetingChooser NOTIFY changed)
    Q_PROPERTY(QString meetingModelName READ meetingModelName NOTIFY changed)
    Q_PROPERTY(bool meetingSameAsDictation READ meetingSameAsDictation NOTIFY changed)
    Q_PROPERTY(bool meetingRemoteNote READ meetingRemoteNote NOTIFY changed)
    Q_PROPERTY(bool showingMeetingModels READ showingMeetingModels WRITE setShowingMeetingModels NOTIFY changed)
    // The Parakeet download in progress anywhere, as the compact bar takes it.
    Q_PROPERTY(QString parakeetStage READ parakeetStage NOTIFY changed)
    Q_PROPERTY(double parakeetFraction READ parakeetFraction NOTIFY changed)
    Q_PROPERTY(QString expandedDetails READ expandedDetails NOTIFY changed)
    // The delete confirmation: its title while a model waits for it, else empty.
    Q_PROPERTY(QString deletionTitle READ deletionTitle NOTIFY changed)
    Q_PROPERTY(QString customURL READ customURL WRITE setCustomURL NOTIFY changed)
    Q_PROPERTY(bool canAddCustom READ canAddCustom NOTIFY changed)
    // Why the link last added was refused, while it stays in the field as typed; else empty.
    Q_PROPERTY(QString customLinkError READ customLinkError NOTIFY changed)
    Q_PROPERTY(bool speakersInstalled READ speakersInstalled NOTIFY changed)
    Q_PROPERTY(bool speakersLoading READ speakersLoading NOTIFY changed)
    Q_PROPERTY(QString speakerStatus READ speakerStatus NOTIFY changed)
    // Whether "Download now" can fetch them, and what to know of them: where their converted bundle goes,
    // or why the last fetch failed and what meetings use meanwhile; else empty.
    Q_PROPERTY(bool speakersFetchable READ speakersFetchable NOTIFY changed)
    Q_PROPERTY(QString speakerNote READ speakerNote NOTIFY changed)
    Q_PROPERTY(bool speakerNoteIsFailure READ speakerNoteIsFailure NOTIFY changed)
    // The token stored for the active text endpoint, read each time the pane comes on screen.
    Q_PROPERTY(QString apiKeyDraft READ apiKeyDraft NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    // The dictation chooser's transcription endpoints and their form.
    Q_PROPERTY(LorvanApp::SpeechEndpointsModel* speechEndpoints READ speechEndpoints CONSTANT)
    // The Text tab's own model, when the pane has one.
    Q_PROPERTY(LorvanApp::TextModelsModel* textModels READ textModels NOTIFY textModelsChanged)

public:
    // The same readings the setup assistant takes of the models folder and the speech package.
    using Progress = OnboardingViewModel::Download;
    using ParakeetStage = OnboardingViewModel::ParakeetStage;
    static constexpr const char* parakeetID = OnboardingViewModel::parakeetID;
    static constexpr const char* parakeetName = OnboardingViewModel::parakeetName;
    static constexpr std::int64_t parakeetBytes = OnboardingViewModel::parakeetBytes;

    // What the pane reads and drives: the Whisper models folder, the speech package's Parakeet and
    // speaker-separation models, the dictation engine, the keyring and the desktop. Long work reports
    // back through `done`, which the caller runs on the main thread.
    struct Sources {
        std::function<std::vector<LorvanCore::SpeechModel>()> catalogue;
        std::function<std::set<std::string>()> installed;
        // The size of an installed file, which a model put in the folder by hand need not share with the
        // catalogue; 0 or unset: the catalogue's.
        std::function<std::int64_t(const std::string& fileName)> installedBytes;
        std::function<std::map<std::string, Progress>()> downloads;
        std::function<void()> refreshModels;
        std::function<void(const LorvanCore::SpeechModel&)> download;
        std::function<void(const LorvanCore::SpeechModel&)> cancelDownload;
        // The models folder's last message: why a download failed, or a link refused.
        std::function<std::optional<std::string>()> downloadError;
        std::function<void(const LorvanCore::SpeechModel&)> deleteModel;
        std::function<std::optional<LorvanCore::SpeechModel>(const std::string& link)> addCustomModel;
        std::function<bool()> parakeetPresent;
        // Whether a missing bundle can be fetched (only a mirror serves one this runtime reads); none: yes.
        std::function<bool()> parakeetFetchable;
        std::function<std::string()> parakeetFolder;
        std::function<std::pair<ParakeetStage, double>()> parakeetStage;
        // Downloads and loads Parakeet; a failure is the source's to log.
        std::function<void(std::function<void()> done)> downloadParakeet;
        std::function<void()> reloadModel;
        std::function<bool()> speakerModelsPresent;
        // As for Parakeet; the folder of their converted bundle; why their last fetch failed.
        std::function<bool()> speakerModelsFetchable;
        std::function<std::string()> speakerModelsFolder;
        std::function<std::optional<std::string>()> speakerFetchFailure;
        std::function<void(std::function<void()> done)> prepareSpeakers;
        std::function<std::optional<std::string>(const std::string& account)> token;
        // Saves a token as typed, an empty one deleting it; throws platform::LocalizedError on a refusal.
        std::function<void(const std::string& token, const std::string& account)> saveToken;
        std::function<void(const std::filesystem::path& folder)> openFolder;
        std::function<void(const std::string& link)> openLink;
    };

    ModelsPaneModel(LorvanCore::AppSettings& settings, SettingsViewModel& notifier, Sources sources,
                    bool designPreview = false, QObject* parent = nullptr);

    QString tab() const;
    void setTab(const QString& id);
    static QVariantList tabs();
    QVariantMap card() const;
    QVariantMap jobs() const;
    // Whether a job's data leaves this computer (the location badge).
    bool leavesComputer(LorvanCore::ModelJob job) const;

    QVariantMap dictationChooser() const;
    QVariantMap meetingChooser() const;
    QString meetingModelName() const;
    bool meetingSameAsDictation() const;
    bool meetingRemoteNote() const;
    bool showingMeetingModels() const { return showingMeetingModels_; }
    void setShowingMeetingModels(bool open);
    QString parakeetStage() const { return OnboardingViewModel::stageName(parakeet_.first); }
    double parakeetFraction() const { return parakeet_.second; }
    QString expandedDetails() const { return QString::fromStdString(expandedDetails_.value_or("")); }
    QString deletionTitle() const;
    QString customURL() const { return customURL_; }
    void setCustomURL(const QString& text);
    bool canAddCustom() const;
    QString customLinkError() const { return customLinkError_; }
    bool speakersInstalled() const { return speakersInstalled_; }
    bool speakersLoading() const { return speakersLoading_; }
    QString speakerStatus() const;
    bool speakersFetchable() const { return speakersFetchable_; }
    QString speakerNote() const;
    bool speakerNoteIsFailure() const { return !speakersInstalled_ && speakerFailure_.has_value(); }
    QString apiKeyDraft() const { return QString::fromStdString(apiKeyDraft_); }
    static QVariantMap texts();
    // "0.4s / 8s speech"; "42%".
    static QString speedText(double secondsPerEightSeconds);
    static QString percentText(double fraction);

    // A click on a row of the "dictation" or "meeting" chooser.
    Q_INVOKABLE void choose(const QString& chooser, const QString& id);
    // "Get": downloads and records no pick.
    Q_INVOKABLE void get(const QString& id);
    Q_INVOKABLE void cancelDownload(const QString& id);
    Q_INVOKABLE void askToDelete(const QString& id);
    Q_INVOKABLE void confirmDeletion();
    Q_INVOKABLE void dismissDeletion();
    // One information panel is open across the pane.
    Q_INVOKABLE void setExpanded(const QString& id, bool expanded);
    Q_INVOKABLE void setBrowseOpen(const QString& chooser, bool open);
    Q_INVOKABLE void addCustomModel();
    Q_INVOKABLE void openModelsFolder();
    // A model's information page or the hub's list of Whisper models, in the browser.
    Q_INVOKABLE void openLink(const QString& link);
    Q_INVOKABLE void downloadSpeakers();
    // The pane came on screen: the models folder and the stored token are read again (not in previews).
    Q_INVOKABLE void appear();
    // Reads the sources again; the shell calls it on each of their changes, on the main thread. A
    // model picked while it downloaded becomes the choice as soon as the installed files hold it.
    void refresh();
    // A new pane, as a newly built window shows it: the Speech tab, every panel and form closed, no
    // pick waiting. Downloads that run go on.
    void restart();

    TextModelsModel* textModels() const { return textModels_; }
    void setTextModels(TextModelsModel* textModels);

    SpeechEndpointsModel* speechEndpoints() const { return speechEndpoints_; }

Q_SIGNALS:
    void tabChanged();
    void changed();
    void jobsChanged();
    void textModelsChanged();

private:
    enum class Chooser { dictation, meeting };
    static std::optional<Chooser> chooserNamed(const QString& name);
    void write(Chooser chooser, const std::string& id);
    std::string currentID(Chooser chooser) const;
    bool active(Chooser chooser) const;
    QVariantMap chooserMap(Chooser chooser) const;
    QVariantMap whisperRow(const LorvanCore::SpeechModel& model, Chooser chooser) const;
    QVariantMap parakeetRow(Chooser chooser) const;
    const LorvanCore::SpeechModel* model(const std::string& id) const;
    void downloadParakeet();
    void startDownload(const LorvanCore::SpeechModel& m);
    // Looks at the folder again when `id` would be downloaded next.
    void rereadBeforeDownload(const std::string& id);
    void read();
    // Whether the speech package's bundles can be fetched, and the last failure to fetch them.
    void readSpeechPackage();

    LorvanCore::AppSettings& settings_;
    Sources sources_;
    bool designPreview_;
    LorvanCore::ModelJobGroup tab_ = LorvanCore::ModelJobGroup::speechToText;
    std::vector<LorvanCore::SpeechModel> catalogue_;
    std::set<std::string> installed_;
    std::map<std::string, Progress> downloads_;
    std::optional<std::string> downloadError_;
    // The Whisper model whose download this pane asked for last: the folder's message is about it.
    std::optional<std::string> downloadAsked_;
    std::pair<ParakeetStage, double> parakeet_{ParakeetStage::idle, 0};
    bool parakeetInstalled_ = false;
    bool parakeetFetchable_ = true;
    bool speakersFetchable_ = true;
    std::optional<std::string> speakerFailure_;
    bool parakeetDownloading_ = false;
    std::map<std::string, Chooser> pickedWhileDownloading_;
    std::optional<std::string> expandedDetails_;
    std::optional<LorvanCore::SpeechModel> pendingDeletion_;
    QString customURL_;
    QString customLinkError_;
    bool showingMeetingModels_ = false;
    bool showingMoreSpeechModels_ = false;
    bool showingMoreMeetingModels_ = false;
    bool speakersInstalled_ = false;
    bool speakersLoading_ = false;
    std::string apiKeyDraft_;
    TextModelsModel* textModels_ = nullptr;
    SpeechEndpointsModel* speechEndpoints_;
    // Outlives a download that ends after the pane is gone.
    std::shared_ptr<ModelsPaneModel*> self_;
};

}  // namespace LorvanApp
