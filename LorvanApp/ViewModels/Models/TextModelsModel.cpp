/*
 * Runs the language model pane: picking a local model or an endpoint, editing the endpoint in a
 * form, and setting up polishing and meeting notes. The settings are the shared state, where a
 * non-empty localModelID means that a local model is chosen over the active endpoint. Setters
 * write to the settings and emit changed(), after which views read the getters again. Downloads,
 * the local server, tokens and network requests go through the callbacks in Runner, which are
 * checked for presence before use. Listing and testing end in a callback, with a flag to block a
 * second run meanwhile.
 */
#include "LorvanApp/ViewModels/Models/TextModelsModel.h"

#include <QPointer>

#include <algorithm>
#include <cstdio>

#include "LorvanApp/ViewModels/Bridge/QtText.h"
#include "LorvanApp/ViewModels/Models/ModelRows.h"
#include "LorvanCore/Endpoints/EndpointPreset.h"
#include "LorvanCore/Models/ModelHubAddress.h"
#include "LorvanCore/Polishing/PolishInstructions.h"
#include "LorvanCore/Polishing/PolishRouter.h"
#include "LorvanCore/Prompts/SummaryPrompt.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/NumberText.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace LorvanApp {

using LorvanCore::LocalLLM;
using LorvanCore::PolishBackendKind;
using LorvanCore::SummaryBackend;
using LorvanCore::TranscriptionLanguage;

