/*
 * Holds the state of the settings window: the open category, the search text and a generation
 * number, beside the models its pages show. The sidebar and the search both walk
 * SettingsCategories::groups(), so they share one order. A click goes through setCategory, which
 * changes the category alone, while replace starts the window over on a category. Folders and the
 * setup assistant are reached through the commands given at construction, and a command left unset
 * does nothing.
 */
#include "LorvanApp/ViewModels/Settings/SettingsRootModel.h"

#include "LorvanApp/ViewModels/Bridge/QtText.h"
#include "LorvanCore/Settings/AppSettings.h"

namespace LorvanApp {

using LorvanCore::SettingsCategories;
using LorvanCore::SettingsCategory;

SettingsRootModel::SettingsRootModel(SettingsViewModel& settings, PermissionsModel& permissions,
                                     DictationSettingsModel& dictation, HelpPaneModel& help,
                                     MeetingSettingsModel& meetings, Commands commands, QObject* parent)
    : QObject(parent),
      settings_(settings),
      permissions_(permissions),
      dictation_(dictation),
      help_(help),
      meetings_(meetings),
      commands_(std::move(commands)) {}

// Looks at category_ as it is now, so callers that change the category must assign it first. Other
// categories need nothing read again here.
void SettingsRootModel::shown() {
    if (category_ == SettingsCategory::dictation) dictation_.refreshMicrophones();
}

void SettingsRootModel::setCategory(const QString& id) {
    const auto category = SettingsCategories::fromRawValue(id.toStdString());
    // An unknown id and the category already open both end here, without a signal or another look
    // at the microphones.
    if (!category || *category == category_) return;
    category_ = *category;
    // Runs after the assignment and before the signal, so the microphones have been asked for
    // again by the time listeners hear of the Dictation page.
    shown();
    Q_EMIT categoryChanged();
}

// The text is kept as typed, spaces included; searchResult trims it for its own wording.
void SettingsRootModel::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    Q_EMIT queryChanged();
}

// Builds one map per group, {label, rows}, with each row as {id, title, symbol}. The id is the
// text that setCategory takes back through fromRawValue.
QVariantList SettingsRootModel::sidebar() {
    QVariantList groups;
    for (const auto& [label, categories] : SettingsCategories::groups()) {
        QVariantList rows;
        for (SettingsCategory category : categories) {
            rows.append(QVariantMap{{"id", QString::fromStdString(SettingsCategories::id(category))},
                                    {"title", QString::fromStdString(SettingsCategories::title(category))},
                                    {"symbol", QString::fromStdString(SettingsCategories::symbol(category))}});
        }
        groups.append(QVariantMap{{"label", QString::fromStdString(label)}, {"rows", rows}});
    }
    return groups;
}

QString SettingsRootModel::searchResult() const {
    // A query of spaces alone counts as no search, so it gets no line about results.
    if (query_.trimmed().isEmpty()) return {};
    const auto n = found().size();
    if (n == 0) return QStringLiteral("No category matches “") + query_.trimmed() + QStringLiteral("”.");
    // One hit needs the singular: 1 gives "1 category found.", 3 gives "3 categories found."
    return n == 1 ? QStringLiteral("1 category found.") : QString::number(n) + QStringLiteral(" categories found.");
}

// Walks the groups afresh on each call and keeps no result, so the ids fit the current query and
// come in sidebar order.
QStringList SettingsRootModel::found() const {
    const std::string query = query_.toStdString();
    QStringList ids;
    for (const auto& [label, categories] : SettingsCategories::groups()) {
        for (SettingsCategory category : categories) {
            if (SettingsCategories::matches(category, query))
                ids.append(QString::fromStdString(SettingsCategories::id(category)));
        }
    }
    return ids;
}

QString SettingsRootModel::title() const {
    return QString::fromStdString(SettingsCategories::title(category_));
}

QString SettingsRootModel::subtitle() const {
    return subtitle(category_);
}

QString SettingsRootModel::subtitle(SettingsCategory category) {
    // Set before the switch so that the pointer is valid even for a value without a case. The
    // switch has no default, which lets a compiler warn when a new category lacks its subtitle.
    const char* text = "";
    switch (category) {
        case SettingsCategory::general:
            text = "Make Miravo feel natural, in every language you speak.";
            break;
        case SettingsCategory::dictation:
            text = "Your shortcut, your microphone, your way with words.";
            break;
        case SettingsCategory::meetings:
            text = "Shape how conversations become useful notes.";
            break;
        case SettingsCategory::models:
            text = "The engines behind your words, all in one place.";
            break;
        case SettingsCategory::permissions:
            text = "Manage the access Miravo needs to work across your Mac.";
            break;
        case SettingsCategory::storage:
            text = "Your transcripts, recordings and models have a home.";
            break;
        case SettingsCategory::help:
            text = "Answers, support, and the version you are running.";
            break;
    }
    return platformText(text);
}

