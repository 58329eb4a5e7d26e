/*
 * Backs the pane where speech models are chosen, fetched and deleted, and builds the maps and
 * texts its views bind to. It reaches downloads, folders and probes through the optional callbacks
 * in sources_; read() copies their answers into members, and the row builders work from these
 * copies and the settings. A chosen model that is not on disk yet is parked in
 * pickedWhileDownloading_ while it is fetched. refresh(), or for Parakeet the callback of its
 * download, then writes the choice to the settings once the model has arrived. Pointers from
 * model() last only until the next read(), which replaces the catalogue.
 */
#include "LorvanApp/ViewModels/Models/ModelsPaneModel.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "LorvanApp/ViewModels/Bridge/QtText.h"
#include "LorvanApp/ViewModels/Models/ModelRows.h"
#include "LorvanCore/Models/LocalLLM.h"
#include "LorvanCore/Models/ModelCatalog.h"
#include "LorvanCore/Models/ModelHubAddress.h"
#include "LorvanCore/Services/AppBundle.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/foundation/Trimming.h"

namespace LorvanApp {

using LorvanCore::ModelJob;
using LorvanCore::ModelJobGroup;
using LorvanCore::ModelJobGroups;
using LorvanCore::ModelJobs;
using LorvanCore::SpeechModel;

using ModelRows::badge;
using ModelRows::fact;

// The endpoints model takes its token functions from the member sources_, because the parameter
// has been moved from by then; as a child object it is deleted with the pane. self_ holds the
// pane's own address: callbacks of long downloads keep a weak reference to it and so notice when
// the pane is gone.
ModelsPaneModel::ModelsPaneModel(LorvanCore::AppSettings& settings, SettingsViewModel& notifier, Sources sources,
                                 bool designPreview, QObject* parent)
    : QObject(parent),
      settings_(settings),
      sources_(std::move(sources)),
      designPreview_(designPreview),
      speechEndpoints_(new SpeechEndpointsModel(settings, notifier, {sources_.token, sources_.saveToken}, this)),
      self_(std::make_shared<ModelsPaneModel*>(this)) {
    for (auto signal : {&SettingsViewModel::dictationModelRawChanged, &SettingsViewModel::meetingModelRawChanged,
                        &SettingsViewModel::activeSpeechEndpointIDChanged, &SettingsViewModel::polishBackendRawChanged,
                        &SettingsViewModel::summaryBackendRawChanged, &SettingsViewModel::localModelIDChanged,
                        &SettingsViewModel::activeEndpointIDChanged})
        connect(&notifier, signal, this, &ModelsPaneModel::changed);
    // The settings announce a change before they hold it; the choosers are read again once they do.
    connect(speechEndpoints_, &SpeechEndpointsModel::choiceChanged, this, &ModelsPaneModel::changed);
    // The badges follow the text endpoint as it is typed in on the Text tab, without the choosers being
    // rebuilt at each keystroke.
    for (auto signal : {&SettingsViewModel::polishBackendRawChanged, &SettingsViewModel::summaryBackendRawChanged,
                        &SettingsViewModel::localModelIDChanged, &SettingsViewModel::activeEndpointIDChanged,
                        &SettingsViewModel::cloudEndpointChanged, &SettingsViewModel::cloudModelChanged})
        connect(&notifier, signal, this, &ModelsPaneModel::jobsChanged);
    // An unset probe counts as not installed. These two flags are not part of read(); they are
    // probed here, in appear() and when their own download ends.
    parakeetInstalled_ = sources_.parakeetPresent && sources_.parakeetPresent();
    speakersInstalled_ = sources_.speakerModelsPresent && sources_.speakerModelsPresent();
    // Fills the copies before a view asks for the first row.
    read();
}

void ModelsPaneModel::readSpeechPackage() {
    // An unset probe counts as fetchable here, the opposite of the presence probes. Without one
    // the row offers a download and not the hint about a converted bundle.
    parakeetFetchable_ = !sources_.parakeetFetchable || sources_.parakeetFetchable();
    speakersFetchable_ = !sources_.speakerModelsFetchable || sources_.speakerModelsFetchable();
    speakerFailure_ = sources_.speakerFetchFailure ? sources_.speakerFetchFailure() : std::nullopt;
}

// --- frame

QString ModelsPaneModel::tab() const {
    return QString::fromStdString(ModelJobGroups::rawValue(tab_));
}

void ModelsPaneModel::setTab(const QString& id) {
    const auto group = ModelJobGroups::fromRawValue(id.toStdString());
    // An unknown id leaves the tab as it is, and choosing the open tab again sends no signal.
    if (!group || *group == tab_) return;
    tab_ = *group;
    Q_EMIT tabChanged();
}

QVariantList ModelsPaneModel::tabs() {
    QVariantList tabs;
    for (const auto group : ModelJobGroups::allCases)
        tabs.append(QVariantMap{{"id", QString::fromStdString(ModelJobGroups::rawValue(group))},
                                {"title", QString::fromStdString(ModelJobGroups::tabTitle(group))}});
    return tabs;
}

QVariantMap ModelsPaneModel::card() const {
    return {{"title", QString::fromStdString(ModelJobGroups::title(tab_))},
            {"detail", platformText(ModelJobGroups::detail(tab_))},
            {"symbol", QString::fromStdString(ModelJobGroups::symbol(tab_))}};
}

bool ModelsPaneModel::leavesComputer(ModelJob job) const {
    switch (job) {
        case ModelJob::dictationCleanup: {
            const auto endpoint = settings_.textEndpoint();
            // Cleanup counts as leaving only if the endpoint is chosen, has no problem and sends
            // data off the machine. A remote endpoint with a problem therefore reads as staying
            // for cleanup, while the summary below already reads as leaving.
            return settings_.polishBackend() == LorvanCore::PolishBackendKind::endpoint && !endpoint.problem() &&
                   endpoint.sendsDataOffMachine();
        }
        case ModelJob::meetingSummary:
            // A remote endpoint still being filled in counts: the summary is meant to go there.
            return settings_.summaryBackend() == LorvanCore::SummaryBackend::endpoint &&
                   settings_.textEndpoint().sendsDataOffMachine();
        case ModelJob::dictation:
        case ModelJob::meetingTranscription:
        case ModelJob::speakerSeparation:
            return false;
    }
    return false;
}

QVariantMap ModelsPaneModel::jobs() const {
    QVariantMap jobs;
    // The map is keyed by the job's raw value, so a view picks out a job by name and does not
    // depend on the order.
    for (const auto job : ModelJobs::allCases) {
        const bool leaves = leavesComputer(job);
        jobs.insert(QString::fromStdString(ModelJobs::rawValue(job)),
                    QVariantMap{{"title", QString::fromStdString(ModelJobs::title(job))},
                                {"detail", QString::fromStdString(ModelJobs::detail(job))},
                                {"leaves", leaves},
                                {"badge", platformText(leaves ? "Leaves this Mac" : "On this Mac")}});
    }
    return jobs;
}

// --- choosers

std::optional<ModelsPaneModel::Chooser> ModelsPaneModel::chooserNamed(const QString& name) {
    if (name == QLatin1String("dictation")) return Chooser::dictation;
    if (name == QLatin1String("meeting")) return Chooser::meeting;
    // Names other than these two give nothing, and the callers then return without a change or a
    // signal.
    return std::nullopt;
}

std::string ModelsPaneModel::currentID(Chooser chooser) const {
    return chooser == Chooser::dictation ? settings_.dictationModelRaw() : settings_.meetingModelRaw();
}

bool ModelsPaneModel::active(Chooser chooser) const {
    // While an endpoint transcribes dictation, the stored dictation model is kept but no row may
    // appear selected. Meetings do not use that endpoint, so their chooser is active at all times.
    return chooser == Chooser::meeting || settings_.activeSpeechEndpointID().empty();
}

const SpeechModel* ModelsPaneModel::model(const std::string& id) const {
    // The result points into catalogue_ and becomes invalid as soon as read() assigns a new
    // catalogue. Look the model up again after any call that reads.
    auto found = std::find_if(catalogue_.begin(), catalogue_.end(), [&](const auto& m) { return m.fileName == id; });
    return found == catalogue_.end() ? nullptr : &*found;
}

void ModelsPaneModel::write(Chooser chooser, const std::string& id) {
    if (chooser == Chooser::meeting) {
        settings_.setMeetingModelRaw(id);
    } else {
        // Every write, the current model's too: dictation leaves its endpoint and loads afresh.
        settings_.setActiveSpeechEndpointID("");
        speechEndpoints_->close();
        settings_.setDictationModelRaw(id);
        // Comes after the id is stored, so that the reload finds the new model in the settings.
        if (sources_.reloadModel) sources_.reloadModel();
    }
    Q_EMIT changed();
}

QString ModelsPaneModel::speedText(double secondsPerEightSeconds) {
    char text[48];
    // One decimal: 1.24 gives "1.2s / 8s speech". A text longer than the buffer would be cut off,
    // not written past its end.
    std::snprintf(text, sizeof text, "%.1fs / 8s speech", secondsPerEightSeconds);
    return QString::fromLatin1(text);
}

QString ModelsPaneModel::percentText(double fraction) {
    // Rounded down, so 0.999 shows 99% and 100% is kept for a finished download. The small
    // addition makes up for binary fractions: 0.29 * 100 comes out just below 29 and would
    // otherwise show 28%.
    return QString::number(static_cast<int>(std::floor(fraction * 100 + 1e-9))) + QLatin1Char('%');
}

QVariantMap ModelsPaneModel::whisperRow(const SpeechModel& m, Chooser chooser) const {
    const bool installed = installed_.contains(m.fileName);
    // Both conditions are needed: the stored dictation id still matches its row while an endpoint
    // has taken over dictation.
    const bool selected = active(chooser) && currentID(chooser) == m.fileName;
    QVariantList badges;
    if (!m.isMultilingual) badges.append(badge(QStringLiteral("EN only"), true));
    if (m.verbatim == LorvanCore::VerbatimSupport::native) badges.append(badge(QStringLiteral("verbatim")));
    if (!installed)
        badges.append(badge(pickedWhileDownloading_.contains(m.fileName) ? QStringLiteral("used once downloaded")
                                                                         : QStringLiteral("not downloaded")));
    QVariantList facts;
    std::int64_t bytes = m.approximateBytes;
    if (installed && sources_.installedBytes) {
        // A file put in the folder by hand is shown as it is, not as the catalogue lists it.
        if (const auto held = sources_.installedBytes(m.fileName); held > 0) bytes = held;
    }
    // A size below one byte means that none is known, and the fact is left out.
    if (bytes >= 1) facts.append(fact("internaldrive", QString::fromStdString(LorvanCore::fileSizeDescription(bytes))));
    if (m.secondsPerEightSeconds) facts.append(fact("timer", speedText(*m.secondsPerEightSeconds)));

    QString trailing;
    // -1 tells the view that no fraction is known. A download that has not reported one yet shows
    // its progress without a percentage.
    double fraction = -1;
    QString percent;
    // A running download is tested before the installed set, so a row whose file is being fetched
    // shows progress whatever the folder holds. Otherwise an absent model offers Get if it has a
    // link and nothing if it has none, and a present one offers Delete.
    if (auto progress = downloads_.find(m.fileName); progress != downloads_.end()) {
        trailing = QStringLiteral("progress");
        if (progress->second.fraction) {
            fraction = *progress->second.fraction;
            percent = percentText(fraction);
        }
    } else if (!installed) {
        trailing = m.downloadURL ? QStringLiteral("get") : QString();
    } else {
        trailing = QStringLiteral("delete");
    }
    // Both stored ids count in both choosers. The dictation model stays protected even while an
    // endpoint has taken over, because its id is still in the settings and is used again later.
    const bool inUse = m.fileName == settings_.dictationModelRaw() || m.fileName == settings_.meetingModelRaw();
    // downloadError_ does not say which model it belongs to. It is shown on the row whose download
    // was asked for last, and only while that row offers Get, so a retry that is running hides it.
    const bool failed = trailing == QLatin1String("get") && downloadAsked_ == m.fileName && downloadError_;
    return {{"id", QString::fromStdString(m.fileName)},
            {"kind", QStringLiteral("whisper")},
            {"title", QString::fromStdString(m.displayName)},
            {"badges", badges},
            {"facts", facts},
            {"selected", selected},
            {"trailing", trailing},
            {"fraction", fraction},
            {"percent", percent},
            {"deleteEnabled", !inUse},
            {"deleteHelp", inUse ? QStringLiteral("In use by dictation or meetings. Select another model first.")
                                 : QStringLiteral("Delete this download")},
            {"note", QString::fromStdString(m.note)},
            {"strengths", ModelRows::textList(m.strengths)},
            {"weaknesses", ModelRows::textList(m.weaknesses)},
            {"infoURL", QString::fromStdString(m.infoURL.value_or(""))},
            {"expanded", expandedDetails_ == m.fileName},
            {"verbatimHint", selected && m.verbatim == LorvanCore::VerbatimSupport::native},
            {"failure", failed ? QString::fromStdString(*downloadError_) : QString()}};
}

QVariantMap ModelsPaneModel::parakeetRow(Chooser chooser) const {
    const bool selected = active(chooser) && currentID(chooser) == parakeetID;
    // False when the package is neither here nor fetchable in a form that runs here. The row then
    // loses its recommendation and its Get button and carries the bundle hint instead.
    const bool obtainable = parakeetInstalled_ || parakeetFetchable_;
    const std::string folder = sources_.parakeetFolder ? sources_.parakeetFolder() : std::string();
    // What cannot run here is recommended to nobody.
    QVariantList badges;
    if (obtainable) badges.append(badge(QStringLiteral("Recommended by Miravo")));
    if (!obtainable) badges.append(badge(QStringLiteral("needs its converted bundle"), true));
    else if (!parakeetInstalled_)
        badges.append(badge(pickedWhileDownloading_.contains(parakeetID) ? QStringLiteral("used once downloaded")
                                                                         : QStringLiteral("not downloaded")));
    QString trailing;
    // A reported stage comes first. The spinner covers the time when the download has been asked
    // for but no stage is known, and Get appears only when nothing is under way and the package is
    // missing.
    if (parakeet_.first != ParakeetStage::idle) trailing = QStringLiteral("parakeetProgress");
    else if (parakeetDownloading_) trailing = QStringLiteral("spinner");
    else if (!parakeetInstalled_ && obtainable) trailing = QStringLiteral("get");
    const char* note =
        chooser == Chooser::dictation
            ? "About a twentieth of a second per dictation instead of about one. Cannot be told the language or "
              "given your Dictionary, so names and mixed German and English come out less reliably than with "
              "Whisper."
            : "NVIDIA Parakeet, retrained. Writes an hour of speech in seconds, so the transcript never falls "
              "behind. Cannot be told the language, only kept to the right alphabet; Whisper is steadier when a "
              "meeting mixes German and English.";
    // The keys match those of whisperRow(), so one view can show both kinds, except that
    // bundleHint takes the place of failure. Deleting is off, and no trailing value above offers
    // it.
    return {{"id", QString::fromLatin1(parakeetID)},
            {"kind", QStringLiteral("parakeet")},
            {"title", QString::fromLatin1(parakeetName)},
            {"badges", badges},
            // No timer fact: its figure was taken on another maker's neural processor, not on this one.
            {"facts",
             QVariantList{fact("internaldrive", QString::fromStdString(LorvanCore::fileSizeDescription(parakeetBytes))),
                          fact("cpu", platformText("Neural Engine"))}},
            {"selected", selected},
            {"trailing", trailing},
            {"fraction", parakeet_.first == ParakeetStage::downloading ? parakeet_.second : -1.0},
            {"percent", parakeet_.first == ParakeetStage::downloading ? percentText(parakeet_.second) : QString()},
            {"deleteEnabled", false},
            {"deleteHelp", QString()},
            {"note", QString::fromLatin1(note)},
            {"strengths", ModelRows::textList({"The fastest here, by far", "Keeps up with a meeting as it happens",
                                               "Runs on the Neural Engine, light on the battery"})},
            {"weaknesses", ModelRows::textList({"Cannot be told the language", "Does not take your Dictionary",
                                                "Less steady than Whisper when German and English mix"})},
            {"infoURL", QString()},
            {"expanded", expandedDetails_ == std::string(parakeetID)},
            {"verbatimHint", false},
            {"bundleHint", obtainable ? QString() : ModelRows::parakeetBundleHint(folder)}};
}

QVariantMap ModelsPaneModel::chooserMap(Chooser chooser) const {
    // Left empty while an endpoint transcribes dictation: no row matches then, and the whole list
    // goes under the browse group.
    const std::string current = active(chooser) ? currentID(chooser) : std::string();
    const bool parakeetChosen = current == parakeetID;
    const bool open = chooser == Chooser::dictation ? showingMoreSpeechModels_ : showingMoreMeetingModels_;
    // The browse group's rows are made only while it is open: a long catalogue costs nothing closed.
    QVariantList chosen;
    QVariantList rest;
    qsizetype restCount = 0;
    const auto place = [&](bool isChosen, auto makeRow) {
        if (isChosen) {
            chosen.append(makeRow());
        } else {
            // Counted even while the group is closed, because the label shows the number. With
            // Parakeet and six catalogue models, one of them chosen, it reads "Browse models · 6
            // available".
            ++restCount;
            if (open) rest.append(makeRow());
        }
    };
    // Parakeet has its own kind of row and stands ahead of the catalogue's models in whichever
    // group it lands.
    place(parakeetChosen, [&] { return parakeetRow(chooser); });
    for (const auto& m : catalogue_) place(m.fileName == current, [&] { return whisperRow(m, chooser); });
    return {
        {"chosen", chosen},
        {"rest", rest},
        {"browseShown", restCount > 0},
        {"browseLabel", QStringLiteral("Browse models · ") + QString::number(restCount) + QStringLiteral(" available")},
        {"browseOpen", open}};
}

QVariantMap ModelsPaneModel::dictationChooser() const {
    return chooserMap(Chooser::dictation);
}

QVariantMap ModelsPaneModel::meetingChooser() const {
    return chooserMap(Chooser::meeting);
}

QString ModelsPaneModel::meetingModelName() const {
    const auto& raw = settings_.meetingModelRaw();
    if (raw == parakeetID) return QString::fromLatin1(parakeetName);
    if (const auto* m = model(raw)) return QString::fromStdString(m->displayName);
    // A stored id that the catalogue does not hold is shown as it is, so the line is not left
    // blank.
    return QString::fromStdString(raw);
}

bool ModelsPaneModel::meetingSameAsDictation() const {
    return settings_.meetingModelRaw() == settings_.dictationModelRaw();
}

bool ModelsPaneModel::meetingRemoteNote() const {
    return settings_.transcribesRemotely();
}

void ModelsPaneModel::setShowingMeetingModels(bool open) {
    if (open == showingMeetingModels_) return;
    showingMeetingModels_ = open;
    Q_EMIT changed();
}

void ModelsPaneModel::setBrowseOpen(const QString& chooser, bool open) {
    const auto which = chooserNamed(chooser);
    if (!which) return;
    (*which == Chooser::dictation ? showingMoreSpeechModels_ : showingMoreMeetingModels_) = open;
    Q_EMIT changed();
}

// A click on a row ends in one of three ways: a model that is present is written to the settings
// at once, a missing one is parked and fetched, and an unknown id is ignored. Parakeet goes
// through the same steps with its own flags, since it is not looked up in the catalogue.
void ModelsPaneModel::choose(const QString& chooserName, const QString& idText) {
    const auto chooser = chooserNamed(chooserName);
    if (!chooser) return;
    const std::string id = idText.toStdString();
    if (id == parakeetID) {
        if (parakeetInstalled_) {
            // An older pick of the same model is dropped first, so that it cannot be applied a
            // second time later on.
            pickedWhileDownloading_.erase(id);
            write(*chooser, id);
            return;
        }
        // Nothing to fetch that would run here: the row's note says where the bundle goes.
        if (!parakeetFetchable_) return setExpanded(idText, true);
        // Parked before the download is asked for, because the callback of downloadParakeet()
        // looks for the pick and may run before that call returns.
        pickedWhileDownloading_[id] = *chooser;
        downloadParakeet();
        Q_EMIT changed();
        return;
    }
    if (!model(id)) return;
    rereadBeforeDownload(id);
    // Looked up again on purpose: the step before may have replaced the catalogue, which would
    // leave an older pointer dangling and may even have removed the model.
    const auto* m = model(id);
    if (!m) return;
    // A model without a download link is written although it is not listed as installed, as there
    // is no download whose end could be waited for.
    if (installed_.contains(id) || !m->downloadURL) {
        pickedWhileDownloading_.erase(id);
        write(*chooser, id);
        return;
    }
    // Taken once the file is on disk, by the chooser clicked last.
    pickedWhileDownloading_[id] = *chooser;
    // A download already running, perhaps started with Get, is not started twice; the parked pick
    // alone makes it the chosen model at the end.
    if (!downloads_.contains(id)) startDownload(*m);
    // Picks up the download just started, so that the row can change from Get to progress at once.
    read();
    Q_EMIT changed();
}

// Fetches a model without choosing it: nothing is parked, so the settings stay as they are when
// the file arrives.
void ModelsPaneModel::get(const QString& idText) {
    const std::string id = idText.toStdString();
    if (id == parakeetID) {
        if (parakeetFetchable_) downloadParakeet();
        Q_EMIT changed();
        return;
    }
    rereadBeforeDownload(id);
    // The second test matters after the reread above: a file that turned up in the folder is now
    // in installed_ and is not fetched.
    if (const auto* m = model(id); m && !installed_.contains(id)) startDownload(*m);
    read();
    Q_EMIT changed();
}

void ModelsPaneModel::startDownload(const SpeechModel& m) {
    if (!sources_.download) return;
    // Remembered so that whisperRow() can put a later failure on this row.
    downloadAsked_ = m.fileName;
    sources_.download(m);
}

void ModelsPaneModel::rereadBeforeDownload(const std::string& id) {
    const auto* m = model(id);
    // Looking at the folder again is worthwhile only where a download would follow: for a known
    // model with a link that is neither installed nor being fetched.
    if (!m || installed_.contains(id) || !m->downloadURL || downloads_.contains(id)) return;
    // A file put in the folder by hand since the pane last looked is found, not fetched again.
    if (sources_.refreshModels) sources_.refreshModels();
    // Replaces catalogue_, so pointers that the caller got from model() before this call are no
    // longer valid.
    read();
}

void ModelsPaneModel::cancelDownload(const QString& id) {
    if (const auto* m = model(id.toStdString()); m && sources_.cancelDownload) sources_.cancelDownload(*m);
    read();
    Q_EMIT changed();
}

void ModelsPaneModel::downloadParakeet() {
    // One download at a time. Without a source the flag stays false, so the row does not show a
    // spinner that nothing would end.
    if (parakeetDownloading_ || !sources_.downloadParakeet) return;
    // Set before the call because the callback clears it, and the callback may run before the call
    // returns.
    parakeetDownloading_ = true;
    std::weak_ptr<ModelsPaneModel*> weak = self_;
    sources_.downloadParakeet([weak] {
        auto self = weak.lock();
        // The pane was destroyed while the download ran. The package stays where the download put
        // it, but no choice is written.
        if (!self) return;
        auto& pane = **self;
        pane.parakeetDownloading_ = false;
        // The callback brings no result, so the presence is probed again. After a failed download
        // the flag stays false and the parked pick remains for another try.
        pane.parakeetInstalled_ = pane.sources_.parakeetPresent && pane.sources_.parakeetPresent();
        if (auto pick = pane.pickedWhileDownloading_.find(parakeetID);
            pane.parakeetInstalled_ && pick != pane.pickedWhileDownloading_.end()) {
            // Copied out first, because erasing the pick ends the iterator's validity.
            const Chooser chooser = pick->second;
            pane.pickedWhileDownloading_.erase(pick);
            pane.write(chooser, parakeetID);
        }
        Q_EMIT pane.changed();
    });
}

void ModelsPaneModel::setExpanded(const QString& id, bool expanded) {
    // One row's details are open at a time, and opening another replaces it. A request to close a
    // row that is not the open one changes nothing about the one that is.
    if (expanded) expandedDetails_ = id.toStdString();
    else if (expandedDetails_ == id.toStdString()) expandedDetails_.reset();
    Q_EMIT changed();
}

// --- deleting

void ModelsPaneModel::askToDelete(const QString& id) {
    const auto* m = model(id.toStdString());
    if (!m || !installed_.contains(m->fileName)) return;
    // A copy and not a pointer, since the catalogue may be replaced while the question is on
    // screen.
    pendingDeletion_ = *m;
    Q_EMIT changed();
}

QString ModelsPaneModel::deletionTitle() const {
    if (!pendingDeletion_) return {};
    return QStringLiteral("Delete ") + QString::fromStdString(pendingDeletion_->displayName) + QLatin1Char('?');
}

void ModelsPaneModel::confirmDeletion() {
    if (pendingDeletion_ && sources_.deleteModel) sources_.deleteModel(*pendingDeletion_);
    // Cleared even when there is no delete source, so the question closes in any case.
    pendingDeletion_.reset();
    // Reads the installed set again, so that the row can go from Delete back to Get.
    read();
    Q_EMIT changed();
}

void ModelsPaneModel::dismissDeletion() {
    pendingDeletion_.reset();
    Q_EMIT changed();
}

// --- custom models

void ModelsPaneModel::setCustomURL(const QString& text) {
    if (text == customURL_) return;
    customURL_ = text;
    // The reason belonged to the link as it was before; editing the field withdraws it.
    customLinkError_.clear();
    Q_EMIT changed();
}

bool ModelsPaneModel::canAddCustom() const {
    // Spaces and tabs alone do not count as a link.
    return !platform::text::trimmingSpacesAndTabs(customURL_.toStdString()).empty();
}

void ModelsPaneModel::addCustomModel() {
    if (!canAddCustom() || !sources_.addCustomModel) return;
    // A refused link stays in the field for the user to mend, with the folder's reason beneath it.
    const auto added = sources_.addCustomModel(customURL_.toStdString());
    if (!added) {
        const auto why = sources_.downloadError ? sources_.downloadError() : std::nullopt;
        customLinkError_ = QString::fromStdString(why.value_or("That link could not be added."));
        Q_EMIT changed();
        return;
    }
    // Emptied only after the link was accepted.
    customURL_.clear();
    customLinkError_.clear();
    // The new model is fetched but not chosen: no pick is parked, so dictation and meetings keep
    // the models they have.
    startDownload(*added);
    read();
    Q_EMIT changed();
}

void ModelsPaneModel::openModelsFolder() {
    if (sources_.openFolder) sources_.openFolder(LorvanCore::AppSettings::modelsDirectory());
}

void ModelsPaneModel::openLink(const QString& link) {
    // Rows without further information carry an empty link, which is ignored here.
    if (sources_.openLink && !link.isEmpty()) sources_.openLink(link.toStdString());
}

// --- speakers

QString ModelsPaneModel::speakerStatus() const {
    // Presence wins over everything else. If the models are absent, the text says whether they
    // will come by themselves or have to be put in place by hand.
    if (speakersInstalled_) return platformText("pyannote community-1, running on this Mac");
    return speakersFetchable_ ? QStringLiteral("pyannote community-1 · downloads with the first meeting")
                              : QStringLiteral("pyannote community-1 · needs its converted bundle");
}

QString ModelsPaneModel::speakerNote() const {
    // The order of the cases decides the note: nothing once the models are installed, then a
    // failed fetch with its reason, then nothing while a fetch is still possible, and last the way
    // to the converted bundle. A failure is therefore told even when another fetch could succeed.
    if (speakersInstalled_) return {};
    const QString meanwhile = QStringLiteral(
        "Meetings tell their speakers apart by comparing the voices' sound instead, which is less "
        "sure when two people talk at once.");
    if (speakerFailure_)
        return QStringLiteral("The speaker-separation models could not be fetched: ") +
               QString::fromStdString(*speakerFailure_) + QStringLiteral(". ") + meanwhile;
    if (speakersFetchable_) return {};
    const QString folder =
        QString::fromStdString(sources_.speakerModelsFolder ? sources_.speakerModelsFolder() : std::string());
    return QStringLiteral(
               "The hub publishes these models compiled for another platform, which Miravo cannot read "
               "here: they run from their converted bundle in ") +
           folder + QStringLiteral(" (") + QString::fromStdString(LorvanCore::AppBundle::modelsManual()) + QStringLiteral("). ") +
           meanwhile;
}

void ModelsPaneModel::downloadSpeakers() {
    if (speakersLoading_ || !speakersFetchable_ || !sources_.prepareSpeakers) return;
    // Set and signalled before the work starts, so the view can show it and a second click is
    // turned away above.
    speakersLoading_ = true;
    Q_EMIT changed();
    std::weak_ptr<ModelsPaneModel*> weak = self_;
    sources_.prepareSpeakers([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto& pane = **self;
        pane.speakersLoading_ = false;
        pane.speakersInstalled_ = pane.sources_.speakerModelsPresent && pane.sources_.speakerModelsPresent();
        // Reads the reason for a failure as well, which speakerNote() then shows; without this the
        // row would just fall back to its earlier state.
        pane.readSpeechPackage();
        Q_EMIT pane.changed();
    });
}

// --- reading

void ModelsPaneModel::appear() {
    // A design preview keeps the state it was built with and does not look at the disk or the
    // stored tokens.
    if (designPreview_) return;
    if (sources_.refreshModels) sources_.refreshModels();
    if (sources_.speakerModelsPresent) speakersInstalled_ = sources_.speakerModelsPresent();
    if (sources_.parakeetPresent) parakeetInstalled_ = sources_.parakeetPresent();
    // The draft starts over from the stored token whenever the pane appears, so a key that was
    // typed but not saved is dropped. It is emptied first in case there is no token source.
    apiKeyDraft_.clear();
    if (sources_.token) apiKeyDraft_ = sources_.token(settings_.cloud().credentialAccount()).value_or("");
    if (textModels_) textModels_->appear();
    // Comes after the folder was looked at again, so a parked pick whose file arrived while the
    // pane was closed can be applied now.
    refresh();
}

void ModelsPaneModel::setTextModels(TextModelsModel* textModels) {
    // Cuts all connections from the former model to the pane, or it would go on refreshing the
    // badges after being replaced.
    if (textModels_) disconnect(textModels_, nullptr, this, nullptr);
    textModels_ = textModels;
    // The settings announce a change before they hold it, so the badges are read again once the Text
    // tab's change is made: choosing "passthrough" would otherwise still read "Leaves this computer".
    if (textModels_) connect(textModels_, &TextModelsModel::changed, this, &ModelsPaneModel::jobsChanged);
    Q_EMIT textModelsChanged();
}

// Takes over the state of the sources without any signal; methods that change what is shown emit
// one afterwards. An unset callback leaves its member as it was, except for the download error,
// which is cleared.
void ModelsPaneModel::read() {
    if (sources_.catalogue) catalogue_ = sources_.catalogue();
    if (sources_.downloads) downloads_ = sources_.downloads();
    if (sources_.parakeetStage) parakeet_ = sources_.parakeetStage();
    if (sources_.installed) installed_ = sources_.installed();
    downloadError_ = sources_.downloadError ? sources_.downloadError() : std::nullopt;
    readSpeechPackage();
}

void ModelsPaneModel::refresh() {
    // Kept for comparison, since read() overwrites the set; an arrived file shows as a difference
    // between the two.
    const auto before = installed_;
    read();
    if (installed_ != before) {
        // Only the picks whose file arrived; the others wait for their download.
        for (auto pick = pickedWhileDownloading_.begin(); pick != pickedWhileDownloading_.end();) {
            // Parakeet is left out because its download callback applies its pick. With picks a
            // for dictation and b for meetings and only a on disk, dictation is switched to a and
            // b stays parked.
            if (pick->first != parakeetID && installed_.contains(pick->first)) {
                // Copied by value, because the erase that follows destroys the entry and write()
                // still needs both parts.
                const auto [id, chooser] = *pick;
                pick = pickedWhileDownloading_.erase(pick);
                write(chooser, id);
            } else {
                ++pick;
            }
        }
    }
    Q_EMIT changed();
}

void ModelsPaneModel::restart() {
    tab_ = ModelJobGroup::speechToText;
    // Downloads are not stopped here. A file that arrives after this is kept, but it no longer
    // becomes the chosen model by itself.
    pickedWhileDownloading_.clear();
    downloadAsked_.reset();
    expandedDetails_.reset();
    pendingDeletion_.reset();
    customURL_.clear();
    customLinkError_.clear();
    showingMeetingModels_ = showingMoreSpeechModels_ = showingMoreMeetingModels_ = false;
    // The endpoint choosers keep state of their own and are closed too, so the pane opens next
    // time as if new.
    speechEndpoints_->close();
    if (textModels_) textModels_->restart();
    Q_EMIT tabChanged();
    Q_EMIT changed();
}

// --- texts

QVariantMap ModelsPaneModel::texts() {
    const auto shown = platformText;
    // Fixed texts that the views look up by key, so a renamed key has to be changed in the views
    // as well. shown() wraps the ones that name this Mac. The placeholder and the browse link are
    // taken from LorvanCore and so follow the hub address defined there.
    return {
        {"heading", QStringLiteral("A mind for every task.")},
        {"subheading", QStringLiteral("Choose how Miravo listens, writes and recognises speakers.")},
        {"dictationModel", QStringLiteral("Dictation model")},
        {"dictationModelDetail", shown("On this Mac, or an endpoint that transcribes for you. Meetings always use "
                                       "the model on this Mac, below.")},
        {"sameAsDictation", QStringLiteral("same as dictation")},
        {"meetingRemoteNote", shown("Always on this Mac. A two-hour recording is far past the upload limits these "
                                    "endpoints accept, so meetings are not sent.")},
        {"verbatimHint", QStringLiteral("Turn on \"Write down every word\" under Settings > Dictation to keep "
                                        "fillers. Polishing is skipped while it is on.")},
        {"get", QStringLiteral("Get")},
        {"cancel", QStringLiteral("Cancel")},
        {"delete", QStringLiteral("Delete")},
        {"deleteMessage", shown("The file is removed from this Mac. You can download it again later.")},
        {"addSpeechModel", QStringLiteral("Add a custom speech model")},
        {"addByLink", QStringLiteral("Add a Whisper model by link")},
        {"addByLinkDetail",
         QStringLiteral("Any model in ggml format — for example from Hugging Face. A page link works; it is "
                        "converted to the download link for you. Files dropped into the models folder are picked "
                        "up as well.")},
        {"linkPlaceholder",
         QString::fromLatin1(LorvanCore::ModelHubAddress::base) + QStringLiteral("/…/resolve/main/ggml-model.bin")},
        {"browseURL", QString::fromStdString(LorvanCore::ModelCatalog::browseURL())},
        {"add", QStringLiteral("Add")},
        {"browseWhisper", QStringLiteral("Browse Whisper models on Hugging Face")},
        {"openModelsFolder", QStringLiteral("Open models folder")},
        {"about", QStringLiteral("About this model")},
        {"strengths", QStringLiteral("Strengths")},
        {"weaknesses", QStringLiteral("Weaknesses")},
        {"moreInformation", QStringLiteral("More information")},
        {"speakerExplanation",
         QStringLiteral("Once a meeting is over, finds who is speaking moment by moment — including when two "
                        "people talk at once — and compares every voice with every other across the whole "
                        "meeting. Nothing about a voice is stored, and nothing is carried between meetings.")},
        {"downloadSpeakers", QStringLiteral("Download now (21 MB)")},
    };
}

}  // namespace LorvanApp
