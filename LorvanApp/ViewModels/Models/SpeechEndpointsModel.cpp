/*
 * Turns the saved speech endpoints held by the settings into list rows and edits one of them
 * through a form. The model's own state is the ID of the open form, an unsaved token draft and the
 * last keyring refusal; the endpoint itself is looked up again by ID when needed. Name, URL and
 * model go through edit(), which writes a changed copy back to the settings at once, while the
 * token waits for saveToken(). Views read the rows again on changed(); choosing, adding and
 * removing also emit choiceChanged(), after the settings call has returned.
 */
#include "LorvanApp/ViewModels/Models/SpeechEndpointsModel.h"

#include "LorvanApp/ViewModels/Bridge/QtText.h"
#include "LorvanApp/ViewModels/Models/ModelRows.h"
#include "LorvanCore/Endpoints/EndpointPreset.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/foundation/LocalizedError.h"

namespace LorvanApp {

using LorvanCore::SavedEndpoint;

SpeechEndpointsModel::SpeechEndpointsModel(LorvanCore::AppSettings& settings, SettingsViewModel& notifier,
                                           Keyring keyring, QObject* parent)
    : EndpointEditor(parent), settings_(settings), keyring_(std::move(keyring)) {
    // Covers a change of the active ID made elsewhere. Rows read in response can still see the old
    // ID, which is why the methods below emit changed() again once the settings have returned.
    connect(&notifier, &SettingsViewModel::activeSpeechEndpointIDChanged, this, &SpeechEndpointsModel::changed);
}

// Rebuilds the rows on each read, so nothing here can go stale. A configured local endpoint gets
// one badge, two strengths and one weakness; an unconfigured uploading one gets two orange badges
// and empty lists.
QVariantList SpeechEndpointsModel::endpoints() const {
    QVariantList rows;
    for (const auto& saved : settings_.savedSpeechEndpoints()) {
        const auto endpoint = saved.endpoint();
        const bool configured = !endpoint.problem();
        const bool local = !endpoint.sendsDataOffMachine();
        QVariantList badges{local ? ModelRows::badge(platformText("on this Mac"))
                                  : ModelRows::badge(QStringLiteral("uploads audio"), true)};
        if (!configured) badges.append(ModelRows::badge(QStringLiteral("not configured"), true));
        QString description;
        // The unconfigured case comes first, so the host is taken from the URL just for endpoints
        // that reported no problem.
        if (!configured)
            description = QStringLiteral("Press Configure to fill in URL, model and token.");
        else if (local)
            description = platformText("A server on this Mac. Nothing leaves the machine.");
        else
            description = ModelRows::hostOf(saved.url) + QStringLiteral(" — the recording is uploaded, not just the text.");
        const QStringList strengths{QStringLiteral("No model to download or keep updated"),
                                    QStringLiteral("Large models without the memory cost")};
        const QStringList weaknesses =
            local ? QStringList{QStringLiteral("Working while that server is down")}
                  : QStringList{QStringLiteral("Anything you would not send to that provider"),
                                QStringLiteral("Working offline, or on a slow connection")};
        // configuringID is an optional: while no form is open it compares unequal to this string,
        // and no row is marked as configuring.
        const auto id = saved.id.uuidString();
        rows.append(QVariantMap{{"id", toQString(id)},
                                {"title", toQString(saved.displayName())},
                                {"badges", badges},
                                {"description", description},
                                {"configured", configured},
                                {"configuring", configuringID == id},
                                {"selected", settings_.activeSpeechEndpointID() == id},
                                {"note", QString()},
                                {"strengths", configured ? strengths : QStringList()},
                                {"weaknesses", configured ? weaknesses : QStringList()},
                                {"infoURL", QString()}});
    }
    return rows;
}

QVariantList SpeechEndpointsModel::presets() {
    QVariantList entries;
    for (const auto& preset : LorvanCore::EndpointPreset::speechAll())
        entries.append(QVariantMap{{"id", toQString(preset.id)}, {"title", toQString(preset.name)}});
    return entries;
}

// Returns a copy. The result is empty both with no form open and when the remembered ID is no
// longer among the saved endpoints, so callers handle the two alike.
std::optional<SavedEndpoint> SpeechEndpointsModel::configuring() const {
    if (!configuringID) return std::nullopt;
    for (const auto& saved : settings_.savedSpeechEndpoints())
        if (saved.id.uuidString() == *configuringID) return saved;
    return std::nullopt;
}

// Emits nothing; configure() and add() signal once after it. Without a keyring function or a
// stored token the draft becomes empty.
void SpeechEndpointsModel::open(const SavedEndpoint& endpoint) {
    // A draft that was never saved is dropped: the field shows what the keyring holds for the host.
    tokenDraft = keyring_.token ? keyring_.token(endpoint.endpoint().credentialAccount()).value_or("") : "";
    // A refusal belongs to the endpoint it was reported for and must not show in the form of the
    // next one.
    tokenProblem.reset();
    configuringID = endpoint.id.uuidString();
}

void SpeechEndpointsModel::choose(const QString& id) {
    for (const auto& saved : settings_.savedSpeechEndpoints())
        if (toQString(saved.id.uuidString()) == id) {
            settings_.setActiveSpeechEndpointID(saved.id.uuidString());
            // Leaves the loop once the settings have been written, so the list is not walked any
            // further after the change.
            break;
        }
    Q_EMIT changed();
    Q_EMIT choiceChanged();
}

// Works as a toggle: the ID of the open form closes it, another known ID switches the form over,
// and an unknown ID leaves the open form as it is.
void SpeechEndpointsModel::configure(const QString& id) {
    if (configuringID && toQString(*configuringID) == id) {
        // Just the ID is cleared. The draft stays in memory until open() replaces it from the
        // keyring.
        configuringID.reset();
    } else {
        for (const auto& saved : settings_.savedSpeechEndpoints())
            if (toQString(saved.id.uuidString()) == id) {
                open(saved);
                break;
            }
    }
    Q_EMIT changed();
}

void SpeechEndpointsModel::remove(const QString& id) {
    // A copy: removing replaces the settings' list.
    const auto endpoints = settings_.savedSpeechEndpoints();
    for (const auto& saved : endpoints) {
        if (toQString(saved.id.uuidString()) != id) continue;
        // Closes the form if it belongs to the endpoint being removed; a form open for another
        // endpoint stays open.
        if (configuringID == saved.id.uuidString()) configuringID.reset();
        settings_.removeSpeechEndpoint(saved.id);
        break;
    }
    Q_EMIT changed();
    Q_EMIT choiceChanged();
}

void SpeechEndpointsModel::add(const QString& presetID) {
    for (const auto& preset : LorvanCore::EndpointPreset::speechAll()) {
        if (toQString(preset.id) != presetID) continue;
        // The form opens on the endpoint the settings hand back, because configuring() will look
        // for that ID in the saved list.
        open(settings_.addSpeechEndpoint(preset));
        break;
    }
    Q_EMIT changed();
    Q_EMIT choiceChanged();
}

void SpeechEndpointsModel::close() {
    // Also with no form open: the caller has just changed what dictation uses.
    configuringID.reset();
    Q_EMIT changed();
}

// Reads, changes and writes back a copy, and does nothing without an open form. The callback must
// leave the id alone, since the endpoint is found by it.
void SpeechEndpointsModel::edit(const std::function<void(SavedEndpoint&)>& change) {
    auto endpoint = configuring();
    if (!endpoint) return;
    change(*endpoint);
    settings_.updateSpeechEndpoint(*endpoint);
    Q_EMIT changed();
}

void SpeechEndpointsModel::setEndpointName(const QString& name) {
    edit([&](SavedEndpoint& e) { e.name = name.toStdString(); });
}

void SpeechEndpointsModel::setEndpointURL(const QString& url) {
    edit([&](SavedEndpoint& e) { e.url = url.toStdString(); });
}

void SpeechEndpointsModel::setEndpointModel(const QString& model) {
    edit([&](SavedEndpoint& e) { e.model = model.toStdString(); });
}

void SpeechEndpointsModel::setApiKey(const QString& text) {
    // Stops a field that writes back the text it was given from setting off another round of
    // changed().
    if (text == apiKey()) return;
    tokenDraft = text.toStdString();
    Q_EMIT changed();
}

void SpeechEndpointsModel::saveToken() {
    const auto endpoint = configuring();
    if (!endpoint || !keyring_.save) return;
    // Cleared before the attempt, so a success after an earlier refusal leaves no message behind.
    tokenProblem.reset();
    try {
        // As typed, under the host's account that every endpoint of that host shares.
        keyring_.save(tokenDraft, endpoint->endpoint().credentialAccount());
    } catch (const platform::LocalizedError& error) {
        // The draft is kept on a refusal, so the same text can be saved again. Exceptions of other
        // types leave this method before changed() is emitted.
        tokenProblem = error.errorDescription();
    }
    Q_EMIT changed();
}

QVariantMap SpeechEndpointsModel::endpointForm() const {
    const auto endpoint = configuring();
    if (!endpoint) return {};
    // Absent when the endpoint is usable, which the form receives as an empty string. It is
    // separate from tokenStatus, which reports on the keyring.
    const auto problem = endpoint->endpoint().problem();
    return {{"kind", QStringLiteral("speech")},
            {"name", toQString(endpoint->name)},
            {"url", toQString(endpoint->url)},
            {"model", toQString(endpoint->model)},
            {"problem", problem ? toQString(*problem) : QString()},
            {"tokenStatus", tokenProblem ? toQString(*tokenProblem) : QString()}};
}

QVariantMap SpeechEndpointsModel::texts() {
    return {
        {"addEndpoint", QStringLiteral("Add transcription endpoint")},
        {"configure", QStringLiteral("Configure")},
        {"done", QStringLiteral("Done")},
        {"removeEndpoint", QStringLiteral("Remove this endpoint. The saved token is left alone.")},
        {"name", QStringLiteral("Name")},
        {"namePlaceholder", QStringLiteral("what to call it in the list")},
        {"endpoint", QStringLiteral("Endpoint")},
        {"urlPlaceholder", QStringLiteral("https://…/v1/audio/transcriptions")},
        {"model", QStringLiteral("Model")},
        {"typePlaceholder", QStringLiteral("whisper-1")},
        {"token", QStringLiteral("Token")},
        {"tokenPlaceholder", QStringLiteral("not needed for a local server")},
        {"save", QStringLiteral("Save")},
        {"formNote", QStringLiteral("Use a service compatible with the OpenAI transcription API, or a local "
                                    "whisper.cpp server.")},
    };
}

}  // namespace LorvanApp
