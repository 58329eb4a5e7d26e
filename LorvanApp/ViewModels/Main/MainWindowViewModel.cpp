/*
 * Decides which section the main window shows and supplies its sidebar, status and help texts.
 * Snapshots of the dictation, permissions, downloads and meeting are pushed in through setters,
 * which store them and announce the change; the status is then computed from the stored values
 * when it is read. Section changes, whether from the user, a meeting, the router or the home pane,
 * go through select, which resets the page shown and signals the change. The panes and handlers
 * tested before use are optional, so the window also works with some of them absent.
 */
#include "LorvanApp/ViewModels/Main/MainWindowViewModel.h"

#include <QVariantMap>

#include "LorvanApp/ViewModels/Home/ShortcutHint.h"
#include "LorvanApp/ViewModels/Shell/StatusRules.h"
#include "LorvanCore/Services/AppIdentity.h"
#include "LorvanCore/Settings/AppSettings.h"

namespace LorvanApp {

using LorvanCore::AppSection;
using LorvanCore::AppSections;

MainWindowViewModel::MainWindowViewModel(SettingsViewModel& settings, Panes panes, QObject* parent)
    : QObject(parent),
      settings_(settings),
      stats_(panes.stats),
      history_(panes.history),
      home_(panes.home),
      dictionary_(panes.dictionary),
      live_(panes.live),
      library_(panes.library),
      links_(panes.links) {
    // Runs in the body, once home_ has been set from the panes.
    connectPanes();
}

void MainWindowViewModel::connectPanes() {
    if (!home_) return;
    // The actions capture this, so the home pane must not call them after this object is gone.
    home_->setActions({[this] {
                           // While a meeting is under way the tile shows its live transcript.
                           if (recording()) return select(AppSection::live);
                           // Read when the tile is used, so the handler may be set after
                           // construction.
                           if (startMeeting_) startMeeting_();
                       },
                       [this] { select(AppSection::notes); },
                       [this](const std::string& id) { openMeeting(QString::fromStdString(id)); },
                       [this] { select(AppSection::stats); }});
}

// Gives no hints without a trigger name; otherwise one for holding the key and one for the
// repeated press, each with its key caps and a spoken form.
QVariantList MainWindowViewModel::hints() const {
    const auto key = dictation_.triggerName;
    if (key.empty()) return {};
    const auto line = [&](bool repeated, const char* text) {
        QStringList caps;
        for (const auto& c : ShortcutHint::caps(key, repeated)) caps.append(QString::fromStdString(c));
        return QVariantMap{{"caps", caps},
                           {"text", QString(text)},
                           {"spoken", QString::fromStdString(ShortcutHint::spoken(key, repeated, text))}};
    };
    return {line(false, "Hold to dictate"), line(true, "Hands-free")};
}

QString MainWindowViewModel::placeholder(const QString& section) {
    // An unknown section counts as dictation and so gets no text. Both folders go in through one
    // arg call, which replaces the two markers together, so a path that itself contains %2 is left
    // as it is.
    switch (AppSections::fromRawValue(section.toStdString()).value_or(AppSection::dictation)) {
        case AppSection::notes:
            // A window made without the library still says where the recorded meetings are.
            return QStringLiteral("Your recorded meetings are kept on this computer: their transcripts and notes in "
                                  "%1, their audio in %2.")
                .arg(QString::fromStdString(LorvanCore::AppSettings::transcriptsDirectory().string()),
                     QString::fromStdString(LorvanCore::AppSettings::recordingsDirectory().string()));
        case AppSection::live:
        case AppSection::dictionary:
        case AppSection::dictation:
        case AppSection::stats:
            break;
    }
    return {};
}

QVariantMap MainWindowViewModel::labels() {
    return {{"settings", QStringLiteral("Settings")},
            {"help", QStringLiteral("Help and support")},
            {"quit", QStringLiteral("Quit ") + QString::fromUtf8(LorvanCore::AppIdentity::name)}};
}

QVariantList MainWindowViewModel::helpMenu() {
    QVariantList list;
    // An item without a command still gets its entry, with an empty id.
    for (const auto& item : HelpMenu::items())
        list.append(QVariantMap{{"id", QString::fromStdString(item.command ? HelpMenu::id(*item.command) : "")},
                                {"title", QString::fromStdString(item.title)}});
    return list;
}

void MainWindowViewModel::runHelp(const QString& id) {
    // An id that names no command, or a missing handler, makes this do nothing.
    if (auto command = HelpMenu::fromId(id.toStdString()); command && helpHandler_) helpHandler_(*command);
}

QVariantMap MainWindowViewModel::sectionInfo(const QString& raw) {
    const auto s = AppSections::fromRawValue(raw.toStdString()).value_or(AppSection::dictation);
    // The sidebar calls the dictation section home.
    const bool home = s == AppSection::dictation;
    // Home's house becomes house.fill when selected, while a symbol that already ends in .fill
    // serves for both states.
    const auto symbol = home ? QStringLiteral("house") : QString::fromStdString(AppSections::symbol(s));
    // The selected entry draws its symbol's filled variant.
    const auto filled = symbol.endsWith(QStringLiteral(".fill")) ? symbol : symbol + QStringLiteral(".fill");
    return {{"id", QString::fromStdString(AppSections::rawValue(s))},
            {"title", home ? QStringLiteral("Home") : QString::fromStdString(AppSections::title(s))},
            {"symbol", symbol},
            {"selectedSymbol", filled},
            {"live", s == AppSection::live}};
}

QString MainWindowViewModel::title() const {
    return QString::fromUtf8(LorvanCore::AppIdentity::name);
}

void MainWindowViewModel::setDictation(const DictationSnapshot& d) {
    dictation_ = d;
    // The home pane shows the trigger and the missing key itself, so it gets them before the
    // status is announced.
    if (home_) home_->setShortcut(QString::fromStdString(d.triggerName), QString::fromStdString(d.missingKey));
    Q_EMIT statusChanged();
}

void MainWindowViewModel::setPermissions(const PermissionsSnapshot& p) {
    permissions_ = p;
    Q_EMIT statusChanged();
}

void MainWindowViewModel::setSetupPresented(bool presented) {
    setupPresented_ = presented;
    Q_EMIT statusChanged();
}

void MainWindowViewModel::setDownloadSummary(std::optional<std::string> summary) {
    downloadSummary_ = std::move(summary);
    Q_EMIT statusChanged();
}

// Compares the new values with the stored ones before overwriting them, then updates the panes,
// and switches the section last. Starting a meeting shows the live page; ending one leaves it for
// the notes, but a user who has gone to another section stays there.
void MainWindowViewModel::setMeeting(MeetingPhase state, std::optional<std::string> lastTranscriptID,
                                     std::optional<std::string> pendingSummaryID) {
    const bool wasUnderWay = meetingUnderWay(meetingState_);
    const bool underWay = meetingUnderWay(state);
    const bool first = !meetingSeen_;
    const bool summaryChanged = pendingSummaryID != pendingSummaryID_;
    meetingSeen_ = true;
    meetingState_ = state;
    pendingSummaryID_ = pendingSummaryID;
    if (home_) home_->setRecording(underWay);
    // The dictionary is told of the recording phase alone, while the home pane is told of any
    // phase that counts as under way.
    if (dictionary_) dictionary_->setRecording(state == MeetingPhase::recording);
    Q_EMIT statusChanged();
    if (first) return;  // only changes switch the section, not the first value
    if (underWay != wasUnderWay) {
        if (underWay) {
            select(AppSection::live);
        } else if (section_ == AppSection::live) {
            // The meeting is handed over before the switch, so it is already chosen when the notes
            // appear. Without a transcript id the notes open with no meeting picked here.
            if (lastTranscriptID && meetingToOpen_) meetingToOpen_(*lastTranscriptID);
            select(AppSection::notes);
        }
    }
    // The notes being written while the live page shows: go to that meeting in the library.
    if (summaryChanged && pendingSummaryID && section_ == AppSection::live) {
        if (meetingToOpen_) meetingToOpen_(*pendingSummaryID);
        select(AppSection::notes);
    }
}

QString MainWindowViewModel::section() const {
    return QString::fromStdString(AppSections::rawValue(section_));
}

void MainWindowViewModel::setSection(const QString& raw) {
    // An unknown name is ignored here, unlike in sectionInfo and placeholder, which fall back to
    // dictation.
    if (auto s = AppSections::fromRawValue(raw.toStdString())) select(*s);
}

void MainWindowViewModel::select(AppSection section) {
    // Choosing the section already shown must not clear its search or signal a change.
    if (section == section_) return;
    section_ = section;
    // A page shown anew starts with its own view state cleared: an empty search, a closed how-to.
    if (section == AppSection::dictation && home_) home_->startAfresh();
    if (section == AppSection::dictionary && dictionary_) dictionary_->startAfresh();
    // Sent last, so that listeners find the new section stored and its page already reset.
    Q_EMIT sectionChanged();
}

QVariantList MainWindowViewModel::sections() const {
    QVariantList list;
    // The sidebar's own order: the live page first while a meeting is under way, then Home.
    std::vector<AppSection> order;
    // Without a meeting the list has four entries, dictation, notes, dictionary and stats; during
    // one it has five, with live in front.
    if (recording()) order.push_back(AppSection::live);
    for (auto s : {AppSection::dictation, AppSection::notes, AppSection::dictionary, AppSection::stats})
        order.push_back(s);
    for (auto s : order) list.append(sectionInfo(QString::fromStdString(AppSections::rawValue(s))));
    return list;
}

QString MainWindowViewModel::statusText() const {
    return QString::fromStdString(
        StatusRules::mainStatusText(setupPresented_, permissions_, dictation_, downloadSummary_));
}

bool MainWindowViewModel::ready() const {
    return StatusRules::sidebarReady(dictation_, permissions_);
}

void MainWindowViewModel::appeared() {
    // The handler runs first, so if it changes the meeting state or the section, the choice of the
    // opening section takes that into account.
    if (appearHandler_) appearHandler_();
    select(AppSections::opening(recording(), section_));
}

void MainWindowViewModel::request(const QString& raw) {
    setSection(raw);
}

// The callback keeps a reference to the router, which must therefore outlive the connection.
void MainWindowViewModel::takeSectionsFrom(WindowRouter& router) {
    const auto take = [this, &router] {
        if (auto section = router.takeRequested()) select(*section);
    };
    routerConnection_ = router.changed.connect(take);
    // Picks up a section requested before the connection was made, for which no further signal
    // would come.
    take();
}

void MainWindowViewModel::openMeeting(const QString& id) {
    // The id goes first, as in setMeeting, so the notes open with the meeting already chosen. If
    // the notes are already showing, select does nothing and this call alone passes the meeting
    // on.
    if (meetingToOpen_) meetingToOpen_(id.toStdString());
    select(AppSection::notes);
}

}  // namespace LorvanApp
