#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LorvanApp/ViewModels/Bridge/DesktopLinks.h"
#include "LorvanApp/ViewModels/Settings/OnboardingFlow.h"
#include "LorvanApp/ViewModels/Shell/PermissionsModel.h"
#include "LorvanCore/Models/SpeechModel.h"
#include "LorvanCore/Settings/TranscriptionLanguage.h"

namespace LorvanCore {
class AppSettings;
}

namespace LorvanApp {

// The setup assistant's sheet: the step on screen, its header, title and navigation, and the speech-model
// step that loads the chosen model before setup can go on. Each time the flow presents the sheet it
// starts afresh (welcome, or the permissions alone). What ends the sheet goes to the flow.
class OnboardingViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's shell")
    Q_PROPERTY(bool presented READ presented NOTIFY changed)
    Q_PROPERTY(bool permissionsOnly READ permissionsOnly NOTIFY changed)
    Q_PROPERTY(LorvanApp::PermissionsModel* permissions READ permissions CONSTANT)
    Q_PROPERTY(int step READ step NOTIFY changed)
    Q_PROPERTY(QString header READ header NOTIFY changed)
    Q_PROPERTY(QString counter READ counter NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
    Q_PROPERTY(bool showsLater READ showsLater NOTIFY changed)
    Q_PROPERTY(bool laterEnabled READ laterEnabled NOTIFY changed)
    Q_PROPERTY(bool showsBack READ showsBack NOTIFY changed)
    Q_PROPERTY(bool backEnabled READ backEnabled NOTIFY changed)
    Q_PROPERTY(QString forwardTitle READ forwardTitle NOTIFY changed)
    Q_PROPERTY(bool forwardEnabled READ forwardEnabled NOTIFY changed)
    // Why the forward button takes no press, for a screen reader; empty while it does.
    Q_PROPERTY(QString forwardUnavailable READ forwardUnavailable NOTIFY changed)
    // A model is loading: nothing may end or leave the sheet.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
    // The speech-model step: the choices {id, title}, the one chosen, and what shows under the picker:
    // "parakeetDownload", "loading", "loaded", "button", "downloading" or "" (nothing).
    Q_PROPERTY(QVariantList modelChoices READ modelChoices NOTIFY changed)
    Q_PROPERTY(QString chosen READ chosen WRITE choose NOTIFY changed)
    Q_PROPERTY(bool pickerEnabled READ pickerEnabled NOTIFY changed)
    Q_PROPERTY(QString modelStatus READ modelStatus NOTIFY changed)
    Q_PROPERTY(QString modelButtonTitle READ modelButtonTitle NOTIFY changed)
    // The Whisper download: its fraction (-1 while the size is unknown), its received text, and whether
    // it can be cancelled.
    Q_PROPERTY(double downloadFraction READ downloadFraction NOTIFY changed)
    Q_PROPERTY(QString downloadText READ downloadText NOTIFY changed)
    Q_PROPERTY(bool canCancelDownload READ canCancelDownload NOTIFY changed)
    // The Parakeet download as the progress bar takes it: "idle", "downloading" or "preparing".
    Q_PROPERTY(QString parakeetStage READ parakeetStage NOTIFY changed)
    Q_PROPERTY(double parakeetFraction READ parakeetFraction NOTIFY changed)
    // The failures of the choice on screen only: its download's, or its load's.
    Q_PROPERTY(QString downloadError READ downloadError NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    // Where the Parakeet bundle must be, while it is chosen and not there; else empty.
    Q_PROPERTY(QString parakeetNote READ parakeetNote NOTIFY changed)
    // What the step says of the models before the picker, and where a model file can be put by hand.
    Q_PROPERTY(QString modelIntro READ modelIntro NOTIFY changed)
    Q_PROPERTY(QString modelsFolderNote READ modelsFolderNote NOTIFY changed)
    // What the spoken language is set to, and what "Automatic" covers (German and English, told apart as
    // one speaks); and the one press that keeps to the locale's own of the two, while that is not chosen
    // ("Dictate in English only"; empty where the locale speaks neither).
    Q_PROPERTY(QString languageNote READ languageNote NOTIFY changed)
    Q_PROPERTY(QString languageOffer READ languageOffer NOTIFY changed)
    // The permissions step's words that depend on what is granted: the microphone's help button and the
    // closing caption.
    Q_PROPERTY(QString microphoneHelp READ microphoneHelp NOTIFY changed)
    Q_PROPERTY(QString permissionsNote READ permissionsNote NOTIFY changed)
    // The ready step.
    Q_PROPERTY(QString keyLine READ keyLine NOTIFY changed)
    Q_PROPERTY(QString keyAskLabel READ keyAskLabel NOTIFY changed)
    // Where Miravo stays once its windows are closed: in the tray, or, on a desktop without one, nowhere.
    Q_PROPERTY(QString readyShortcut READ readyShortcut NOTIFY changed)
    Q_PROPERTY(bool showsSpeakerModelNote READ showsSpeakerModelNote NOTIFY changed)
    // The speaker models' folder and what goes in it, said in the window: the folder needs no manual.
    Q_PROPERTY(QString speakerModelNote READ speakerModelNote NOTIFY changed)
    // Which folder's path was last put on the clipboard ("models", "speakers"), for its button to say so;
    // empty before any.
    Q_PROPERTY(QString copiedFolder READ copiedFolder NOTIFY changed)
    // The fixed texts by key.
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    // Where the folder of "Open models folder" went, and what the sheet says when nothing showed it; none
    // in sheets made without it.
    Q_PROPERTY(LorvanApp::DesktopLinks* links READ links CONSTANT)

public:
    static constexpr int stepCount = 4;
    static constexpr const char* parakeetID = "parakeet-ultra";
    static constexpr const char* parakeetName = "Parakeet Ultra";
    static constexpr std::int64_t parakeetBytes = 630'000'000;
    // The catalogue's own default, chosen when no model is on disk.
    static constexpr const char* defaultWhisperFile = "ggml-small.bin";
    // The Whisper files the step offers, when the catalogue holds them.
    static const std::vector<std::string>& offeredWhisperFiles();

    struct Download {
        std::optional<double> fraction;
        std::int64_t receivedBytes = 0;
    };
    enum class ParakeetStage { idle, downloading, preparing };
    // What the step reads and drives below: the Whisper models folder, the dictation controller and
    // the speech package. Each is read afresh at `refresh`.
    struct Sources {
        std::function<std::vector<LorvanCore::SpeechModel>()> catalogue;
        std::function<std::set<std::string>()> installed;
        // The size of an installed file, which a model put in the folder by hand need not share with the
        // catalogue; 0 or unset: the catalogue's.
        std::function<std::int64_t(const std::string& fileName)> installedBytes;
        // Looks at the models folder again (a file may have been put there by hand).
        std::function<void()> refreshModels;
        // The Whisper models folder, and opening it in the desktop's file manager.
        std::function<std::string()> modelsFolder;
        std::function<void()> openModelsFolder;
        std::function<std::map<std::string, Download>()> downloads;
        std::function<std::optional<std::string>()> downloadError;
        std::function<void(const LorvanCore::SpeechModel&)> download;
        std::function<void(const LorvanCore::SpeechModel&)> cancelDownload;
        std::function<bool()> parakeetPresent;
        // Whether a missing bundle can be fetched (only a mirror serves one this runtime reads); none: yes.
        std::function<bool()> parakeetFetchable;
        // The folder the Parakeet bundle is read from.
        std::function<std::string()> parakeetFolder;
        std::function<std::pair<ParakeetStage, double>()> parakeetStage;
        // Drops the loaded engines and loads the one the settings name; `done` runs on the main thread.
        std::function<void(std::function<void()> done)> reloadModel;
        std::function<bool()> modelReady;
        std::function<std::optional<std::string>()> dictationError;
        std::function<void()> clearDictationError;
        // The push-to-talk key as the keyboard labels it, or as the desktop bound it.
        std::function<std::string()> triggerName;
        // Where the desktop chooses the key and has bound none: where to bind one. Empty otherwise.
        std::function<std::string()> missingKey;
        // What hears the key and, where it cannot while another program's window is in front, the setup that
        // would, as the dictation settings say it; empty says nothing of it.
        std::function<std::string()> listening;
        // The button that asks the desktop's road again (switches GNOME's extension on); empty where there is none.
        std::function<std::string()> askLabel;
        std::function<void()> askDesktop;
        std::function<bool()> speakerModelsPresent;
        // As for Parakeet; and where their converted bundle goes while they cannot be fetched.
        std::function<bool()> speakerModelsFetchable;
        std::function<std::string()> speakerModelsFolder;
        // What that folder holds once complete; and showing it in the file manager (made first).
        std::function<std::string()> speakerModelsContents;
        std::function<void()> openSpeakerModelsFolder;
        // Puts the text on the desktop's clipboard: a folder's path works where no file manager opens it.
        std::function<void(const QString& text)> copyText;
        // Whether the desktop has a tray for Miravo's item.
        std::function<bool()> trayPresent;
        // The language of the user's locale as its two-letter code ("en", "de", "fr"); unset: none.
        std::function<std::string()> localeLanguage;
        // What `openModelsFolder` hands the folder to the desktop through; the sheet shows its failure.
        DesktopLinks* links = nullptr;
    };

    OnboardingViewModel(OnboardingFlow& flow, PermissionsModel& permissions, LorvanCore::AppSettings& settings,
                        platform::UserDefaults& defaults, Sources sources, QObject* parent = nullptr);

    bool presented() const { return flow_.presented(); }
    bool permissionsOnly() const { return flow_.permissionsOnly(); }
    PermissionsModel* permissions() const { return &permissions_; }
    int step() const { return step_; }
    QString header() const;
    QString counter() const;
    double progress() const { return double(step_ + 1) / stepCount; }
    QString title() const;
    QString explanation() const;
    bool showsLater() const { return step_ < 3 || permissionsOnly(); }
    bool laterEnabled() const { return !loading_; }
    bool showsBack() const { return step_ >= 1 && !permissionsOnly(); }
    bool backEnabled() const { return !loading_ && !downloading(); }
    QString forwardTitle() const;
    bool forwardEnabled() const;
    QString forwardUnavailable() const;
    bool loading() const { return loading_; }
    bool loaded() const { return loaded_; }
    bool downloading() const;
    QVariantList modelChoices() const;
    QString chosen() const { return QString::fromStdString(chosen_); }
    void choose(const QString& id);
    bool pickerEnabled() const { return !loading_ && !downloading(); }
    QString modelStatus() const;
    QString modelButtonTitle() const;
    double downloadFraction() const;
    QString downloadText() const;
    bool canCancelDownload() const { return model().has_value(); }
    QString parakeetStage() const { return stageName(parakeet_.first); }
    // "idle", "downloading" or "preparing", as the Parakeet progress bar takes it.
    static QString stageName(ParakeetStage stage);
    double parakeetFraction() const { return parakeet_.second; }
    QString downloadError() const;
    QString loadError() const;
    QString parakeetNote() const;
    QString modelIntro() const;
    QString modelsFolderNote() const;
    QString languageNote() const;
    QString languageOffer() const;
    // The microphone's button while it records: what decides it.
    QString microphoneHelp() const;
    // How push-to-talk comes to watch the keyboard while it cannot, and that it can once it does.
    QString permissionsNote() const;
    QString keyLine() const;
    QString keyAskLabel() const;
    QString readyShortcut() const;
    bool showsSpeakerModelNote() const { return !speakerModelsPresent_; }
    QString speakerModelNote() const;
    QString copiedFolder() const { return copiedFolder_; }
    static QVariantMap texts();
    DesktopLinks* links() const { return sources_.links; }

    // The navigation row.
    Q_INVOKABLE void forward();
    Q_INVOKABLE void back();
    Q_INVOKABLE void later();
    // The ready step's "Set up summaries".
    Q_INVOKABLE void setUpSummaries();
    // The model step's button: loads an installed model, downloads a missing Whisper file.
    Q_INVOKABLE void useModel();
    Q_INVOKABLE void cancelDownload();
    Q_INVOKABLE void openModelsFolder();
    Q_INVOKABLE void copyModelsFolder();
    Q_INVOKABLE void openSpeakerModelsFolder();
    Q_INVOKABLE void copySpeakerModelsFolder();
    // The model step's language offer: the spoken language becomes the locale's own of the two.
    Q_INVOKABLE void useLocaleLanguage();
    // The permissions step's button under what hears the key.
    Q_INVOKABLE void askDesktop();

    // Reads the sources again (the shell calls it on each of their changes, on the main thread). A
    // Whisper download that lands while the model step shows is loaded at once.
    void refresh();

Q_SIGNALS:
    void changed();

private:
    std::optional<LorvanCore::SpeechModel> model() const;
    // What a new sheet opens on: a model on disk (Parakeet, the catalogue's default, then the largest
    // Whisper file there), else the catalogue's default to download.
    std::string preselection() const;
    // The choice (a Whisper file, or Parakeet) is on this computer.
    bool onDisk(const std::string& choice) const;
    // The largest of those files that the catalogue lists and that are on disk.
    std::optional<std::string> largestWhisper(const std::set<std::string>& files) const;
    void loadModel();
    void restart();
    // Reads the sources; whether a download of the choice landed and is to be loaded now.
    bool readSources();
    // Parakeet can be had here: on disk, or from a hub that serves it in the form this runtime reads.
    bool parakeetOffered() const { return parakeetPresent_ || parakeetFetchable_; }
    // The step is shown again: what was put in the folder since counts.
    void rereadFolder();
    // Puts that folder's path on the clipboard and says so on the button of `key`.
    void copyFolder(const QString& key, const std::function<std::string()>& folder);
    // German or English where the locale speaks it, else nothing.
    std::optional<LorvanCore::TranscriptionLanguage> localeLanguage() const;

    OnboardingFlow& flow_;
    PermissionsModel& permissions_;
    LorvanCore::AppSettings& settings_;
    platform::UserDefaults& defaults_;
    Sources sources_;
    bool wasPresented_ = false;
    // A new sheet takes its choice from the models folder at the next reading.
    bool preselect_ = true;
    int step_ = 0;
    bool loading_ = false;
    bool loaded_ = false;
    std::string chosen_ = defaultWhisperFile;
    std::vector<LorvanCore::SpeechModel> catalogue_;
    std::set<std::string> installed_;
    std::map<std::string, Download> downloads_;
    std::optional<std::string> downloadError_;
    // What a Whisper entry takes on disk: its file's size once installed, else the catalogue's.
    std::int64_t bytesOf(const LorvanCore::SpeechModel& entry) const;
    std::pair<ParakeetStage, double> parakeet_{ParakeetStage::idle, 0};
    bool parakeetPresent_ = false;
    bool parakeetFetchable_ = true;
    bool speakerModelsPresent_ = false;
    bool speakerModelsFetchable_ = true;
    // The choices whose download and whose load the step last started: each failure belongs to its own.
    std::string downloadAsked_;
    std::string loadAsked_;
    QString copiedFolder_;
    // Outlives a load that returns after this model is gone.
    std::shared_ptr<OnboardingViewModel*> self_;
};

}  // namespace LorvanApp
