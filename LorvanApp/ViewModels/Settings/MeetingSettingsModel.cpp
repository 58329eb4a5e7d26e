/*
 * Puts the meeting settings into the form a settings page binds to and writes its changes back to
 * the shared AppSettings. No setting is cached: getters read the store at each call, and a single
 * changed signal tells the page to read again. That signal comes from the setters here and from
 * the notifier, which covers changes made elsewhere. Watching for calls, choosing a folder and
 * opening one are left to hooks, and a hook that is not set is skipped.
 */
#include "LorvanApp/ViewModels/Settings/MeetingSettingsModel.h"

#include "LorvanApp/ViewModels/Bridge/QtText.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/foundation/Trimming.h"

namespace LorvanApp {

MeetingSettingsModel::MeetingSettingsModel(LorvanCore::AppSettings& settings, SettingsViewModel& notifier, Hooks hooks,
                                           QObject* parent)
    : QObject(parent), settings_(settings), hooks_(std::move(hooks)) {
    // The loop connects signal to signal, so each of these notifications is passed on as changed.
    // The braced list only compiles while all of the signals have the same signature. A new
    // setting shown by this model needs its signal added here, or a change made elsewhere will not
    // refresh the page. The meeting model matters too: it has no setter here, yet parakeetNote
    // depends on it.
    for (auto signal :
         {&SettingsViewModel::localUserNameChanged, &SettingsViewModel::meetingModelRawChanged,
          &SettingsViewModel::autoDetectMeetingsChanged, &SettingsViewModel::meetingSilenceStopMinutesChanged,
          &SettingsViewModel::showWindowWhenRecordingChanged, &SettingsViewModel::showsTalkShareChanged,
          &SettingsViewModel::obsidianFolderChanged, &SettingsViewModel::obsidianIncludesTranscriptChanged})
        connect(&notifier, signal, this, &MeetingSettingsModel::changed);
}

// Works for a value outside stopChoices as well: 0 gives "Never", 15 gives "After 15 min of
// silence", and a stored 20 gives "After 20 min of silence".
QString MeetingSettingsModel::stopTitle(std::int64_t minutes) {
    if (minutes == 0) return QStringLiteral("Never");
    return QStringLiteral("After ") + QString::number(minutes) + QStringLiteral(" min of silence");
}

QString MeetingSettingsModel::name() const {
    return toQString(settings_.localUserName());
}

void MeetingSettingsModel::setName(const QString& name) {
    settings_.setLocalUserName(name.toStdString());
    Q_EMIT changed();
}

// A name of spaces and tabs alone counts as missing. Only the value tested is trimmed: setName
// passes the text on as typed, so the field does not change under the user's cursor.
bool MeetingSettingsModel::nameWarning() const {
    return platform::text::trimmingSpacesAndTabs(settings_.localUserName()).empty();
}

// Compares the whole stored id, so the note shows for this one model and for no other value.
bool MeetingSettingsModel::parakeetNote() const {
    return settings_.meetingModelRaw() == LorvanCore::AppSettings::parakeetModelID;
}

bool MeetingSettingsModel::offerCalls() const {
    return settings_.autoDetectMeetings();
}

void MeetingSettingsModel::setOfferCalls(bool on) {
    // Setting the same value again must not start or stop the watching a second time, so it ends
    // here, without a signal.
    if (on == settings_.autoDetectMeetings()) return;
    // Stored before the hooks run, so a hook that reads the setting finds the new value. Without
    // hooks the choice is still kept.
    settings_.setAutoDetectMeetings(on);
    if (on && hooks_.startWatching) hooks_.startWatching();
    if (!on && hooks_.stopWatching) hooks_.stopWatching();
    Q_EMIT changed();
}

QVariantList MeetingSettingsModel::stopChoices() {
    QVariantList out;
    // The id is the number of minutes that setStopMinutes takes back, so 5 appears as "After 5 min
    // of silence" and 0 leads the list as "Never".
    for (int minutes : {0, 5, 10, 15, 30, 60}) out.append(QVariantMap{{"id", minutes}, {"title", stopTitle(minutes)}});
    return out;
}

int MeetingSettingsModel::stopMinutes() const {
    // An int, like the ids in stopChoices, so that the page can match the stored value to a
    // choice.
    return static_cast<int>(settings_.meetingSilenceStopMinutes());
}

// The number is handed to the settings as it comes, with no check against stopChoices.
void MeetingSettingsModel::setStopMinutes(int minutes) {
    settings_.setMeetingSilenceStopMinutes(minutes);
    Q_EMIT changed();
}

bool MeetingSettingsModel::showWindow() const {
    return settings_.showWindowWhenRecording();
}

// Unlike setOfferCalls, this has no test for an unchanged value, as there is nothing to start or
// stop; a repeated value only makes the page read again.
void MeetingSettingsModel::setShowWindow(bool on) {
    settings_.setShowWindowWhenRecording(on);
    Q_EMIT changed();
}

bool MeetingSettingsModel::talkShare() const {
    return settings_.showsTalkShare();
}

void MeetingSettingsModel::setTalkShare(bool on) {
    settings_.setShowsTalkShare(on);
    Q_EMIT changed();
}

QString MeetingSettingsModel::obsidianFolder() const {
    return toQString(settings_.obsidianFolder());
}

// The hook returns nothing, so storing the chosen folder is its own task. If it returns before the
// user has chosen, the notifier's obsidianFolderChanged brings the later refresh.
void MeetingSettingsModel::chooseObsidianFolder() {
    if (hooks_.chooseObsidianFolder) hooks_.chooseObsidianFolder();
    Q_EMIT changed();
}

// Clears the setting alone: no file is touched here, and the includeTranscript choice is left as
// it was for the next folder.
void MeetingSettingsModel::removeObsidianFolder() {
    settings_.setObsidianFolder("");
    Q_EMIT changed();
}

bool MeetingSettingsModel::includeTranscript() const {
    return settings_.obsidianIncludesTranscript();
}

void MeetingSettingsModel::setIncludeTranscript(bool on) {
    settings_.setObsidianIncludesTranscript(on);
    Q_EMIT changed();
}

// Opens the app's own transcripts directory, not the Obsidian folder. No setting changes, so
// changed is not sent.
void MeetingSettingsModel::openTranscripts() {
    if (hooks_.openFolder) hooks_.openFolder(LorvanCore::AppSettings::transcriptsDirectory());
}

// The texts are fixed and do not follow the settings, which is why both "choose" and "change" are
// given. The page finds them by key, so renaming a key here means renaming it there.
QVariantMap MeetingSettingsModel::texts() {
    return {
        {"meetings", QStringLiteral("Meetings")},
        {"name", QStringLiteral("Your name")},
        {"nameDetail", QStringLiteral("How you appear in meeting transcripts.")},
        {"nameCaption", QStringLiteral("Used for your own voice in every transcript, in any meeting app. Miravo knows "
                                       "your microphone track is you, so this name needs no lookup and never depends "
                                       "on the service being used.")},
        {"nameWarning", QStringLiteral("Without a name your own speech is labelled generically.")},
        {"parakeet", QStringLiteral("Meetings are transcribed with Parakeet, which cannot be told the meeting's "
                                    "language or the words in your Dictionary. Stray lines in another language and "
                                    "misspelled names come from that. Whisper large v3 turbo, under Models › Meeting "
                                    "transcription, takes both — set the language under General as well.")},
        {"offer", QStringLiteral("Offer to record when a call starts")},
        {"offerCaption",
         QStringLiteral("Off by default. When on, a call is noticed when the microphone has been in use "
                        "for a few seconds while a meeting app or a meeting tab is open, and you are "
                        "asked once per call. Window titles are read through the Accessibility "
                        "permission the push-to-talk key already uses; no screen recording is "
                        "involved.")},
        {"stop", QStringLiteral("Stop recording")},
        {"stopCaption", QStringLiteral("A call stops by itself when it ends. This also stops a meeting in the room, or "
                                       "a call that never lets go of the microphone, once nobody has been heard for "
                                       "this long — with a warning a minute before. Every recording ends after 4 "
                                       "hours.")},
        {"showWindow", QStringLiteral("Show the Miravo window when a recording starts")},
        {"showWindowCaption",
         platformText("Opens the live transcript as soon as recording begins. Turn it off to stay in the meeting you "
                      "are in — the menu bar still shows that it is recording, with a way in to the transcript.")},
        {"talkShare", QStringLiteral("Show who spoke how much above a meeting")},
        {"talkShareCaption",
         QStringLiteral("A bar with each speaker's share of the conversation, at the top of every recorded meeting.")},
        {"summaryCaption", QStringLiteral("Configured under Models > Meeting summary.")},
        {"speakersCaption",
         QStringLiteral("Everyone in the room is separated by voice and labelled Speaker 1, 2, 3, which you can name "
                        "once the meeting is finished, after listening to each voice. Nothing in the audio says what "
                        "anyone is called, so no name is invented.")},
        {"openTranscripts", QStringLiteral("Open transcripts folder")},
        {"obsidian", QStringLiteral("Obsidian folder")},
        {"obsidianDetail", QStringLiteral("File a meeting's notes under its customer, as well as keeping them here.")},
        {"choose", QStringLiteral("Choose…")},
        {"change", QStringLiteral("Change…")},
        {"remove", QStringLiteral("Remove")},
        {"includeTranscript", QStringLiteral("Include the transcript in the note")},
        {"obsidianCaption",
         QStringLiteral("Choose the folder in your vault that holds your customers. From a meeting, the notes are "
                        "saved as letter › customer › date and title — for example v › Velmora › 15.10 Kickoff.md. A "
                        "folder that exists is used; one that does not is made.")},
    };
}

}  // namespace LorvanApp
