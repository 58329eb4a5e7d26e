/*
 * Drives the setup sheet through steps 0 to 3 (welcome, permissions, model, ready) and turns the
 * state of models, downloads and permissions into the texts and flags the view shows. State is
 * pulled in: refresh() copies the sources into members through readSources(), emits changed(), and
 * calls loadModel() when a requested download has landed. The getters combine those copies with
 * the choice and the loading flags. A press on the model button goes through useModel(), which
 * loads or downloads; a load ends in a callback that sets loaded_, without which forward() does
 * not leave step 2. Closing the sheet is left to OnboardingFlow.
 */
#include "LorvanApp/ViewModels/Settings/OnboardingViewModel.h"

#include <algorithm>
#include <iterator>

#include "LorvanApp/ViewModels/Bridge/QtText.h"
#include "LorvanApp/ViewModels/Shell/DesktopPermissions.h"
#include "LorvanApp/ViewModels/Models/ModelRows.h"
#include "LorvanApp/ViewModels/Shell/ShellKeys.h"
#include "LorvanCore/Models/LocalLLM.h"
#include "LorvanCore/Services/AppBundle.h"
#include "LorvanCore/Services/AppIdentity.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Settings/TranscriptionLanguage.h"
#include "platform/defaults/UserDefaults.h"

