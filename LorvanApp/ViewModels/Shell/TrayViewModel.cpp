/*
 * Keeps the latest snapshot of each source and turns it into texts and flags when the window reads
 * them. The setters replace one snapshot and raise the single changed() signal, on which the
 * bindings read their values again. The problem list is the exception to deriving on read: it is
 * stored, because a button press comes back as an index into it. In the other direction, presses
 * go out through the optional hooks in Commands, and one that is not set makes its step do
 * nothing.
 */
#include "LorvanApp/ViewModels/Shell/TrayViewModel.h"

#include <QVariantMap>

#include "LorvanApp/ViewModels/Bridge/QtText.h"
#include "LorvanApp/ViewModels/Meetings/MeetingCardRules.h"

namespace LorvanApp {

TrayViewModel::TrayViewModel(Commands commands, QObject* parent) : QObject(parent), commands_(std::move(commands)) {
    // Computed from the default snapshots, so the list agrees with the state even before the first
    // push.
    problems_ = StatusRules::problems(dictation_, permissions_, meeting_);
}

void TrayViewModel::setDictation(const DictationSnapshot& d) {
    dictation_ = d;
    // Rebuilt before the signal, since a directly connected reader fetches the list during the
    // emit. The same order holds in each setter whose snapshot feeds the problems.
    problems_ = StatusRules::problems(dictation_, permissions_, meeting_);
    Q_EMIT changed();
}

void TrayViewModel::setPermissions(const PermissionsSnapshot& p) {
    permissions_ = p;
    problems_ = StatusRules::problems(dictation_, permissions_, meeting_);
    Q_EMIT changed();
}

void TrayViewModel::setMeeting(const MeetingSnapshot& m) {
    meeting_ = m;
    problems_ = StatusRules::problems(dictation_, permissions_, meeting_);
    Q_EMIT changed();
}

void TrayViewModel::setLanguage(LorvanCore::TranscriptionLanguage language) {
    // The language feeds the status line only, so the problems need no rebuild.
    language_ = language;
    Q_EMIT changed();
}

void TrayViewModel::setSpeakerModel(const SpeakerModelSnapshot& s) {
    speakerModel_ = s;
    Q_EMIT changed();
}

QVariantMap TrayViewModel::labels() {
    return {
        {"name", QStringLiteral("Miravo")},
        {"open", QStringLiteral("Open Miravo")},
        {"help", QStringLiteral("Help and support")},
        {"settings", QStringLiteral("Settings")},
        {"quit", QStringLiteral("Quit Miravo")},
        {"meeting", QStringLiteral("Meeting")},
        {"record", QStringLiteral("Record meeting")},
        {"recordHelp", QStringLiteral("Records the call you are in, with the other side from the call itself. With no "
                                      "call under way, records the meeting in this room and tells the voices apart.")},
        {"stop", QStringLiteral("Stop")},
        {"openTranscript", QStringLiteral("Open transcript")},
        {"saved", QStringLiteral("Transcript saved")},
        {"openMeeting", QStringLiteral("Open meeting")},
        {"finish", QStringLiteral("Finish")},
        // Without it the meeting's voices are still told apart, by their sound alone (the acoustic road).
        {"speakerTitle", QStringLiteral("Voices told apart by their sound alone")},
        {"speakerText",
         QStringLiteral("The speaker model is not installed. Meetings are still recorded and transcribed in full, "
                        "and voices are told apart by their sound alone, which can keep two voices that sound "
                        "alike under one name.")},
        {"speakerDownload", QStringLiteral("Download speaker model (26 MB)")},
    };
}

QString TrayViewModel::symbol() const {
    return toQString(StatusRules::traySymbol(dictation_.state, meeting_.state));
}
bool TrayViewModel::ready() const {
    return StatusRules::trayReady(dictation_, permissions_);
}
QString TrayViewModel::statusLine() const {
    return toQString(StatusRules::trayStatusLine(dictation_, permissions_, language_));
}

QVariantList TrayViewModel::problems() const {
    QVariantList list;
    // Keeps the order of problems_: the position of an entry here is the index runProblem()
    // expects. A missing action becomes an empty string, as the map carries no optional.
    for (const auto& n : problems_)
        list.append(QVariantMap{{"text", toQString(n.text)},
                                {"action", toQString(n.action.value_or(""))},
                                {"showsButton", n.showsButton()}});
    return list;
}

QString TrayViewModel::meetingContent() const {
    // The names are what the window compares against, so they must change together with it. Offers
    // leaves the switch and shares the final return, which also gives the function a value on
    // every path.
    switch (MeetingCardRules::content(meeting_.state)) {
        case MeetingCardRules::Content::starting:
            return QStringLiteral("starting");
        case MeetingCardRules::Content::recording:
            return QStringLiteral("recording");
        case MeetingCardRules::Content::processing:
            return QStringLiteral("processing");
        case MeetingCardRules::Content::finished:
            return QStringLiteral("finished");
        case MeetingCardRules::Content::error:
            return QStringLiteral("error");
        case MeetingCardRules::Content::offers:
            break;
    }
    return QStringLiteral("offers");
}

bool TrayViewModel::meetingHeaderButton() const {
    return MeetingCardRules::headerButton(meeting_.state);
}
int TrayViewModel::meetingMargin() const {
    return MeetingCardRules::verticalMargin(meeting_.state);
}

QString TrayViewModel::meetingText() const {
    // While searching, this fixed text stands in for whatever stateText the snapshot carries.
    if (meeting_.state == MeetingPhase::searching) return QStringLiteral("Starting recording…");
    return toQString(meeting_.stateText);
}

QString TrayViewModel::meetingElapsed() const {
    return toQString(MeetingCardRules::elapsedText(meeting_.elapsed));
}
QString TrayViewModel::meetingSource() const {
    return toQString(MeetingCardRules::modeText(meeting_.mode));
}
QString TrayViewModel::meetingSummary() const {
    return toQString(MeetingCardRules::summaryLine(meeting_).value_or(""));
}

QVariantList TrayViewModel::recoveries() const {
    QVariantList list;
    // The rule decides for the whole list: when it says no, interrupted meetings stay in the
    // snapshot but none is listed.
    if (!MeetingCardRules::showsRecovery(meeting_)) return list;
    for (const auto& r : meeting_.interrupted)
        list.append(QVariantMap{{"id", toQString(r.id())},
                                {"title", toQString(r.title)},
                                {"detail", toQString(MeetingCardRules::recoveryLine(r))}});
    return list;
}

bool TrayViewModel::speakerModelRow() const {
    return MeetingCardRules::showsSpeakerModelRow(speakerModel_);
}
QString TrayViewModel::speakerModelError() const {
    return toQString(speakerModel_.error.value_or(""));
}

QString TrayViewModel::meetingCommandTitle() const {
    return toQString(MeetingCardRules::menuCommand(meeting_.state).title);
}
bool TrayViewModel::meetingCommandEnabled() const {
    // Read from the same menuCommand() result as the title and the action that runs, so the three
    // agree for a given state.
    return MeetingCardRules::menuCommand(meeting_.state).action != MeetingCardRules::MenuAction::none;
}

void TrayViewModel::runMeetingCommand() {
    // Looked up again at the press, so the state held now decides, not the one the menu was drawn
    // with.
    switch (MeetingCardRules::menuCommand(meeting_.state).action) {
        case MeetingCardRules::MenuAction::start:
            return recordMeeting();
        case MeetingCardRules::MenuAction::stop:
            return stopMeeting();
        case MeetingCardRules::MenuAction::none:
            return;
    }
}

void TrayViewModel::runProblem(int index) {
    // The index comes from the window and may be older than the current list: with two problems
    // left, 2 and -1 are both ignored.
    if (index < 0 || index >= static_cast<int>(problems_.size())) return;
    const Notice& n = problems_[static_cast<std::size_t>(index)];
    // An entry without a button is refused here too, so a remedy of none never reaches the hook.
    if (!n.showsButton()) return;
    if (commands_.remedy) commands_.remedy(n.remedy);
}

void TrayViewModel::recordMeeting() {
    if (commands_.startMeeting) commands_.startMeeting();
}
void TrayViewModel::stopMeeting() {
    if (commands_.stopMeeting) commands_.stopMeeting();
}
void TrayViewModel::openTranscript() {
    if (commands_.showMain) commands_.showMain("live");
}

void TrayViewModel::openMeeting() {
    // Read anew at the press, so a meeting stored since the last load can be found. Without the
    // hook the list is empty.
    const auto stored =
        commands_.reloadTranscripts ? commands_.reloadTranscripts() : std::vector<LorvanCore::StoredTranscript>{};
    // The id is set before the main window is shown, so the section can open on that meeting. With
    // no match the section is shown all the same, and no id is set.
    if (auto id = MeetingCardRules::meetingToOpen(stored, meeting_.finishedURL, meeting_.lastTranscript))
        if (commands_.setMeetingToOpen) commands_.setMeetingToOpen(*id);
    if (commands_.showMain) commands_.showMain("notes");
}

void TrayViewModel::finishRecovery(const QString& id) {
    // Matches by the id that recoveries() gave out and stops at the first hit. An id no longer in
    // the snapshot runs nothing.
    for (const auto& r : meeting_.interrupted)
        if (toQString(r.id()) == id && commands_.finishInterrupted) return commands_.finishInterrupted(r);
}

void TrayViewModel::downloadSpeakerModel() {
    if (commands_.downloadSpeakerModel) commands_.downloadSpeakerModel();
}
void TrayViewModel::openMain() {
    if (commands_.showMain) commands_.showMain("");
}
void TrayViewModel::openHelp() {
    // The main window comes first, on the section it already shows, and the settings follow at
    // their help category. openSettings() keeps the same order.
    if (commands_.showMain) commands_.showMain("");
    if (commands_.showSettings) commands_.showSettings("help");
}
void TrayViewModel::openSettings() {
    if (commands_.showMain) commands_.showMain("");
    if (commands_.showSettings) commands_.showSettings("general");
}
void TrayViewModel::quit() {
    if (commands_.quit) commands_.quit();
}
void TrayViewModel::appeared() {
    if (commands_.appeared) commands_.appeared();
}

}  // namespace LorvanApp
