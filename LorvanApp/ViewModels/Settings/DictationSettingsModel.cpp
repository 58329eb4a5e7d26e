/*
 * Presents the dictation settings as titles, choices and captions, and writes the user's choices
 * back. `settings_` holds the stored values; `sources_` supplies what the settings cannot know,
 * such as the keys, the devices and the last detected language, and carries out the effects of a
 * change. Many of these functions are optional, so they are tested before the call and their
 * absence yields an empty text or no effect. Setters store first, then run any effect, and
 * announce `changed`, on which the getters are read again. The microphone texts rest on a list
 * that is renewed only by `refreshMicrophones`.
 */
#include "LorvanApp/ViewModels/Settings/DictationSettingsModel.h"

#include <QStringList>

#include "LorvanApp/ViewModels/Bridge/QtText.h"
#include "LorvanCore/Models/ModelCatalog.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Settings/TranscriptionLanguage.h"

namespace LorvanApp {

using LorvanCore::TranscriptionLanguage;
using LorvanCore::TranscriptionLanguages;

// The loop works because all these signals have the same type; one with another parameter list
// would have to be connected on its own. Each is passed on as the single `changed`, so an outside
// change makes every value be read again, but it runs none of the effects a setter here would,
// such as reloading the model.
DictationSettingsModel::DictationSettingsModel(LorvanCore::AppSettings& settings, SettingsViewModel& notifier,
                                               Sources sources, QObject* parent)
    : QObject(parent), settings_(settings), sources_(std::move(sources)) {
    // A change made elsewhere (the settings file, the assistant) shows here too.
    for (auto signal :
         {&SettingsViewModel::languageRawChanged, &SettingsViewModel::dictationModelRawChanged,
          &SettingsViewModel::hotkeyTriggerRawChanged, &SettingsViewModel::microphoneUIDChanged,
          &SettingsViewModel::verbatimDictationChanged, &SettingsViewModel::playSoundsChanged,
          &SettingsViewModel::handsFreeSilenceStopSecondsChanged, &SettingsViewModel::dictationRetentionHoursChanged})
        connect(&notifier, signal, this, &DictationSettingsModel::changed);
}

// Zero means that nothing is deleted. Only 1 and 168 need wording of their own; other values are
// spelled out in hours, so 24 reads "24 hours" and not "1 day".
QString DictationSettingsModel::retentionTitle(std::int64_t hours) {
    switch (hours) {
        case 0:
            return QStringLiteral("Forever");
        case 1:
            return QStringLiteral("1 hour");
        case 168:
            return QStringLiteral("7 days");
        default:
            return QString::number(hours) + QStringLiteral(" hours");
    }
}

// Zero switches the automatic stop off and must not read as "After 0 s"; 30 gives "After 30 s of
// silence".
QString DictationSettingsModel::handsFreeStopTitle(std::int64_t seconds) {
    if (seconds == 0) return QStringLiteral("Never");
    return QStringLiteral("After ") + QString::number(seconds) + QStringLiteral(" s of silence");
}

QVariantList DictationSettingsModel::languages() {
    QVariantList out;
    for (auto language : TranscriptionLanguages::allCases)
        out.append(QVariantMap{{"id", toQString(TranscriptionLanguages::rawValue(language))},
                               {"title", toQString(TranscriptionLanguages::displayName(language))}});
    return out;
}

QString DictationSettingsModel::language() const {
    return toQString(TranscriptionLanguages::rawValue(settings_.language()));
}

void DictationSettingsModel::setLanguage(const QString& raw) {
    const auto language = TranscriptionLanguages::fromRawValue(raw.toStdString());
    // An unknown value leaves the setting, the signal and the loaded model untouched.
    if (!language) return;
    settings_.setLanguage(*language);
    Q_EMIT changed();
    // Comes after the setting is stored, so that whatever reloads the model can already read the
    // new language.
    if (sources_.reloadModel) sources_.reloadModel();
}

QString DictationSettingsModel::languageTitle() const {
    return toQString(TranscriptionLanguages::displayName(settings_.language()));
}

QString DictationSettingsModel::languageCaption() const {
    switch (settings_.language()) {
        case TranscriptionLanguage::automatic:
            return QStringLiteral(
                "Whisper detects the language of each dictation, so you can switch between German "
                "and English without changing anything.");
        case TranscriptionLanguage::english:
            return QStringLiteral("Always transcribe as English.");
        // German leaves the switch for the text at the end, which also gives the function a return
        // on every path. A language added without a case of its own would get the German caption.
        case TranscriptionLanguage::german:
            break;
    }
    return QStringLiteral(
        "Always transcribe as German. Slightly more reliable than automatic detection for very short "
        "utterances.");
}

// Warns only if both hold: the language needs a multilingual model, and the chosen model's name
// contains ".en.". A name such as "base.en.bin" matches, "base.bin" does not. The stored choice is
// named, not the model that takes its place.
QString DictationSettingsModel::englishOnlyWarning() const {
    const std::string model = settings_.dictationModelRaw();
    if (!TranscriptionLanguages::requiresMultilingualModel(settings_.language()) ||
        model.find(".en.") == std::string::npos)
        return {};
    return toQString(model) + QStringLiteral(
                                  " is English-only, so a multilingual model is used instead. Pick one "
                                  "under Models.");
}

QString DictationSettingsModel::lastDetected() const {
    const auto code = sources_.lastDetectedLanguage ? sources_.lastDetectedLanguage() : std::nullopt;
    if (!code) return {};
    const auto language = TranscriptionLanguages::fromRawValue(*code);
    // A code outside the offered languages is shown as it came, so a detected "fr" would read "fr"
    // rather than vanish.
    const std::string name = language ? TranscriptionLanguages::displayName(*language) : *code;
    return QStringLiteral("Last dictation detected as: ") + toQString(name);
}

// A key is offered when it is in the list and, if `hears` is given, can be heard as well. Without
// `hears` the list alone decides.
bool DictationSettingsModel::offered(const std::string& raw) const {
    if (sources_.hears && !sources_.hears(raw)) return false;
    for (const auto& key : sources_.keys) {
        if (key.raw == raw) return true;
    }
    return false;
}

QVariantList DictationSettingsModel::keys() const {
    QVariantList out;
    for (const auto& key : sources_.keys) {
        // Since the key comes from the list itself, `offered` can fail here only through `hears`.
        // A key with a reason is kept and carries it under "unheard"; `chooseKey` refuses that
        // key, so it can be seen but not selected.
        const auto why = unheard(key.raw);
        // Not heard, with no reason a key has: the desktop's settings choose the key, and no card is shown.
        if (why.empty() && !offered(key.raw)) continue;
        out.append(QVariantMap{{"id", toQString(key.raw)},
                               {"cap", toQString(key.cap)},
                               {"name", toQString(key.name)},
                               {"unheard", toQString(why)}});
    }
    return out;
}

// One reason per unheard key in the order of the list, joined by spaces; empty when all keys are
// fine. Two keys with the same reason repeat it.
QString DictationSettingsModel::unheardKeys() const {
    QStringList reasons;
    for (const auto& key : sources_.keys)
        if (const auto why = unheard(key.raw); !why.empty()) reasons.append(toQString(why));
    return reasons.join(QStringLiteral(" "));
}

QString DictationSettingsModel::listeningCaption() const {
    return sources_.listening ? toQString(sources_.listening()) : QString();
}

QString DictationSettingsModel::askLabel() const {
    return sources_.askLabel ? toQString(sources_.askLabel()) : QString();
}

// The signal follows the request so that the captions and the cards are read again with whatever
// it has changed by then.
void DictationSettingsModel::askDesktop() {
    if (sources_.askDesktop) sources_.askDesktop();
    Q_EMIT changed();
}

// A stored key that is not in the list shows as the first one, so that the picker has a selection.
// The stored value is not rewritten, and with no keys at all the result is empty.
QString DictationSettingsModel::key() const {
    const std::string stored = settings_.hotkeyTriggerRaw();
    for (const auto& key : sources_.keys) {
        if (key.raw == stored) return toQString(stored);
    }
    return sources_.keys.empty() ? QString() : toQString(sources_.keys.front().raw);
}

void DictationSettingsModel::chooseKey(const QString& raw) {
    const std::string chosen = raw.toStdString();
    // Checked again here although `keys` already filters, because the name arrives as free text
    // and the state of a key may have changed since the cards were made.
    if (!offered(chosen) || !unheard(chosen).empty()) return;
    settings_.setHotkeyTriggerRaw(chosen);
    // The setting keeps the key for later; this call puts it to use in the running listener.
    if (sources_.setTrigger) sources_.setTrigger(chosen);
    Q_EMIT changed();
}

QString DictationSettingsModel::defaultMicrophoneLabel() const {
    for (const auto& device : microphones_) {
        if (device.isDefault) return QStringLiteral("System default (") + toQString(device.name) + ")";
    }
    return QStringLiteral("System default");
}

QVariantList DictationSettingsModel::microphones() const {
    // The first entry stands for the system default and has an empty id, so choosing it stores an
    // empty microphone id through `setMicrophone`.
    QVariantList out{QVariantMap{{"id", QString()}, {"title", defaultMicrophoneLabel()}}};
    for (const auto& device : microphones_)
        out.append(QVariantMap{{"id", toQString(device.uid)}, {"title", toQString(device.name)}});
    return out;
}

QString DictationSettingsModel::microphone() const {
    return toQString(settings_.microphoneUID());
}

void DictationSettingsModel::setMicrophone(const QString& uid) {
    settings_.setMicrophoneUID(uid.toStdString());
    Q_EMIT changed();
}

// A stored device that is not in the list gets the default's label, in line with
// `microphoneWarning`, which says that the default will be used.
QString DictationSettingsModel::microphoneTitle() const {
    for (const auto& device : microphones_) {
        if (device.uid == settings_.microphoneUID()) return toQString(device.name);
    }
    return defaultMicrophoneLabel();
}

// No stored preference means the default was chosen, and there is nothing to warn about. Otherwise
// the device is looked up in the last fetched list, so one plugged in since then is reported
// missing until the next `refreshMicrophones`.
QString DictationSettingsModel::microphoneWarning() const {
    const auto stored = settings_.preferredMicrophoneUID();
    if (!stored) return {};
    for (const auto& device : microphones_) {
        if (device.uid == *stored) return {};
    }
    return QStringLiteral("The selected microphone is not connected. The system default will be used.");
}

QString DictationSettingsModel::lastMicrophone() const {
    const auto name = sources_.activeMicrophone ? sources_.activeMicrophone() : std::nullopt;
    if (!name) return {};
    return QStringLiteral("Last recording used: ") + toQString(*name);
}

bool DictationSettingsModel::verbatim() const {
    return settings_.verbatimDictation();
}

void DictationSettingsModel::setVerbatim(bool on) {
    // A model without verbatim output keeps the stored value as it is.
    if (!verbatimSupported()) return Q_EMIT changed();
    settings_.setVerbatimDictation(on);
    Q_EMIT changed();
}

// Asks about the effective model file and not the raw choice, since another model may take the
// place of the chosen one.
bool DictationSettingsModel::verbatimSupported() const {
    return LorvanCore::VerbatimSupports::isSupported(
        LorvanCore::ModelCatalog::verbatimSupport(settings_.effectiveDictationModelFile()));
}

QString DictationSettingsModel::verbatimCaption() const {
    if (verbatimSupported())
        return QStringLiteral(
            "Polishing is skipped while this is on — \u201cähm\u201d, false starts and repetitions "
            "reach the cursor as spoken.");
    return QStringLiteral(
        "The selected model cannot do this. Whisper was trained on subtitles, which never contain "
        "\u201cähm\u201d, so it removes them while transcribing — no setting can put them back. "
        "Choose a verbatim model under Models.");
}

bool DictationSettingsModel::playSounds() const {
    return settings_.playSounds();
}

void DictationSettingsModel::setPlaySounds(bool on) {
    settings_.setPlaySounds(on);
    Q_EMIT changed();
}

QVariantList DictationSettingsModel::handsFreeChoices() {
    QVariantList out;
    // Zero comes last as "Never", after 15, 30 and 60 seconds. The ids are plain ints, the type
    // `handsFreeStop` returns, so the current value can be matched with a choice.
    for (int seconds : {15, 30, 60, 0})
        out.append(QVariantMap{{"id", seconds}, {"title", handsFreeStopTitle(seconds)}});
    return out;
}

int DictationSettingsModel::handsFreeStop() const {
    return static_cast<int>(settings_.handsFreeSilenceStopSeconds());
}

void DictationSettingsModel::setHandsFreeStop(int seconds) {
    settings_.setHandsFreeSilenceStopSeconds(seconds);
    Q_EMIT changed();
}

QVariantList DictationSettingsModel::retentionChoices() {
    QVariantList out;
    // Reads "1 hour", "5 hours", "24 hours", "7 days" and "Forever"; zero is placed last because
    // it is the longest, though the smallest number.
    for (int hours : {1, 5, 24, 168, 0}) out.append(QVariantMap{{"id", hours}, {"title", retentionTitle(hours)}});
    return out;
}

int DictationSettingsModel::retention() const {
    return static_cast<int>(settings_.dictationRetentionHours());
}

// The value is taken as given, without a check against `retentionChoices`. The effect runs before
// the signal, so a listener reads the history's state after the new limit was applied.
void DictationSettingsModel::setRetention(int hours) {
    settings_.setDictationRetentionHours(hours);
    if (sources_.applyRetention) sources_.applyRetention(hours);
    Q_EMIT changed();
}

QString DictationSettingsModel::retentionCaption() const {
    // Zero means no limit, so the promise of automatic deletion would be false there and the other
    // text is used.
    if (retention() != 0)
        return QStringLiteral(
            "Older dictations are deleted automatically. The usage statistics cover the same window.");
    return platformText("Dictated text stays on this Mac until you delete it.");
}

QVariantMap DictationSettingsModel::texts() {
    return {{"language", QStringLiteral("Language")},
            {"spokenLanguage", QStringLiteral("Spoken language")},
            {"dictation", QStringLiteral("Dictation")},
            {"pickerTitle", QStringLiteral("Your voice. One key away.")},
            {"pickerSubtitle", QStringLiteral("Hold to speak. Release to insert your words.")},
            {"pushToTalk", QStringLiteral("PUSH TO TALK")},
            {"microphone", QStringLiteral("Microphone")},
            {"verbatim", QStringLiteral("Write down every word, fillers included")},
            {"sounds", QStringLiteral("Play start/stop sounds")},
            {"handsFree", QStringLiteral("Finish hands-free")},
            {"handsFreeCaption", QStringLiteral("A hands-free dictation nobody is speaking into is inserted by itself, "
                                                "as if the key had been pressed. The silence is left out.")},
            {"retention", QStringLiteral("Keep history for")},
            {"howTo", QStringLiteral("Hold the key, speak, release. Text is pasted wherever your cursor is. What "
                                     "rewrites it — and how — is chosen under Models.")}};
}

// Replaces the whole list rather than merging, so unplugged devices disappear. The getters read
// this copy and do not ask the system themselves, which keeps the label, the list and the warning
// in agreement with one another.
void DictationSettingsModel::refreshMicrophones() {
    microphones_ = sources_.microphones ? sources_.microphones() : std::vector<Microphone>{};
    Q_EMIT changed();
}

}  // namespace LorvanApp