QString SettingsRootModel::hideDockDetail() const {
    // Reads the sentence from texts() by its key, so the key has to be spelled the same in both
    // places; a missing key would give an empty string.
    if (hideDockOffered()) return texts()["hideDockDetail"].toString();
    return QStringLiteral("This desktop shows no tray, so Miravo stays in the taskbar; closing its window quits it.");
}

QVariantMap SettingsRootModel::texts() {
    // A short local name for platformText, which hides the method shown() inside this function.
    // The entries worded for a Mac, its Dock or its menu bar go through it; the others are used as
    // they stand.
    const auto shown = platformText;
    return {{"title", QStringLiteral("Settings")},
            {"search", QStringLiteral("Search")},
            {"footer", QStringLiteral("Made to work your way.")},
            {"hideDock", shown("Hide Dock icon when windows are closed")},
            {"hideDockDetail", shown("Miravo stays in the menu bar. Opening a window shows its Dock icon again.")},
            {"noTray", QStringLiteral("In the taskbar")},
            {"countsAsActiveUser", shown("Count this Mac as one in use")},
            {"countsAsActiveUserDetail",
             shown("Once a day Miravo sends a random number, its version and \u201cMac\u201d, so we know how many "
                   "people use it. Nothing you dictate or record, no name, no IP address.")},
            {"setup", QStringLiteral("Setup assistant")},
            {"setupDetail", QStringLiteral("Permissions, speech model and optional meeting summaries.")},
            {"openSetup", QStringLiteral("Open setup")},
            {"ownStorage", QStringLiteral("Your own storage")},
            {"thisComputer", shown("On this Mac")},
            {"transcripts", QStringLiteral("Transcripts")},
            {"transcriptsDetail", QStringLiteral("Finished meetings, as Markdown and JSON.")},
            {"recordings", QStringLiteral("Recordings")},
            {"recordingsDetail", QStringLiteral("The audio each meeting was transcribed from. Deleting these does not "
                                                "remove the transcripts.")},
            {"models", QStringLiteral("Models")},
            {"modelsDetail", QStringLiteral("Downloaded speech and speaker models.")},
            {"open", QStringLiteral("Open")},
            {"later", QStringLiteral("This part of the settings is not built yet. Until it is, these settings "
                                     "live in the settings file under ~/.config/Miravo/.")}};
}

// Keeps the pointer only, and signals only when it differs from the one held.
void SettingsRootModel::setStorage(StorageSettingsModel* storage) {
    if (storage == storage_) return;
    storage_ = storage;
    Q_EMIT storageChanged();
}

// Unlike setCategory, this does its work even when the category is already open: the search is
// cleared, the generation goes up and the signals are sent.
void SettingsRootModel::replace(SettingsCategory category) {
    category_ = category;
    query_.clear();
    // Raised before the signals, so a listener that reads it on any of them sees the new number.
    ++generation_;
    // models_ may be unset, in which case there is nothing to restart.
    if (models_) models_->restart();
    shown();
    // The three signals come last, once category, query and generation agree, so no listener sees
    // the new category beside the old search.
    Q_EMIT categoryChanged();
    Q_EMIT queryChanged();
    Q_EMIT replaced();
}

// The names are the ones texts() uses as keys for the three folders; any other name opens nothing.
// The unset command is tested first because calling an empty std::function throws.
void SettingsRootModel::openFolder(const QString& which) {
    if (!commands_.openFolder) return;
    if (which == QLatin1String("transcripts"))
        return commands_.openFolder(LorvanCore::AppSettings::transcriptsDirectory());
    if (which == QLatin1String("recordings"))
        return commands_.openFolder(LorvanCore::AppSettings::recordingsDirectory());
    if (which == QLatin1String("models")) return commands_.openFolder(LorvanCore::AppSettings::modelsDirectory());
}

void SettingsRootModel::openSetup() {
    if (commands_.openSetup) commands_.openSetup();
}

}  // namespace LorvanApp