namespace LorvanApp {

namespace {

QString sizeText(std::int64_t bytes) {
    return QString::fromStdString(LorvanCore::fileSizeDescription(bytes));
}

const char* const stepTitles[OnboardingViewModel::stepCount] = {"Welcome to Miravo.", "Let Miravo hear and type.",
                                                                "Choose a voice engine.", "You're ready to begin."};

}  // namespace

// These limit what is offered for download only. A catalogued file already on disk is listed by
// modelChoices() even when its name is not here.
const std::vector<std::string>& OnboardingViewModel::offeredWhisperFiles() {
    static const std::vector<std::string> files{"ggml-tiny.bin", "ggml-small.bin", "ggml-large-v3-turbo.bin"};
    return files;
}

OnboardingViewModel::OnboardingViewModel(OnboardingFlow& flow, PermissionsModel& permissions,
                                         LorvanCore::AppSettings& settings, platform::UserDefaults& defaults,
                                         Sources sources, QObject* parent)
    : QObject(parent),
      flow_(flow),
      permissions_(permissions),
      settings_(settings),
      defaults_(defaults),
      sources_(std::move(sources)),
      self_(std::make_shared<OnboardingViewModel*>(this)) {
    // The flow emits changed() on hiding as well as on showing, so the previous state is kept and
    // only a turn from hidden to shown restarts the steps.
    connect(&flow_, &OnboardingFlow::changed, this, [this] {
        // A sheet presented anew starts from the host's first values.
        if (flow_.presented() && !wasPresented_) restart();
        wasPresented_ = flow_.presented();
        refresh();
    });
    connect(&permissions_, &PermissionsModel::microphoneChanged, this, &OnboardingViewModel::changed);
    connect(&permissions_, &PermissionsModel::accessibilityChanged, this, &OnboardingViewModel::changed);
    // The flow may already be presented, and that change was not heard here. Recording it keeps
    // the next changed() from counting as a new presentation and throwing the user back to the
    // first step.
    wasPresented_ = flow_.presented();
    restart();
    refresh();
}

// Permissions-only mode is step 1 of the same sequence, entered directly. The choice itself is not
// reset here: preselect_ makes the next readSources() pick a model once, so a restart has to be
// followed by refresh().
void OnboardingViewModel::restart() {
    step_ = flow_.permissionsOnly() ? 1 : 0;
    loading_ = false;
    loaded_ = false;
    preselect_ = true;
}

// changed() goes out between the two, so the view can read the finished download before
// loadModel() raises loading_ and emits again.
void OnboardingViewModel::refresh() {
    const bool landed = readSources();
    Q_EMIT changed();
    if (landed) loadModel();
}

// Copies the sources into members without emitting, and returns true when the file asked for in
// useModel() has just landed on step 2 and should be loaded. A missing source has a default:
// nothing installed, nothing downloading, models not present but fetchable; without a catalogue
// source the old catalogue stays. It may also change chosen_, so callers must look up the model
// afterwards.
bool OnboardingViewModel::readSources() {
    if (sources_.catalogue) catalogue_ = sources_.catalogue();
    auto installed = sources_.installed ? sources_.installed() : std::set<std::string>();
    downloads_ = sources_.downloads ? sources_.downloads() : std::map<std::string, Download>();
    downloadError_ = sources_.downloadError ? sources_.downloadError() : std::nullopt;
    parakeet_ = sources_.parakeetStage ? sources_.parakeetStage() : std::pair{ParakeetStage::idle, 0.0};
    parakeetPresent_ = sources_.parakeetPresent && sources_.parakeetPresent();
    parakeetFetchable_ = !sources_.parakeetFetchable || sources_.parakeetFetchable();
    speakerModelsPresent_ = sources_.speakerModelsPresent && sources_.speakerModelsPresent();
    speakerModelsFetchable_ = !sources_.speakerModelsFetchable || sources_.speakerModelsFetchable();
    // This comparison and the difference below need the old set, so both come before installed_ is
    // overwritten. With ggml-tiny.bin known before and ggml-small.bin added since, arrived holds
    // ggml-small.bin alone.
    const bool installedChanged = installed != installed_;
    std::set<std::string> arrived;
    std::set_difference(installed.begin(), installed.end(), installed_.begin(), installed_.end(),
                        std::inserter(arrived, arrived.end()));
    installed_ = std::move(installed);
    // Runs once after restart(), and only now that installed_ and parakeetPresent_ are up to date,
    // because preselection() reads both. Later reads leave the user's choice alone except in the
    // branch below.
    if (preselect_ && !loading_) {
        preselect_ = false;
        chosen_ = preselection();
    } else if (!arrived.empty() && !loading_ && !downloading() && !onDisk(chosen_)) {
        // A file put in the folder while the choice is one that is not here: the step takes it, and offers
        // "Use this model" for it, rather than a download of the one it had.
        if (const auto file = largestWhisper(arrived)) {
            chosen_ = *file;
            loaded_ = false;
        }
    }
    // A Whisper download that finishes while the step shows is loaded without a further press; a file put
    // in the folder by hand waits for "Use this model".
    return installedChanged && presented() && step_ == 2 && installed_.contains(chosen_) && chosen_ == downloadAsked_ &&
           !loaded_ && !loading_;
}

QString OnboardingViewModel::header() const {
    const QString name = QString::fromUtf8(LorvanCore::AppIdentity::name).toUpper();
    return name + QStringLiteral(" · ") + (permissionsOnly() ? QStringLiteral("PERMISSIONS") : QStringLiteral("SETUP"));
}

QString OnboardingViewModel::counter() const {
    if (permissionsOnly()) return {};
    return QString::number(step_ + 1) + QStringLiteral(" of ") + QString::number(stepCount);
}

QString OnboardingViewModel::title() const {
    if (permissionsOnly())
        return QStringLiteral("Allow ") + QString::fromUtf8(LorvanCore::AppIdentity::name) + " again.";
    // The clamp keeps the index inside the table whatever step_ holds.
    return QString::fromUtf8(stepTitles[std::clamp(step_, 0, stepCount - 1)]);
}

QString OnboardingViewModel::explanation() const {
    if (!permissionsOnly()) return {};
    return platformText(
        std::string(LorvanCore::AppIdentity::name) +
        " was updated, and macOS asks for these again after a change like that. Your settings, meetings and "
        "models are all still here.");
}

QString OnboardingViewModel::forwardTitle() const {
    if (permissionsOnly()) return QStringLiteral("Done");
    return step_ == 3 ? QStringLiteral("Finish setup") : QStringLiteral("Continue");
}

// Both the state of the forward button and the check forward() makes before it acts. Loading or
// downloading the chosen model blocks on every step. On step 1 a computer with no microphone yet
// counts as having that permission, since it could not be granted there. Permissions-only mode
// sits on step 1, so the same test holds back "Done".
bool OnboardingViewModel::forwardEnabled() const {
    if (loading_ || downloading()) return false;
    const bool microphone = permissions_.microphone() || permissions_.noMicrophoneYet();
    if (step_ == 1 && !(microphone && permissions_.accessibility())) return false;
    if (step_ == 2 && !loaded_) return false;
    return true;
}

// Tests in the same order as forwardEnabled(), so the reason named is the one that blocked. The
// last return is reached on step 2 alone.
QString OnboardingViewModel::forwardUnavailable() const {
    if (forwardEnabled()) return {};
    if (loading_) return QStringLiteral("the model is loading");
    if (downloading()) return QStringLiteral("the model is downloading");
    if (step_ == 1) return QStringLiteral("both permissions must be allowed first");
    return QStringLiteral("a speech model must be loaded first");
}

// Looks at the chosen model only. If the user picks another file while ggml-small.bin is
// downloading, this turns false and useModel() can act on the new choice.
bool OnboardingViewModel::downloading() const {
    return downloads_.contains(chosen_);
}

// Gives nullopt when the catalogue does not list the choice, so each caller has to test the result
// before using it.
std::optional<LorvanCore::SpeechModel> OnboardingViewModel::model() const {
    for (const auto& entry : catalogue_) {
        if (entry.fileName == chosen_) return entry;
    }
    return std::nullopt;
}

// Prefers what works without a download: Parakeet, then the default Whisper file, then the largest
// catalogued file on disk. With none of them here it falls back to the default file, which the
// step then offers to download.
std::string OnboardingViewModel::preselection() const {
    if (parakeetPresent_) return parakeetID;
    if (installed_.contains(defaultWhisperFile)) return defaultWhisperFile;
    return largestWhisper(installed_).value_or(defaultWhisperFile);
}

bool OnboardingViewModel::onDisk(const std::string& choice) const {
    return choice == parakeetID ? parakeetPresent_ : installed_.contains(choice);
}

// Files the catalogue does not list are passed over, so a non-empty set can still give nullopt.
// Starting from -1 lets an entry of size 0 win over having no result.
std::optional<std::string> OnboardingViewModel::largestWhisper(const std::set<std::string>& files) const {
    std::optional<std::string> largest;
    std::int64_t largestBytes = -1;
    // In the catalogue's order, so that of two the same size the first listed wins.
    for (const auto& entry : catalogue_) {
        if (!files.contains(entry.fileName)) continue;
        if (const auto bytes = bytesOf(entry); bytes > largestBytes) {
            largest = entry.fileName;
            largestBytes = bytes;
        }
    }
    return largest;
}

// Each model gets at most one row. With Parakeet missing and ggml-small.bin on disk, the order is
// ggml-small.bin, Parakeet, then the offered files not yet here, as far as the catalogue lists
// them.
QVariantList OnboardingViewModel::modelChoices() const {
    // What is on this computer first, ready to use; then what can be downloaded.
    const QString here = QStringLiteral(" · ") + platformText("on this Mac");
    // What cannot be had here is not called the fastest.
    const QString parakeetTitle =
        parakeetOffered()
            ? QString::fromLatin1(parakeetName) + " · " + sizeText(parakeetBytes) + QStringLiteral(" · fastest")
            : QString::fromLatin1(parakeetName) + QStringLiteral(" · needs its converted bundle");
    const auto whisper = [this](const LorvanCore::SpeechModel& entry, const QString& suffix) {
        return QVariantMap{{"id", QString::fromStdString(entry.fileName)},
                           {"title", QString::fromStdString(entry.displayName) + " · " + sizeText(bytesOf(entry)) + suffix}};
    };
    QVariantList choices;
    if (parakeetPresent_)
        choices.append(QVariantMap{{"id", QString::fromLatin1(parakeetID)}, {"title", parakeetTitle + here}});
    for (const auto& entry : catalogue_)
        if (installed_.contains(entry.fileName)) choices.append(whisper(entry, here));
    if (!parakeetPresent_)
        choices.append(QVariantMap{{"id", QString::fromLatin1(parakeetID)}, {"title", parakeetTitle}});
    const auto& offered = offeredWhisperFiles();
    // The catalogue sets the order here, not the list of offered files, and an offered name that
    // the catalogue lacks gets no row.
    for (const auto& entry : catalogue_) {
        if (installed_.contains(entry.fileName)) continue;
        if (std::find(offered.begin(), offered.end(), entry.fileName) == offered.end()) continue;
        choices.append(whisper(entry, {}));
    }
    return choices;
}

// Picking the current model again returns early, so a loaded model stays loaded. A load already
// under way is not stopped; its callback notices that the choice has moved on and leaves loaded_
// false.
void OnboardingViewModel::choose(const QString& id) {
    if (id.toStdString() == chosen_) return;
    chosen_ = id.toStdString();
    loaded_ = false;
    Q_EMIT changed();
}

// Returns the key of what the view shows for the chosen model; an empty string means there is
// nothing to press. Parakeet is fetched as part of its load, so loading_ is already set and the
// stage tells fetching from loading. A Whisper file is downloaded before its load begins, so that
// state is tested on its own, ahead of loading_.
QString OnboardingViewModel::modelStatus() const {
    if (chosen_ == parakeetID) {
        if (loading_ && parakeet_.first != ParakeetStage::idle) return QStringLiteral("parakeetDownload");
        if (loading_) return QStringLiteral("loading");
        if (loaded_) return QStringLiteral("loaded");
        return parakeetOffered() ? QStringLiteral("button") : QString();
    }
    if (downloading()) return QStringLiteral("downloading");
    if (loading_) return QStringLiteral("loading");
    if (loaded_) return QStringLiteral("loaded");
    if (model()) return QStringLiteral("button");
    return {};
}

// The real size is used for a file on disk and the catalogue's estimate otherwise. A source that
// reports 0 or less is taken as not knowing the size, which also leads to the estimate.
std::int64_t OnboardingViewModel::bytesOf(const LorvanCore::SpeechModel& entry) const {
    if (!installed_.contains(entry.fileName) || !sources_.installedBytes) return entry.approximateBytes;
    const auto bytes = sources_.installedBytes(entry.fileName);
    return bytes > 0 ? bytes : entry.approximateBytes;
}

QString OnboardingViewModel::modelButtonTitle() const {
    if (chosen_ == parakeetID) {
        return parakeetPresent_ ? QStringLiteral("Use this model")
                                : QStringLiteral("Download model · ") + sizeText(parakeetBytes);
    }
    const auto entry = model();
    if (!entry) return {};
    return installed_.contains(chosen_) ? QStringLiteral("Use this model")
                                        : QStringLiteral("Download model · ") + sizeText(entry->approximateBytes);
}

// -1 stands both for no download of the chosen model and for one whose fraction is unknown. In the
// second case downloadText() still shows the bytes received.
double OnboardingViewModel::downloadFraction() const {
    const auto found = downloads_.find(chosen_);
    if (found == downloads_.end() || !found->second.fraction) return -1;
    return *found->second.fraction;
}

QString OnboardingViewModel::downloadText() const {
    const auto found = downloads_.find(chosen_);
    if (found == downloads_.end()) return {};
    return QStringLiteral("Downloading… ") + sizeText(found->second.receivedBytes);
}

QString OnboardingViewModel::stageName(ParakeetStage stage) {
    switch (stage) {
        case ParakeetStage::downloading:
            return QStringLiteral("downloading");
        case ParakeetStage::preparing:
            return QStringLiteral("preparing");
        case ParakeetStage::idle:
            break;
    }
    return QStringLiteral("idle");
}

// The source gives one message without naming a file, so downloadAsked_ ties it to the model it
// was about. Choosing another model hides the message, and going back to the first shows it again
// while the source still holds it.
QString OnboardingViewModel::downloadError() const {
    // Once the model it was about is on disk (copied in by hand), the failure no longer holds.
    if (chosen_ == parakeetID || chosen_ != downloadAsked_ || installed_.contains(downloadAsked_)) return {};
    return QString::fromStdString(downloadError_.value_or(""));
}

// Dictation errors are likewise not tied to a model, so one is shown only while the choice is the
// model last handed to loadModel(). It is read from the source at each call, not from a copy made
// by readSources().
QString OnboardingViewModel::loadError() const {
    if (loaded_ || chosen_ != loadAsked_ || !sources_.dictationError) return {};
    return QString::fromStdString(sources_.dictationError().value_or(""));
}

QString OnboardingViewModel::parakeetNote() const {
    if (chosen_ != parakeetID || parakeetPresent_ || loading_) return {};
    const std::string folder = sources_.parakeetFolder ? sources_.parakeetFolder() : std::string();
    if (!parakeetFetchable_) return ModelRows::parakeetBundleHint(folder);
    return QStringLiteral("Parakeet needs its model bundle, a folder holding model.onnx, in ") + toQString(folder) +
           QStringLiteral(".");
}

QString OnboardingViewModel::modelIntro() const {
    if (parakeetOffered())
        return platformText(
            "Speech is recognised on this Mac. Parakeet is the fastest; Whisper follows a mix of German and English "
            "more steadily and learns the words in your Dictionary.");
    return platformText(
        "Speech is recognised on this Mac. Whisper follows a mix of German and English steadily and learns the "
        "words in your Dictionary; Parakeet, faster, runs only from its converted bundle.");
}

QString OnboardingViewModel::modelsFolderNote() const {
    const std::string folder = sources_.modelsFolder ? sources_.modelsFolder() : std::string();
    if (folder.empty()) return {};
    return QStringLiteral("A Whisper model file you already have (ggml-small.bin, say) goes into ") +
           QString::fromStdString(folder) + QStringLiteral("; this step finds it as soon as it is there.");
}

// The code is compared whole: "de" gives German, while "de_DE" gives nullopt and so no offer. The
// source has to supply the bare language code.
std::optional<LorvanCore::TranscriptionLanguage> OnboardingViewModel::localeLanguage() const {
    const std::string code = sources_.localeLanguage ? sources_.localeLanguage() : std::string();
    if (code == "en") return LorvanCore::TranscriptionLanguage::english;
    if (code == "de") return LorvanCore::TranscriptionLanguage::german;
    return std::nullopt;
}

QString OnboardingViewModel::languageNote() const {
    switch (settings_.language()) {
        case LorvanCore::TranscriptionLanguage::english:
            return QStringLiteral("Miravo listens for English only. Settings \u203A General changes it.");
        case LorvanCore::TranscriptionLanguage::german:
            return QStringLiteral("Miravo listens for German only. Settings \u203A General changes it.");
        case LorvanCore::TranscriptionLanguage::automatic:
            break;
    }
    return QStringLiteral(
        "The spoken language is Automatic: Miravo listens for German and English and tells them apart as you "
        "speak. Settings \u203A General changes it.");
}

// With the locale "de", the offer appears while the setting is Automatic or English and goes away
// once it is German. useLocaleLanguage() repeats the test, so a press that comes after the setting
// has changed does nothing.
QString OnboardingViewModel::languageOffer() const {
    const auto own = localeLanguage();
    if (!own || settings_.language() == *own) return {};
    return *own == LorvanCore::TranscriptionLanguage::english ? QStringLiteral("Dictate in English only")
                                                             : QStringLiteral("Dictate in German only");
}

void OnboardingViewModel::useLocaleLanguage() {
    const auto own = localeLanguage();
    if (!own || settings_.language() == *own) return;
    settings_.setLanguage(*own);
    Q_EMIT changed();
}

// The folder and its contents are asked for only when the models cannot be fetched. Empty contents
// drop the colon as well, so the sentence still reads properly.
QString OnboardingViewModel::speakerModelNote() const {
    if (speakerModelsFetchable_)
        return platformText(
            "After setup, Miravo downloads the small model that tells speakers apart in meetings (21 MB) in the "
            "background.");
    const std::string folder = sources_.speakerModelsFolder ? sources_.speakerModelsFolder() : std::string();
    const std::string contents = sources_.speakerModelsContents ? sources_.speakerModelsContents() : std::string();
    return QStringLiteral(
               "Meetings tell speakers apart by the sound of their voices. The finer speaker separation runs "
               "once its converted bundle is in ") +
           QString::fromStdString(folder) + (contents.empty() ? QString() : QStringLiteral(": ") + toQString(contents)) +
           QStringLiteral(" (") + QString::fromStdString(LorvanCore::AppBundle::modelsManual()) +
           QStringLiteral("); nothing is downloaded.");
}

QString OnboardingViewModel::microphoneHelp() const {
    // Shown while the microphone records: there is no settings pane to send a refusal to, and the row says
    // what keeps a missing one.
    return QStringLiteral("How to Change");
}

QString OnboardingViewModel::permissionsNote() const {
    if (permissions_.accessibility()) {
        const QString meeting = QStringLiteral(
            "Recording this computer's audio is asked for only when you record your first online meeting.");
        const std::string listening = sources_.listening ? sources_.listening() : std::string();
        if (listening.empty()) return QStringLiteral("Push-to-talk can watch the keyboard. ") + meeting;
        return QString::fromStdString(listening) + QStringLiteral(" ") + meeting;
    }
    return platformText(
        "Enable Miravo in System Settings. If macOS requests a restart, reopen Miravo to resume setup. System audio "
        "permission is requested only when you record your first online meeting.");
}

// A non-empty missingKey() comes first, and the trigger's name is then not asked for at all. Its
// text is put in front of another sentence, so it has to bring its own full stop.
QString OnboardingViewModel::keyLine() const {
    if (const std::string missing = sources_.missingKey ? sources_.missingKey() : std::string(); !missing.empty())
        return QString::fromStdString(missing) + QStringLiteral(" Then hold it to dictate; release to insert the text.");
    const std::string key = sources_.triggerName ? sources_.triggerName() : std::string();
    return QStringLiteral("Hold ") + QString::fromStdString(key) +
           QStringLiteral(" to dictate; release to insert the text.");
}

QString OnboardingViewModel::keyAskLabel() const {
    return sources_.askLabel ? QString::fromStdString(sources_.askLabel()) : QString();
}

// Emitting afterwards makes the view read keyLine() and keyAskLabel() again; they ask their
// sources at each call, so no refresh() is needed for them.
void OnboardingViewModel::askDesktop() {
    if (sources_.askDesktop) sources_.askDesktop();
    Q_EMIT changed();
}

// Without a trayPresent source a tray is assumed, and the menu bar text is shown.
QString OnboardingViewModel::readyShortcut() const {
    if (!sources_.trayPresent || sources_.trayPresent())
        return platformText(
            "You can change the shortcut in Settings → Dictation. Miravo stays available in the menu bar.");
    return QStringLiteral(
        "You can change the shortcut in Settings → Dictation. This desktop shows no tray, so Miravo stays in the "
        "taskbar; closing its window quits it.");
}

// The view finds these texts by key at run time, so the compiler does not notice a key renamed on
// one side only.
QVariantMap OnboardingViewModel::texts() {
    const auto keyboard = DesktopPermissions::current();
    return {
        {"welcome", platformText("Dictate into your apps and keep searchable notes from meetings.")},
        {"welcomeLocal", platformText("Speech recognition runs on this Mac with a downloaded model.")},
        {"welcomeSummaries", platformText("Choose separately whether summaries use a local model or a server.")},
        {"welcomeNote",
         platformText(
             "Setup will ask for permissions and help you download a speech model. Nothing is recorded during setup.")},
        {"microphone", platformText("Microphone")},
        {"microphoneDetail", platformText("Hear you when you start dictation or record a meeting.")},
        // No accessibility permission here: what this desktop asks for the key and the paste.
        {"accessibility", QString::fromStdString(keyboard.title)},
        {"accessibilityDetail", QString::fromStdString(keyboard.detail)},
        {"modelPicker", platformText("Speech model")},
        {"loadingModel", platformText("Loading model…")},
        {"modelLoaded", platformText("Model loaded successfully")},
        {"cancelDownload", platformText("Cancel download")},
        {"modelNote",
         platformText("You can switch models, or use a transcription service instead, under Settings → Models.")},
        {"summariesTitle", platformText("Meeting summaries")},
        {"optional", platformText("optional")},
        {"summariesDetail",
         platformText(
             "Meetings are recorded and transcribed already. For a written summary after each one, Miravo needs a "
             "language model: one on this Mac, or a service you choose, which then receives the transcript's "
             "text.")},
        {"setUpSummaries", platformText("Set up summaries")},
        {"openModelsFolder", QStringLiteral("Open models folder")},
        {"openFolder", QStringLiteral("Open folder")},
        {"copyPath", QStringLiteral("Copy path")},
        {"pathCopied", QStringLiteral("Path copied")},
        {"later", platformText("Set up later")},
        {"back", platformText("Back")},
    };
}

// Permissions-only mode has to be tested before the step is raised: it sits on step 1 and would
// otherwise move on to the model step. Entering step 2 needs no changed() of its own, because
// rereadFolder() ends in refresh(), which emits it.
void OnboardingViewModel::forward() {
    if (!forwardEnabled()) return;
    if (permissionsOnly()) return flow_.permissionsDone();
    if (step_ == 3) return flow_.finish();
    ++step_;
    if (step_ == 2) return rereadFolder();
    Q_EMIT changed();
}

// Coming back from step 3 reads the folder again too, so a model file removed or added meanwhile
// shows in the list.
void OnboardingViewModel::back() {
    if (!showsBack() || !backEnabled()) return;
    --step_;
    if (step_ == 2) return rereadFolder();
    Q_EMIT changed();
}

// The source is asked to look again first; refresh() alone would only copy what the source already
// knew.
void OnboardingViewModel::rereadFolder() {
    if (sources_.refreshModels) sources_.refreshModels();
    refresh();
}

void OnboardingViewModel::openModelsFolder() {
    if (sources_.openModelsFolder) sources_.openModelsFolder();
}

// The key records which path was copied last, so the view can mark the right button. With no
// clipboard source or no folder source nothing is copied, and the earlier mark stays.
void OnboardingViewModel::copyFolder(const QString& key, const std::function<std::string()>& folder) {
    if (!sources_.copyText || !folder) return;
    sources_.copyText(QString::fromStdString(folder()));
    copiedFolder_ = key;
    Q_EMIT changed();
}

void OnboardingViewModel::copyModelsFolder() {
    copyFolder(QStringLiteral("models"), sources_.modelsFolder);
}

void OnboardingViewModel::openSpeakerModelsFolder() {
    if (sources_.openSpeakerModelsFolder) sources_.openSpeakerModelsFolder();
}

void OnboardingViewModel::copySpeakerModelsFolder() {
    copyFolder(QStringLiteral("speakers"), sources_.speakerModelsFolder);
}

void OnboardingViewModel::later() {
    if (!showsLater() || !laterEnabled()) return;
    flow_.later();
}

// Accepted on the last step of the full setup only, because the flow marks setup as finished
// before it opens the settings.
void OnboardingViewModel::setUpSummaries() {
    if (permissionsOnly() || step_ != 3) return;
    flow_.setUpSummaries();
}

// One button with two outcomes. Parakeet, when offered, goes straight to loadModel(), which also
// covers fetching it, and so does a Whisper file on disk. A catalogued Whisper file that is not
// here is downloaded: for ggml-small.bin, downloadAsked_ takes that name, and once a later
// refresh() finds the file while step 2 shows, it is loaded without another press.
void OnboardingViewModel::useModel() {
    if (loading_ || downloading()) return;
    // Asked again at the press: a file may have gone or come since the button was drawn. Read without a
    // change of its own, so that the view hears of the press only with its outcome.
    if (sources_.refreshModels) sources_.refreshModels();
    // The result must be used here: installed_ is now up to date, so a later refresh() would no
    // longer see the file as new and would not start the load.
    const bool landed = readSources();
    const auto entry = model();
    if (chosen_ == parakeetID ? parakeetOffered() : landed || (entry && installed_.contains(chosen_)))
        return loadModel();
    // Set before the download starts, so that even an immediate failure is matched to this model
    // by downloadError().
    if (chosen_ != parakeetID && entry) downloadAsked_ = chosen_;
    Q_EMIT changed();
    if (chosen_ != parakeetID && entry && sources_.download) sources_.download(*entry);
}

void OnboardingViewModel::cancelDownload() {
    if (const auto entry = model(); entry && sources_.cancelDownload) sources_.cancelDownload(*entry);
}

// Stores the choice in the settings and asks for a reload. reloadModel() is given only the
// callback, not the model, so the settings have to be written before it is called. Raising
// loading_ first turns away a second press in useModel() while the load runs.
void OnboardingViewModel::loadModel() {
    loading_ = true;
    loadAsked_ = chosen_;
    // An English-only model on disk is what a new user has to dictate with: with the language left to
    // be detected, the engine would pass it over for a multilingual model that is not there.
    if (const auto entry = model();
        entry && !entry->isMultilingual && settings_.language() == LorvanCore::TranscriptionLanguage::automatic)
        settings_.setLanguage(LorvanCore::TranscriptionLanguage::english);
    settings_.setDictationModelRaw(chosen_);
    // Someone who used the main window before keeps the meeting model they chose.
    if (!defaults_.boolean(ShellKeys::hasSeenMainWindow)) settings_.setMeetingModelRaw(chosen_);
    // Cleared before changed() goes out; otherwise loadError() would show the failure of an
    // earlier attempt as that of this one.
    if (sources_.clearDictationError) sources_.clearDictationError();
    Q_EMIT changed();
    // The reload may finish after this object is gone. The lock then fails and the callback does
    // nothing, where a plain captured pointer would be left dangling.
    std::weak_ptr<OnboardingViewModel*> weak = self_;
    // A copy of the choice at the start of the load. If the user moves from ggml-tiny.bin to
    // ggml-small.bin meanwhile, the comparison in the callback fails and loaded_ stays false, so
    // the step cannot be passed on the strength of the wrong model.
    const std::string loadingChoice = chosen_;
    auto done = [weak, loadingChoice] {
        auto self = weak.lock();
        if (!self || !*self) return;
        OnboardingViewModel& model = **self;
        model.loading_ = false;
        model.loaded_ = model.chosen_ == loadingChoice && model.sources_.modelReady && model.sources_.modelReady();
        Q_EMIT model.changed();
    };
    // Without a reload source the callback runs at once; otherwise loading_ would stay true and
    // block both forward() and useModel() until a restart.
    if (sources_.reloadModel) sources_.reloadModel(std::move(done));
    else done();
}

}  // namespace LorvanApp
