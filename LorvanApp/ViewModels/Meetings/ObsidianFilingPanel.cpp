#include "LorvanApp/ViewModels/Meetings/ObsidianFilingPanel.h"

#include "LorvanCore/Obsidian/ObsidianExport.h"
#include "LorvanCore/Services/Log.h"

namespace LorvanApp {

using LorvanCore::ObsidianExport;

namespace {

QString panelText(const std::string& text) { return QString::fromStdString(text); }

std::string withoutSpacesAndTabs(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

QStringList list(const std::vector<std::string>& names) {
    QStringList out;
    for (const auto& n : names) out.push_back(panelText(n));
    return out;
}

}  // namespace

QVariantMap ObsidianFilingStrip::view(const State& state) {
    if (const auto* filed = std::get_if<Filed>(&state))
        return {{"kind", "filed"},
                {"symbol", "checkmark"},
                {"first", panelText("Filed in Obsidian under " + filed->customer)},
                {"second", panelText(filed->path)},
                {"suggestions", QStringList()}};
    if (const auto* edited = std::get_if<Edited>(&state))
        return {{"kind", "edited"},
                {"symbol", "pencil"},
                {"first", "Changed in Obsidian, so left as it is"},
                {"second", panelText(edited->customer + " · " + edited->path)},
                {"suggestions", QStringList()}};
    const auto& choose = std::get<Choose>(state);
    std::vector<std::string> shown(choose.suggestions.begin(),
                                   choose.suggestions.begin() +
                                       std::ptrdiff_t(std::min(choose.suggestions.size(), shownSuggestions)));
    return {{"kind", "choose"},
            {"symbol", "tray.and.arrow.down"},
            {"first", "File these notes in Obsidian"},
            {"second", "Which customer was this meeting with?"},
            {"suggestions", list(shown)}};
}

ObsidianFilingPanel::ObsidianFilingPanel(std::function<LorvanCore::MeetingTranscript()> transcript,
                                         std::string meetingID, LorvanCore::AppSettings& settings, Services services,
                                         QObject* parent)
    : QObject(parent), transcript_(std::move(transcript)), meetingID_(std::move(meetingID)), settings_(settings),
      services_(std::move(services)) {
    // A folder chosen here or in the settings switches the panel from the prompt to the form.
    folderWatch_ = settings_.obsidianFolderPublisher().subscribe([this](const std::string& folder) {
        folder_ = folder;
        Q_EMIT changed();
    });
}

std::optional<std::filesystem::path> ObsidianFilingPanel::root() const {
    auto folder = withoutSpacesAndTabs(folder_);
    if (folder.empty()) return std::nullopt;
    return std::filesystem::path(folder);
}

void ObsidianFilingPanel::setCustomer(const QString& customer) {
    if (customer == customer_) return;
    customer_ = customer;
    Q_EMIT changed();
}

QStringList ObsidianFilingPanel::customers() const {
    const auto vault = root();
    return vault ? list(ObsidianExport::customers(*vault)) : QStringList();
}

QString ObsidianFilingPanel::destination() const {
    const auto vault = root();
    if (!vault) return {};
    const auto transcript = transcript_();
    const auto where = ObsidianExport::destination(*vault, customer_.toStdString(), transcript.title, transcript.startedAt);
    if (!where) return {};
    // The components below the vault folder, as many dropped as the vault's own path has.
    std::ptrdiff_t vaultParts = 0;
    for (const auto& part : *vault)
        if (!part.empty()) ++vaultParts;  // a trailing separator is no component
    QStringList parts;
    std::ptrdiff_t index = 0;
    for (const auto& part : *where)
        if (index++ >= vaultParts) parts.push_back(panelText(part.string()));
    return parts.join(QStringLiteral(" › "));
}

void ObsidianFilingPanel::setIncludeTranscript(bool include) {
    if (include == settings_.obsidianIncludesTranscript()) return;
    settings_.setObsidianIncludesTranscript(include);
    Q_EMIT changed();
}

bool ObsidianFilingPanel::noNotes() const {
    const auto summary = transcript_().summary;
    return !summary || summary->empty();
}

bool ObsidianFilingPanel::canSave() const { return !withoutSpacesAndTabs(customer_.toStdString()).empty(); }

void ObsidianFilingPanel::open() {
    const auto filings = settings_.obsidianFilings();
    const auto record = filings.find(meetingID_);
    customer_ = record != filings.end() && record->second.customer ? panelText(*record->second.customer) : QString();
    saved_.reset();
    problem_.reset();
    Q_EMIT changed();
}

void ObsidianFilingPanel::save() {
    const auto vault = root();
    if (!vault) return;
    auto filings = settings_.obsidianFilings();
    LorvanCore::ObsidianFiling record;
    if (auto it = filings.find(meetingID_); it != filings.end()) record = it->second;
    const auto outcome = ObsidianExport::sync(transcript_(), record, *vault, settings_.obsidianIncludesTranscript(),
                                              customer_.toStdString(), true);
    filings[meetingID_] = record;
    settings_.setObsidianFilings(filings);
    std::optional<std::filesystem::path> note;
    if (const auto* filed = std::get_if<ObsidianExport::Filed>(&outcome)) {
        note = filed->url;
    } else if (const auto* failed = std::get_if<ObsidianExport::Failed>(&outcome)) {
        // An earlier note may still be on disk, but this save wrote nothing: it is no "Saved".
        LorvanCore::Log::app().error("Obsidian: " + failed->reason);
    } else if (record.path) {
        std::error_code error;
        if (std::filesystem::is_regular_file(*record.path, error)) note = std::filesystem::path(*record.path);
    }
    saved_ = note;
    if (saved_) problem_.reset();
    else problem_ = "The note could not be written to " + vault->string() + ".";
    Q_EMIT changed();
}

void ObsidianFilingPanel::chooseFolder() {
    if (services_.chooseFolder) services_.chooseFolder();
}

void ObsidianFilingPanel::reveal() {
    if (saved_ && services_.reveal) services_.reveal(*saved_);
}

}  // namespace LorvanApp