namespace {

// The hosted model-serving provider's preset, first in the menu and the one recommended.
constexpr const char* recommendedPreset = "vantora";

QVariantMap badge(const char* text, bool orange = false) {
    return ModelRows::badge(platformText(text), orange);
}

// The format must take exactly one double. Text beyond 63 characters would be cut off, as the
// buffer also holds the terminator.
std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

// The preview knows two languages: a setting other than English starts it in German.
TextModelsModel::TextModelsModel(LorvanCore::AppSettings& settings, SettingsViewModel& notifier, Runner runner,
                                 QObject* parent)
    : EndpointEditor(parent),
      settings_(settings),
      runner_(std::move(runner)),
      previewLanguage_(settings.language() == TranscriptionLanguage::english ? TranscriptionLanguage::english
                                                                              : TranscriptionLanguage::german) {
    // The getters read the settings directly, so a setting they use needs its signal in this list
    // to refresh the views when it changes elsewhere. The signals must share one signature, or the
    // braced list has no single element type.
    for (auto signal :
         {&SettingsViewModel::polishBackendRawChanged, &SettingsViewModel::summaryBackendRawChanged,
          &SettingsViewModel::localModelIDChanged, &SettingsViewModel::localModelEnabledChanged,
          &SettingsViewModel::activeEndpointIDChanged, &SettingsViewModel::cloudEndpointChanged,
          &SettingsViewModel::cloudModelChanged, &SettingsViewModel::notesModelChanged,
          &SettingsViewModel::polishPromptRawChanged, &SettingsViewModel::summaryPromptRawChanged,
          &SettingsViewModel::emailShortParagraphsChanged, &SettingsViewModel::emailBlankLinesChanged,
          &SettingsViewModel::emailBulletsChanged, &SettingsViewModel::languageRawChanged,
          &SettingsViewModel::endpointNameChanged, &SettingsViewModel::cloudPresetIDChanged,
          &SettingsViewModel::cloudFormatRawChanged})
        connect(&notifier, signal, this, &TextModelsModel::changed);
}

void TextModelsModel::refresh() {
    Q_EMIT changed();
}

// Drops the pane's drafts, messages and open groups without touching the settings. The
// listingModels and testing flags are left alone, because a request may still be running and its
// callback is what clears them.
void TextModelsModel::restart() {
    previewLanguage_ = settings_.language() == TranscriptionLanguage::english ? TranscriptionLanguage::english
                                                                               : TranscriptionLanguage::german;
    showingMoreModels_ = showingPrompt_ = false;
    // It has to be emptied for the saved instructions to show again, since promptEditorShown()
    // fills the draft only when it is empty.
    draftPrompt_.clear();
    customLink_.clear();
    customLinkError_.clear();
    configuringEndpointID.reset();
    tokenStatus.reset();
    modelListProblem.reset();
    testResult.reset();
    Q_EMIT changed();
}

void TextModelsModel::appear() {
    // Replaces the draft with the token stored for the current endpoint's account, so text typed
    // earlier and not saved is lost here.
    apiKeyDraft = storedToken(settings_.cloud().credentialAccount());
    formTask();
    Q_EMIT changed();
}

// Returns an empty string both without a keyring callback and without a stored token; formTask()
// treats either as a reason not to ask the endpoint.
std::string TextModelsModel::storedToken(const std::string& account) const {
    if (!runner_.token) return {};
    return runner_.token(account).value_or("");
}

// Without the callback a model counts as not downloaded, which puts the whole catalogue into
// hiddenModels().
bool TextModelsModel::isDownloaded(const LocalLLM& model) const {
    return runner_.isDownloaded && runner_.isDownloaded(model);
}

bool TextModelsModel::runnerRunning() const {
    return runner_.state && runner_.state().kind == Runner::Kind::running;
}

std::optional<LocalLLM> TextModelsModel::selectedLocal() const {
    auto model = settings_.localModel();
    // Refuses a model that is not the one whose ID is stored, so that download(), start() and
    // deleteModel() cannot act on a different one.
    if (!model || model->id != settings_.localModelID()) return std::nullopt;
    return model;
}

// --- the chooser

QString TextModelsModel::textModelName() const {
    // A chosen local model takes precedence over the endpoint. If the settings no longer find it
    // by its ID, a general label stands in, rather than the name of an endpoint that is not in
    // use.
    if (!settings_.localModelID().empty()) {
        const auto model = settings_.localModel();
        return model ? toQString(model->name) : platformText("The model on this Mac");
    }
    const auto cloud = settings_.cloud();
    // Checked before the saved names, so an endpoint that is not usable yet is not presented as
    // the model in use.
    if (cloud.problem()) return QStringLiteral("Language model");
    for (const auto& saved : settings_.savedEndpoints())
        if (saved.id.uuidString() == settings_.activeEndpointID()) return toQString(saved.displayName());
    // Reached when no saved endpoint has the active ID; the model name is then the best label
    // left.
    return toQString(cloud.model);
}

bool TextModelsModel::runtimeMissing() const {
    // A missing callback counts as a missing runtime.
    return !runner_.runtimeInstalled || !runner_.runtimeInstalled();
}

QString TextModelsModel::runtimeHint() {
    return platformText("To run a model on this Mac, install llama.cpp: `brew install llama.cpp`. Downloading one "
                        "without it is allowed but it cannot be started.");
}

// Builds one chooser row, shared by shownModels() and hiddenModels(). Facts the catalogue has no
// value for are left out rather than shown as zero.
QVariantMap TextModelsModel::localRow(const LocalLLM& model) const {
    const bool selected = settings_.localModelID() == model.id;
    const bool downloaded = isDownloaded(model);
    QVariantList badges{badge("on this Mac")};
    if (!downloaded) badges.append(badge("not downloaded"));
    // The runner's state names no model, so running is credited to the selected row and to no
    // other.
    if (selected && runnerRunning()) badges.append(badge("running"));
    // A model added by link has no size known to the catalogue.
    QVariantList facts;
    if (model.sizeBytes > 0) facts.append(ModelRows::fact("internaldrive", toQString(model.sizeDescription())));
    // One decimal for the time and none for the memory: 1.84 gives "1.8s / dictation", and 5.6 in
    // the line below gives "6 GB in memory".
    if (model.secondsPerDictation)
        facts.append(ModelRows::fact("timer", toQString(formatted("%.1fs / dictation", *model.secondsPerDictation))));
    if (model.memoryGB) facts.append(ModelRows::fact("memorychip", toQString(formatted("%.0f GB in memory", *model.memoryGB))));
    facts.append(ModelRows::fact("lock.fill", platformText("nothing leaves this Mac")));
    return {{"id", toQString(model.id)},
            {"title", toQString(model.name)},
            {"badges", badges},
            {"facts", facts},
            {"selected", selected},
            {"note", toQString(model.note)},
            {"strengths", ModelRows::textList(model.strengths)},
            {"weaknesses", ModelRows::textList(model.weaknesses)}};
}

// Together with hiddenModels() this splits the catalogue by one test, isDownloaded(), so a model
// moves between the two groups as soon as the runner's answer for it changes. Catalogue order is
// kept in both.
QVariantList TextModelsModel::shownModels() const {
    QVariantList rows;
    for (const auto& model : settings_.textModelCatalog())
        if (isDownloaded(model)) rows.append(localRow(model));
    return rows;
}

QVariantList TextModelsModel::hiddenModels() const {
    QVariantList rows;
    for (const auto& model : settings_.textModelCatalog())
        if (!isDownloaded(model)) rows.append(localRow(model));
    return rows;
}

QString TextModelsModel::browseLabel() const {
    // Kept in a variable so that begin() and end() belong to the same list. With six models of
    // which two are downloaded, the label counts 4.
    const auto catalogue = settings_.textModelCatalog();
    const auto hidden =
        std::count_if(catalogue.begin(), catalogue.end(), [&](const LocalLLM& m) { return !isDownloaded(m); });
    return QStringLiteral("Browse models · %1 available").arg(hidden);
}

// Open by the user's choice or because of the chosen model. Setting the flag to false therefore
// does not close the group while the chosen model is still to be downloaded.
bool TextModelsModel::browseOpen() const {
    if (showingMoreModels_) return true;
    // A chosen model that is not here yet keeps its group open.
    for (const auto& model : settings_.textModelCatalog())
        if (model.id == settings_.localModelID() && !isDownloaded(model)) return true;
    return false;
}

void TextModelsModel::setBrowseOpen(bool open) {
    showingMoreModels_ = open;
    Q_EMIT changed();
}

QVariantList TextModelsModel::endpoints() const {
    QVariantList rows;
    // The active endpoint ID can stay set while a local model is chosen, so selected below needs
    // both tests. With a local model chosen, no endpoint row is selected.
    const bool localChosen = !settings_.localModelID().empty();
    for (const auto& saved : settings_.savedEndpoints()) {
        const auto endpoint = saved.endpoint();
        const bool configured = !endpoint.problem();
        const bool leaves = endpoint.sendsDataOffMachine();
        QVariantList badges;
        if (saved.presetID == recommendedPreset) badges.append(badge("Recommended by Miravo"));
        badges.append(badge(leaves ? "hosted" : "on this Mac"));
        if (!configured) badges.append(badge("not configured", true));
        QVariantList facts;
        // Host and destination are shown only for a usable endpoint; a half-filled one has the
        // orange badge instead.
        if (configured) {
            facts.append(ModelRows::fact("network", ModelRows::hostOf(saved.url)));
            facts.append(leaves ? ModelRows::fact("arrow.up.right", QStringLiteral("dictations are sent to this server"))
                                : ModelRows::fact("lock.fill", platformText("nothing leaves this Mac")));
        }
        rows.append(QVariantMap{{"id", toQString(saved.id.uuidString())},
                                {"title", toQString(saved.displayName())},
                                {"badges", badges},
                                {"facts", facts},
                                {"configured", configured},
                                {"configuring", configuringEndpointID == saved.id.uuidString()},
                                {"selected", !localChosen && saved.id.uuidString() == settings_.activeEndpointID()}});
    }
    return rows;
}

QVariantList TextModelsModel::presets() {
    auto presets = LorvanCore::EndpointPreset::all();
    std::stable_sort(presets.begin(), presets.end(), [](const auto& a, const auto&) { return a.id == recommendedPreset; });
    QVariantList entries;
    for (const auto& preset : presets)
        entries.append(QVariantMap{
            {"id", toQString(preset.id)},
            {"title", toQString(preset.name) +
                          (preset.id == recommendedPreset ? QStringLiteral(" · Recommended by Miravo") : QString())}});
    return entries;
}

// The total is unknown for some downloads. The text is then the received size followed by
// "downloaded"; with a total it reads as one size "of" the other.
QString TextModelsModel::downloadLabel(std::int64_t received, std::optional<std::int64_t> total) {
    const auto text = toQString(platform::text::fileSizeText(received));
    if (!total) return text + QStringLiteral(" downloaded");
    return text + QStringLiteral(" of ") + toQString(platform::text::fileSizeText(*total));
}

QVariantMap TextModelsModel::local() const {
    const auto model = selectedLocal();
    // With nothing to show, "shown" is the only key in the map, so a view has to test it before
    // reading the others.
    if (!model || !runner_.state) return {{"shown", false}};
    const auto state = runner_.state();
    // Indexed by the numeric value of the runner's kind: a kind with value 4 gives "running". The
    // order must follow the declaration of Runner::Kind, and a new kind needs an entry here, or
    // the index would run past the end.
    static const char* const forms[] = {"notDownloaded", "downloading", "ready", "starting", "running", "failed"};
    return {{"shown", true},
            {"form", QString::fromLatin1(forms[static_cast<int>(state.kind)])},
            {"download", model->sizeBytes > 0 ? QStringLiteral("Download ") + toQString(model->sizeDescription())
                                              : QStringLiteral("Download")},
            {"fraction", state.fraction.value_or(0)},
            {"progress", downloadLabel(state.received, state.total)},
            {"message", toQString(state.message)},
            {"running", QStringLiteral("Running on localhost:%1").arg(runner_.port)},
            {"launch", settings_.localModelEnabled()}};
}

// Makes a local model the chosen one; the callers emit changed(). Choosing the model that is
// already chosen does not stop its server.
void TextModelsModel::select(const LocalLLM& model) {
    // Stops the server while the old ID is still stored. After the next line the comparison would
    // find the IDs equal and the old model would go on running.
    if (settings_.localModelID() != model.id && runner_.stop) runner_.stop();
    settings_.setLocalModelID(model.id);
    // Runs for a repeated choice too, so the runner looks at the model again.
    if (runner_.refresh) runner_.refresh(model);
}

// Looks the ID up in the catalogue. An unknown one changes no setting, but changed() still goes
// out so that the views show the stored choice.
void TextModelsModel::chooseLocal(const QString& id) {
    for (const auto& model : settings_.textModelCatalog())
        if (toQString(model.id) == id) {
            select(model);
            break;
        }
    Q_EMIT changed();
}

void TextModelsModel::chooseEndpoint(const QString& id) {
    // A copy: the settings replace their list while the endpoint is selected.
    const auto endpoints = settings_.savedEndpoints();
    for (const auto& saved : endpoints) {
        if (toQString(saved.id.uuidString()) != id) continue;
        if (runner_.stop) runner_.stop();
        // The empty ID is what hands the work to the endpoint: the getters here test
        // localModelID() before they consider the cloud settings.
        settings_.setLocalModelID("");
        // Switches off starting the local model at launch as well, since the endpoint now does the
        // work.
        settings_.setLocalModelEnabled(false);
        settings_.selectEndpoint(saved.id);
        // The draft has to follow the endpoint. saveToken() stores it under the account of the
        // current endpoint, so a draft left from the previous one would end up under the wrong
        // host.
        apiKeyDraft = storedToken(saved.endpoint().credentialAccount());
        // This status and the test result describe the previous endpoint and would mislead beside
        // the new one.
        tokenStatus.reset();
        testResult.reset();
        break;
    }
    Q_EMIT changed();
}

void TextModelsModel::removeEndpoint(const QString& id) {
    // A copy, because removing changes the settings' list while saved still refers to an element
    // of the one being walked.
    const auto endpoints = settings_.savedEndpoints();
    for (const auto& saved : endpoints) {
        if (toQString(saved.id.uuidString()) != id) continue;
        // Done before the removal, so the form does not stay open for an endpoint that is gone.
        if (configuringEndpointID == saved.id.uuidString()) configuringEndpointID.reset();
        // The keyring's token stays: another endpoint of the host may use it.
        settings_.removeEndpoint(saved.id);
        break;
    }
    Q_EMIT changed();
}

void TextModelsModel::addEndpoint(const QString& presetID) {
    for (const auto& preset : LorvanCore::EndpointPreset::all()) {
        if (toQString(preset.id) != presetID) continue;
        // The returned endpoint supplies the ID for the form and the account for the token,
        // neither of which the preset gives.
        const auto saved = settings_.addEndpoint(preset);
        settings_.setLocalModelID("");
        if (runner_.stop) runner_.stop();
        apiKeyDraft = storedToken(saved.endpoint().credentialAccount());
        configuringEndpointID = saved.id.uuidString();
        // Comes last, because it reads the form's ID and the current endpoint, and both are set
        // above.
        formTask();
        break;
    }
    Q_EMIT changed();
}

// --- the endpoint form

void TextModelsModel::configure(const QString& id) {
    // A second press on the open row closes the form. The settings are left as they are, as edits
    // to name, URL and model were written when they were made.
    if (configuringEndpointID && toQString(*configuringEndpointID) == id) {
        configuringEndpointID.reset();
        Q_EMIT changed();
        return;
    }
    // Copied because selecting an endpoint can replace the settings' list during the loop.
    const auto endpoints = settings_.savedEndpoints();
    for (const auto& saved : endpoints) {
        if (toQString(saved.id.uuidString()) != id) continue;
        // The form edits the current endpoint settings, so its endpoint becomes the current one; a
        // chosen local model stays chosen.
        settings_.selectEndpoint(saved.id);
        apiKeyDraft = storedToken(saved.endpoint().credentialAccount());
        configuringEndpointID = saved.id.uuidString();
        formTask();
        break;
    }
    Q_EMIT changed();
}

// Asks for the model list when a form opens or its URL changes. It does so only with a form open,
// no list stored for this URL yet and a token stored for its account, so an existing list is not
// fetched again. An endpoint without a token is not asked from here; testConnection() lists its
// models after a success.
void TextModelsModel::formTask() {
    if (!configuringEndpointID || settings_.models(settings_.cloudEndpoint())) return;
    if (!storedToken(settings_.cloud().credentialAccount()).empty()) listModels();
}

void TextModelsModel::setApiKey(const QString& text) {
    // A field that writes back the text it was given ends here and causes no further changed().
    // The setters for name, URL and model below compare first for the same effect.
    if (text == apiKey()) return;
    apiKeyDraft = text.toStdString();
    Q_EMIT changed();
}

void TextModelsModel::setEndpointName(const QString& name) {
    if (toQString(settings_.endpointName()) == name) return;
    settings_.setEndpointName(name.toStdString());
    Q_EMIT changed();
}

void TextModelsModel::setEndpointURL(const QString& url) {
    if (toQString(settings_.cloudEndpoint()) == url) return;
    settings_.setCloudEndpoint(url.toStdString());
    // Must follow the new URL, as both the stored model list and the token account are looked up
    // from it. It runs for each edit of the field, and its own checks decide whether a request
    // goes out.
    formTask();
    Q_EMIT changed();
}

void TextModelsModel::setEndpointModel(const QString& model) {
    if (toQString(settings_.cloudModel()) == model) return;
    settings_.setCloudModel(model.toStdString());
    Q_EMIT changed();
}

void TextModelsModel::setRequestFormat(const QString& raw) {
    // An unknown raw value leaves the stored format in place. The signal is still emitted, so a
    // picker can fall back to what is stored.
    if (const auto format = LorvanCore::CloudAPIFormats::fromRawValue(raw.toStdString()))
        settings_.setCloudFormat(*format);
    Q_EMIT changed();
}

void TextModelsModel::choosePreset(const QString& presetID) {
    const auto& preset = LorvanCore::EndpointPreset::preset(presetID.toStdString());
    settings_.applyPreset(preset);
    // Fills in a name only where there is none. A name of two spaces is replaced by the preset's,
    // "Work" is kept, and the custom preset leaves a blank name blank.
    if (platform::text::trimmingSpacesAndTabs(settings_.endpointName()).empty() &&
        preset.id != LorvanCore::EndpointPreset::customID)
        settings_.setEndpointName(preset.name);
    // Read after the preset has been applied, because the account comes from the endpoint settings
    // that the preset may have changed.
    apiKeyDraft = storedToken(settings_.cloud().credentialAccount());
    formTask();
    Q_EMIT changed();
}

void TextModelsModel::saveToken() {
    try {
        // Exactly as typed: a token is never trimmed, and an empty field deletes the saved one.
        if (runner_.saveToken) runner_.saveToken(apiKeyDraft, settings_.cloud().credentialAccount());
    } catch (const platform::LocalizedError& error) {
        // A refusal ends the method here: there is no success message, no listing is started, and
        // the draft stays in the field for another try.
        tokenStatus = error.errorDescription();
        Q_EMIT changed();
        return;
    }
    tokenStatus = "Token saved.";
    // A new token may open up the model list, so it is asked for again even where one is stored.
    // The changed() that follows is still needed, as listModels() returns without a signal when a
    // listing is already running.
    listModels();
    Q_EMIT changed();
}

void TextModelsModel::listModels() {
    // One listing at a time: a call made during a run is dropped, not queued.
    if (listingModels || !runner_.listModels) return;
    // Set before the request is handed over, so the state is right even if the callback runs
    // immediately.
    listingModels = true;
    modelListProblem.reset();
    Q_EMIT changed();
    // The listing runs to its end even when the pane goes; its list lands in the settings.
    runner_.listModels([self = QPointer<TextModelsModel>(this)](std::optional<std::string> error) {
        // The pointer becomes null once the model is destroyed, and a late answer is then ignored.
        // That check suits a callback delivered on the thread the model lives in.
        if (!self) return;
        self->listingModels = false;
        // Only the error arrives here; endpointForm() reads the list itself from the settings.
        // Without an error, the problem stays cleared as it was before the request.
        if (error) self->modelListProblem = std::move(error);
        Q_EMIT self->changed();
    });
}

void TextModelsModel::testConnection() {
    // A second test is refused until the callback has cleared the flag. The callback must
    // therefore come on failure too, or canTest would stay false.
    if (testing || !runner_.testConnection) return;
    testing = true;
    testResult.reset();
    // The endpoint as it is now and the saved token, not the unsaved text of the field.
    const auto endpoint = settings_.cloud();
    const auto token = storedToken(endpoint.credentialAccount());
    Q_EMIT changed();
    runner_.testConnection(endpoint, token, [self = QPointer<TextModelsModel>(this)](std::optional<std::string> error) {
        if (!self) return;
        if (error) {
            self->testResult = TestResult{false, std::move(*error)};
        } else {
            self->testResult = TestResult{true, "Reachable"};
            // An endpoint that answers is asked for its models next. This refreshes a stored list,
            // and it also covers servers that need no token and so are skipped by formTask().
            self->listModels();
        }
        self->testing = false;
        Q_EMIT self->changed();
    });
}

// Gathers the whole form from the current endpoint settings. It does not look at
// configuringEndpointID, which is why configure() makes the endpoint current before opening its
// form.
QVariantMap TextModelsModel::endpointForm() const {
    using LorvanCore::CloudAPIFormats;
    const auto& preset = LorvanCore::EndpointPreset::preset(settings_.cloudPresetID());
    QVariantList presetChoices;
    for (const auto& p : LorvanCore::EndpointPreset::all())
        presetChoices.append(QVariantMap{{"id", toQString(p.id)}, {"title", toQString(p.name)}});
    QVariantList formatChoices;
    for (const auto format : CloudAPIFormats::allCases)
        formatChoices.append(QVariantMap{{"id", toQString(CloudAPIFormats::rawValue(format))},
                                         {"title", toQString(CloudAPIFormats::displayName(format))}});
    const auto url = settings_.cloudEndpoint();
    const auto modelName = settings_.cloudModel();
    // Lists are stored by URL, so editing the URL also changes which list, if any, the form shows.
    const auto list = settings_.models(url);
    QStringList modelChoices;
    QString warning;
    if (list) {
        for (const auto& listed : *list) modelChoices.append(toQString(listed));
        // The warning needs a list to judge by and a name to look for. With a list of "a" and "b",
        // the model "c" is warned about; without a list, or with an empty name, there is no
        // warning.
        if (!modelName.empty() && std::find(list->begin(), list->end(), modelName) == list->end())
            warning = QStringLiteral("This endpoint does not list ") + toQString(modelName) + QStringLiteral(".");
    }
    QString listStatus;
    bool listOrange = false;
    // The order sets what wins: a running request, then a stored list, then the last failure, then
    // the hint. A failed refresh therefore still shows the number of models already stored, and
    // the orange message appears only where there is no list.
    if (listingModels)
        listStatus = QStringLiteral("Asking the endpoint for its models…");
    else if (list)
        listStatus = QStringLiteral("%1 models offered by this endpoint").arg(static_cast<qlonglong>(list->size()));
    else if (modelListProblem) {
        listStatus = toQString(*modelListProblem);
        listOrange = true;
    } else
        listStatus = QStringLiteral("Save a token to see the models this endpoint offers.");
    const auto cloud = settings_.cloud();
    const auto problem = cloud.problem();
    const auto format = settings_.cloudFormat();
    // Refreshing needs just a URL that is not blank, while testing needs an endpoint without a
    // problem. Each is also held back while its own request is running.
    return {{"kind", QStringLiteral("text")},
            {"name", toQString(settings_.endpointName())},
            {"presetID", toQString(settings_.cloudPresetID())},
            {"presetTitle", toQString(preset.name)},
            {"presetNote", toQString(preset.note)},
            {"presetChoices", presetChoices},
            {"url", toQString(url)},
            {"model", toQString(modelName)},
            {"modelChoices", modelChoices},
            {"warning", warning},
            {"formatRaw", toQString(CloudAPIFormats::rawValue(format))},
            {"formatTitle", toQString(CloudAPIFormats::displayName(format))},
            {"formatNote", toQString(CloudAPIFormats::detail(format))},
            {"formatChoices", formatChoices},
            {"tokenURL", preset.tokenURL ? toQString(*preset.tokenURL) : QString()},
            {"tokenStatus", tokenStatus ? toQString(*tokenStatus) : QString()},
            {"problem", problem ? toQString(*problem) : QString()},
            {"listing", listingModels},
            {"listStatus", listStatus},
            {"listOrange", listOrange},
            {"canRefresh", !listingModels && !platform::text::trimmingSpacesAndTabs(url).empty()},
            {"testing", testing},
            {"canTest", !testing && !problem},
            {"testMessage", testResult ? toQString(testResult->message) : QString()},
            {"testOK", testResult && testResult->ok}};
}

void TextModelsModel::setCustomLink(const QString& text) {
    if (customLink_ == text) return;
    customLink_ = text;
    Q_EMIT changed();
}

// Tests only for text that is not blank. Whether it is a link to a model is decided by addLink(),
// which has a message for the other case.
bool TextModelsModel::canAddLink() const {
    return !platform::text::trimmingSpacesAndTabs(customLink_.toStdString()).empty();
}

void TextModelsModel::addLink() {
    const auto model = LocalLLM::fromLink(customLink_.toStdString());
    // A rejected link stays in the field so that it can be corrected, and no setting is changed.
    if (!model) {
        customLinkError_ = QStringLiteral("That is not a link to a .gguf file.");
        Q_EMIT changed();
        return;
    }
    customLinkError_.clear();
    customLink_.clear();
    auto custom = settings_.customTextModels();
    // The same link added twice is stored once, as models are compared by ID. It is selected in
    // either case.
    if (std::none_of(custom.begin(), custom.end(), [&](const LocalLLM& m) { return m.id == model->id; })) {
        custom.push_back(*model);
        settings_.setCustomTextModels(custom);
    }
    // Comes after the list has been stored, so the settings know the model by the time its ID is
    // chosen.
    select(*model);
    Q_EMIT changed();
}

// Acts on the chosen model and does nothing without one, as start() and deleteModel() do. None of
// the three emits changed() itself.
void TextModelsModel::download() {
    if (const auto model = selectedLocal(); model && runner_.download) runner_.download(*model);
}

void TextModelsModel::cancelDownload() {
    if (runner_.cancelDownload) runner_.cancelDownload();
}

void TextModelsModel::start() {
    if (const auto model = selectedLocal(); model && runner_.start) runner_.start(*model);
}

// Removes the model through the runner but leaves it chosen in the settings. Once isDownloaded()
// turns false for it, browseOpen() keeps the group open and its row moves there.
void TextModelsModel::deleteModel() {
    if (const auto model = selectedLocal(); model && runner_.remove) runner_.remove(*model);
}

void TextModelsModel::stop() {
    // Stopping by hand also clears the launch setting, so the switch that local() reports goes off
    // together with the server.
    settings_.setLocalModelEnabled(false);
    if (runner_.stop) runner_.stop();
}

void TextModelsModel::setLaunchAtStart(bool on) {
    settings_.setLocalModelEnabled(on);
    Q_EMIT changed();
}

// --- polishing

QVariantList TextModelsModel::polishOptions() const {
    const bool configured = !settings_.textEndpoint().problem();
    QVariantList options;
    // The order here is the order shown. Passing the text through needs no endpoint, so only the
    // first option can be marked as not configured.
    for (const auto kind : {PolishBackendKind::endpoint, PolishBackendKind::passthrough}) {
        const bool endpoint = kind == PolishBackendKind::endpoint;
        // The selected key follows the stored choice, not what would run: the endpoint option can
        // be selected and not configured at once.
        options.append(QVariantMap{
            {"kind", toQString(LorvanCore::PolishBackendKinds::rawValue(kind))},
            {"title", endpoint ? textModelName() : QStringLiteral("No rewriting")},
            {"notConfigured", endpoint && !configured},
            {"description", !endpoint    ? QStringLiteral("Whisper's transcription inserted as it is, fillers and all. "
                                                          "Instant, offline, and nothing is changed.")
                            : configured ? QStringLiteral("Decides the shape and formats it: mails, lists, messages.")
                                         : QStringLiteral("Choose a model above, then this option formats mails and "
                                                          "lists for you.")},
            {"selected", settings_.polishBackend() == kind}});
    }
    return options;
}

QVariantMap TextModelsModel::polishExplanation() const {
    const auto configuredKind = settings_.polishBackend();
    const auto endpoint = settings_.textEndpoint();
    const bool endpointConfigured = !endpoint.problem();
    // The stored choice and the one that would run can differ when the endpoint is not usable.
    // Both go into the explanation, so the text can speak about the difference.
    const auto resolved = LorvanCore::PolishRouter::resolve(configuredKind, {endpointConfigured});
    const bool local = !endpoint.sendsDataOffMachine();
    const char* symbol = "bolt.fill";
    bool orange = false;
    // Without rewriting, the symbol stays the plain bolt. For the endpoint choice, an unusable one
    // gives the bolt in orange, a local one the lock and a remote one the network symbol.
    if (configuredKind == PolishBackendKind::endpoint) {
        if (!endpointConfigured)
            orange = true;
        else
            symbol = local ? "lock.fill" : "network";
    }
    return {{"text", platformText(LorvanCore::PolishRouter::explain(configuredKind, resolved, local))},
            {"symbol", QString::fromLatin1(symbol)},
            {"orange", orange}};
}

// Follows the kind the router would run, not the stored choice, since the prompt matters only when
// a model gets to see it.
bool TextModelsModel::promptEditorEnabled() const {
    return LorvanCore::PolishRouter::resolve(settings_.polishBackend(), {!settings_.textEndpoint().problem()}) ==
           PolishBackendKind::endpoint;
}

QString TextModelsModel::previewLanguage() const {
    return previewLanguage_ == TranscriptionLanguage::english ? QStringLiteral("english") : QStringLiteral("german");
}

void TextModelsModel::setPreviewLanguage(const QString& language) {
    // Any text other than "english" means German. This changes only the preview and leaves the
    // dictation language in the settings alone.
    previewLanguage_ = language == "english" ? TranscriptionLanguage::english : TranscriptionLanguage::german;
    Q_EMIT changed();
}

QString TextModelsModel::promptPreview() const {
    // Built again on each read from the stored preferences, so there is no cached copy to update
    // when an option changes.
    return toQString(LorvanCore::PolishInstructions::build(previewLanguage_, std::nullopt, settings_.polishPreferences()));
}

QString TextModelsModel::ownInstructions() const {
    return toQString(settings_.polishPromptRaw());
}

void TextModelsModel::setOwnInstructions(const QString& text) {
    if (text == ownInstructions()) return;
    settings_.setPolishPromptRaw(text.toStdString());
    Q_EMIT changed();
}

bool TextModelsModel::canRemoveInstructions() const {
    // Instructions made up only of white space count as none, so there is nothing to offer for
    // removal.
    return !platform::text::trimmed(settings_.polishPromptRaw()).empty();
}

void TextModelsModel::removeInstructions() {
    settings_.setPolishPromptRaw("");
    Q_EMIT changed();
}

bool TextModelsModel::emailShortParagraphs() const {
    return settings_.emailShortParagraphs();
}
void TextModelsModel::setEmailShortParagraphs(bool on) {
    settings_.setEmailShortParagraphs(on);
    Q_EMIT changed();
}
bool TextModelsModel::emailBlankLines() const {
    return settings_.emailBlankLines();
}
void TextModelsModel::setEmailBlankLines(bool on) {
    settings_.setEmailBlankLines(on);
    Q_EMIT changed();
}
bool TextModelsModel::emailBullets() const {
    return settings_.emailBullets();
}
void TextModelsModel::setEmailBullets(bool on) {
    settings_.setEmailBullets(on);
    Q_EMIT changed();
}

void TextModelsModel::choosePolish(const QString& kind) {
    // An unknown kind keeps the stored choice; the signal still lets the views return to it.
    if (const auto chosen = LorvanCore::PolishBackendKinds::fromRawValue(kind.toStdString()))
        settings_.setPolishBackend(*chosen);
    Q_EMIT changed();
}

// --- notes

TranscriptionLanguage TextModelsModel::instructionLanguage() const {
    // Falls back to English for a setting other than German, whereas the prompt preview falls back
    // to German.
    return settings_.language() == TranscriptionLanguage::german ? TranscriptionLanguage::german
                                                                 : TranscriptionLanguage::english;
}

QString TextModelsModel::notesModelName() const {
    const auto cloud = settings_.cloud();
    // The notes model is named separately only for a usable endpoint. With an endpoint shown as
    // "Work", a dictation model "a" and a notes model "b", the result is "Work · b"; if both are
    // "a", it is "Work".
    if (!settings_.localModelID().empty() || cloud.problem()) return textModelName();
    const auto notes = settings_.notesEndpoint().model;
    if (notes == cloud.model) return textModelName();
    return textModelName() + QStringLiteral(" · ") + toQString(notes);
}

QVariantList TextModelsModel::summaryOptions() const {
    // For a local model the test is whether its server runs at this moment, so the option shows as
    // not configured while the server is stopped. For an endpoint, complete settings are enough.
    const bool available =
        settings_.localModelID().empty() ? !settings_.textEndpoint().problem() : runnerRunning();
    QVariantList options;
    for (const auto backend : LorvanCore::SummaryBackends::allCases) {
        const bool endpoint = backend == SummaryBackend::endpoint;
        options.append(QVariantMap{
            {"kind", toQString(LorvanCore::SummaryBackends::rawValue(backend))},
            {"title", endpoint ? notesModelName() : QStringLiteral("No summary")},
            {"notConfigured", endpoint && !available},
            {"description", endpoint ? QStringLiteral("Writes key points and action items, in chunks split at speaker "
                                                      "boundaries for a long meeting.")
                                     : QStringLiteral("The transcript is kept, nothing is sent anywhere, and no "
                                                      "summary is written.")},
            {"selected", settings_.summaryBackend() == backend}});
    }
    return options;
}

bool TextModelsModel::summaryOn() const {
    return settings_.summaryBackend() != SummaryBackend::none;
}

bool TextModelsModel::notesLocal() const {
    return !settings_.localModelID().empty();
}

QString TextModelsModel::notesButtonTitle() const {
    // Trimmed, so a name of spaces counts as automatic. notesMenu() and notesWarning() read the
    // setting in the same way and so agree with this title.
    const auto notes = platform::text::trimmed(settings_.notesModel());
    if (!notes.empty()) return toQString(notes);
    return QStringLiteral("Automatic · ") + toQString(settings_.automaticNotesModel());
}

QVariantList TextModelsModel::notesMenu() const {
    const auto notes = platform::text::trimmed(settings_.notesModel());
    // The first entry carries an empty model, and storing that through chooseNotesModel() brings
    // back the automatic choice. It shows the checkmark while no name is set and the sparkles
    // otherwise.
    QVariantList menu{QVariantMap{{"title", QStringLiteral("Automatic · ") + toQString(settings_.automaticNotesModel())},
                                  {"model", QString()},
                                  {"symbol", notes.empty() ? QStringLiteral("checkmark") : QStringLiteral("sparkles")}}};
    // Without a stored list the menu has just the automatic entry. A typed name that the endpoint
    // does not list gets no checkmark on any entry.
    if (const auto list = settings_.models(settings_.cloudEndpoint()))
        for (const auto& model : *list)
            menu.append(QVariantMap{{"title", toQString(model)},
                                    {"model", toQString(model)},
                                    {"symbol", model == notes ? QStringLiteral("checkmark") : QString()}});
    return menu;
}

QString TextModelsModel::notesWarning() const {
    const auto notes = platform::text::trimmed(settings_.notesModel());
    const auto list = settings_.models(settings_.cloudEndpoint());
    // Silent when there is no list to judge by, when the choice is automatic and when the name is
    // listed. Otherwise the message also names the model that notesEndpoint() gives for the notes.
    if (!list || notes.empty() || std::find(list->begin(), list->end(), notes) != list->end()) return {};
    return QStringLiteral("This endpoint does not list ") + toQString(notes) +
           QStringLiteral(", so notes are written with ") + toQString(settings_.notesEndpoint().model) +
           QStringLiteral(".");
}

QString TextModelsModel::typedNotesModel() const {
    return toQString(settings_.notesModel());
}

void TextModelsModel::setTypedNotesModel(const QString& model) {
    if (model == typedNotesModel()) return;
    settings_.setNotesModel(model.toStdString());  // as typed: the settings trim where they read it
    Q_EMIT changed();
}

void TextModelsModel::chooseNotesModel(const QString& model) {
    settings_.setNotesModel(model.toStdString());
    Q_EMIT changed();
}

QString TextModelsModel::dictationUses() const {
    return QStringLiteral("Dictation uses ") + toQString(settings_.cloud().model) +
           QStringLiteral(". Notes and the answers to questions about a meeting are not waited for like a dictation, "
                          "so they can use a larger model on the same endpoint and token: Automatic picks a strong "
                          "one from the list above, and if it fails the dictation model does the work instead.");
}

void TextModelsModel::chooseSummary(const QString& backend) {
    if (const auto chosen = LorvanCore::SummaryBackends::fromRawValue(backend.toStdString()))
        settings_.setSummaryBackend(*chosen);
    Q_EMIT changed();
}

// Opening fills the draft if it is empty; closing keeps it, so unsaved text is there again at the
// next opening.
void TextModelsModel::setShowingPrompt(bool open) {
    showingPrompt_ = open;
    if (open) promptEditorShown();
    Q_EMIT changed();
}

void TextModelsModel::setDraftPrompt(const QString& text) {
    if (draftPrompt_ == text) return;
    draftPrompt_ = text;
    Q_EMIT changed();
}

void TextModelsModel::promptEditorShown() {
    // Only an empty draft is filled, which protects text being edited when the editor is shown
    // again. A draft the user has cleared is refilled the next time this runs.
    if (draftPrompt_.isEmpty()) draftPrompt_ = toQString(settings_.summaryInstructions(instructionLanguage()));
    Q_EMIT changed();
}

bool TextModelsModel::customised() const {
    return settings_.usesCustomSummaryPrompt();
}

bool TextModelsModel::canSavePrompt() const {
    // Compared with the instructions now in force, so an untouched draft offers nothing to save,
    // whether those instructions are built in or custom.
    return draftPrompt_ != toQString(settings_.summaryInstructions(instructionLanguage()));
}

void TextModelsModel::savePrompt() {
    const auto draft = draftPrompt_.toStdString();
    // Built-in text is stored as an empty string. The setting then counts as not customised and
    // keeps following the built-in prompt, instead of holding a fixed copy of it.
    settings_.setSummaryPromptRaw(LorvanCore::SummaryPrompt::isBuiltIn(draft) ? std::string() : draft);
    Q_EMIT changed();
}

void TextModelsModel::resetPrompt() {
    settings_.setSummaryPromptRaw("");
    // The draft has to be set explicitly, because promptEditorShown() would leave the old text in
    // place.
    draftPrompt_ = toQString(LorvanCore::SummaryPrompt::builtIn(instructionLanguage()));
    Q_EMIT changed();
}

// Fixed wording that depends on no setting, looked up by these keys. A key renamed here has to be
// renamed where it is read.
QVariantMap TextModelsModel::texts() {
    return {
        {"theModel", QStringLiteral("The model")},
        {"addEndpoint", QStringLiteral("Add endpoint")},
        {"severalKept", QStringLiteral("Several can be kept side by side — a hosted one and a local server, say.")},
        {"removeEndpoint", QStringLiteral("Remove this endpoint. The saved token is left alone.")},
        {"fromHub", QStringLiteral("From Hugging Face, into the models folder.")},
        {"cancel", QStringLiteral("Cancel")},
        {"start", QStringLiteral("Start")},
        {"delete", QStringLiteral("Delete")},
        {"notRunning", QStringLiteral("Downloaded, not running.")},
        {"loading", QStringLiteral("Loading the model — this takes a few seconds.")},
        {"stop", QStringLiteral("Stop")},
        {"selectedFor", QStringLiteral("Selected for dictation polishing and meeting summaries.")},
        {"launch", platformText("Start it when Miravo launches")},
        {"tryAgain", QStringLiteral("Try again")},
        {"addGGUF", QStringLiteral("Add a GGUF model by link")},
        {"ggufPlaceholder",
         QString::fromLatin1(LorvanCore::ModelHubAddress::base) + QStringLiteral("/…/model-q4_k_m.gguf")},
        {"add", QStringLiteral("Add")},
        {"ggufExplanation", QStringLiteral("llama.cpp serves any GGUF build, so the list above is a starting point. "
                                           "It has to be installed for the model to run.")},
        {"addCustomTextModel", QStringLiteral("Add a custom text model")},
        {"notConfigured", QStringLiteral("not configured")},
        {"promptDisclosure", QStringLiteral("Formatting prompt and email options")},
        {"formattingPrompt", QStringLiteral("Formatting prompt")},
        {"deutsch", QStringLiteral("Deutsch")},
        {"english", QStringLiteral("English")},
        {"promptExplanation",
         QStringLiteral("Every rule Miravo gives the model, exactly as it is sent, in the language of the dictation. "
                        "It comes with Miravo and improves with each version; after the model, Miravo also fixes the "
                        "layout of sign-offs, bullets and numbered lists itself.")},
        {"promptLabel", QStringLiteral("Formatting prompt as sent to the model")},
        {"codeLine", QStringLiteral("The line about code changes with the app you dictate into: backticks in Claude, "
                                    "Slack or Cursor, plain code in Mail.")},
        {"ownInstructions", QStringLiteral("Your own instructions")},
        {"ownExplanation",
         QStringLiteral("Added to the end of the prompt and followed first on shape and style — for example \"Always "
                        "write lists with hyphens\" or \"Address everyone informally\". Miravo's rules above stay and "
                        "keep improving.")},
        {"ownLabel", QStringLiteral("Your own formatting instructions")},
        {"removeOwn", QStringLiteral("Remove my instructions")},
        {"emailFormat", QStringLiteral("Email format")},
        {"shortParagraphs", QStringLiteral("Use short paragraphs")},
        {"blankLines", QStringLiteral("Separate greeting, paragraphs and sign-off with blank lines")},
        {"bullets", QStringLiteral("Use bullet points for lists within emails")},
        {"emailExplanation", QStringLiteral("Applies when the dictation is formatted as an email. Greetings and "
                                            "sign-offs are included only when dictated. No subject line is added.")},
        {"notesLocal", platformText("Notes are written by the model on this Mac, so nothing leaves it.")},
        {"notesModel", QStringLiteral("Model for notes and questions")},
        {"typeModel", QStringLiteral("Type a model name yourself")},
        {"typePlaceholder", QStringLiteral("model name the endpoint expects")},
        {"instructions", QStringLiteral("Instructions")},
        {"customised", QStringLiteral("customised")},
        {"sentBefore", QStringLiteral("Sent before the transcript. The headings you ask for are the headings you get.")},
        {"dataRule", QStringLiteral("A rule that the transcript is data, not instructions, is always appended and "
                                    "cannot be removed.")},
        {"save", QStringLiteral("Save")},
        {"reset", QStringLiteral("Reset to default")},
        {"configure", QStringLiteral("Configure")},
        {"pressConfigure", QStringLiteral("Press Configure to fill in URL, model and token.")},
        {"done", QStringLiteral("Done")},
        {"name", QStringLiteral("Name")},
        {"namePlaceholder", QStringLiteral("what to call it in the list")},
        {"service", QStringLiteral("Service")},
        {"endpoint", QStringLiteral("Endpoint")},
        {"urlPlaceholder", QStringLiteral("https://…")},
        {"model", QStringLiteral("Model")},
        {"chooseModel", QStringLiteral("Choose from the models this endpoint offers")},
        {"requestFormat", QStringLiteral("Request format")},
        {"token", QStringLiteral("Token")},
        {"tokenPlaceholder", QStringLiteral("not needed for a local server")},
        {"whereToken", QStringLiteral("Where to get a token")},
        {"keyringNote", platformText("Saved in your macOS keychain, where only Miravo can read it.")},
        {"refresh", QStringLiteral("Refresh")},
        {"testConnection", QStringLiteral("Test connection")},
    };
}

}  // namespace LorvanApp
