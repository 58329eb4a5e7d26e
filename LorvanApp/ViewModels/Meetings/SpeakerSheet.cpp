/*
 * Turns a meeting's voices into cards that can be named, listened to and merged, and applies the
 * outcome to the transcript. Static rules work out texts and decisions from plain values; the
 * model feeds them its own state, the player's and the meeting's, and passes the finished cards to
 * a list model. Changes of names, playback or hints go through update(), which builds the cards
 * afresh and lets the list patch or reset its rows. Typed names wait in names_, keyed by the
 * voice's current label, until finish(true) applies them, while merge() corrects the transcript
 * straight away. Name suggestions and the voice comparison answer later, through callbacks that
 * first check that the model still exists.
 */
#include "LorvanApp/ViewModels/Meetings/SpeakerSheet.h"

#include <cmath>

#include "LorvanApp/ViewModels/Meetings/RecordedMeetingRules.h"
#include "LorvanCore/Prompts/SpeakerNaming.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "platform/foundation/Text.h"

namespace LorvanApp {

using LorvanCore::AttributionSource;
using LorvanCore::RecordingSource;
using LorvanCore::SpeakerOverview;

namespace {

QString sheetText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The rules.

std::string SpeakerSheetRules::displayName(const Names& names, const std::string& speaker) {
    const auto it = names.find(speaker);
    if (it == names.end()) return speaker;
    auto name = platform::text::trimmed(it->second);
    return name.empty() ? speaker : name;
}

std::string SpeakerSheetRules::fieldText(const Names& names, const std::string& speaker) {
    const auto it = names.find(speaker);
    // The entry is returned untrimmed, blank ones included: a field the user has just emptied
    // stays empty instead of jumping back to the label at the next update.
    return it == names.end() ? speaker : it->second;
}

std::vector<std::pair<std::string, std::string>> SpeakerSheetRules::changes(const std::vector<Voice>& voices,
                                                                           const Names& names) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& voice : voices) {
        const auto it = names.find(voice.speaker);
        // For the label "S2", the entry " Anna " gives the pair ("S2", "Anna"). An entry of blanks
        // trims to nothing, and " S2 " trims to the label itself, so neither adds a pair.
        const auto name = it == names.end() ? std::string() : platform::text::trimmed(it->second);
        if (!name.empty() && name != voice.speaker) out.emplace_back(voice.speaker, name);
    }
    return out;
}

int SpeakerSheetRules::takeSuggestions(const std::vector<LorvanCore::AttributedSegment>& before,
                                       const std::vector<LorvanCore::AttributedSegment>& named, Names& names) {
    int found = 0;
    // Segments are paired by position, so both lists must hold the same segments in the same
    // order. The shorter list ends the walk.
    for (std::size_t i = 0; i < before.size() && i < named.size(); ++i) {
        const auto& old = before[i].speaker;
        const auto& fresh = named[i].speaker;
        if (old == fresh) continue;
        const auto it = names.find(old);
        // An entry equal to the label counts as no name; anything else, an emptied field too, is
        // left alone. This also makes the first suggestion win: with the labels A, B, A before and
        // Anna, B, Anna after, the first segment sets names[A] and the third is skipped here, so
        // the result is 1.
        if (it != names.end() && it->second != old) continue;
        names[old] = fresh;
        ++found;
    }
    return found;
}

bool SpeakerSheetRules::offersSuggest(bool canSummarise, const std::vector<Voice>& voices) {
    // One voice that still has a numbered label is enough for the offer; once none has, there is
    // nothing left to suggest.
    if (!canSummarise) return false;
    for (const auto& voice : voices)
        if (LorvanCore::SpeakerNaming::isNumbered(voice.speaker)) return true;
    return false;
}

std::string SpeakerSheetRules::subtitle(bool hasRecording) {
    return hasRecording ? "Listen to each voice and give it a name. Suggestions come from the conversation."
                        : "Give each voice a name. Suggestions come from the conversation.";
}

std::string SpeakerSheetRules::chipText(const std::string& name, int count) {
    // A count of 1 gives "Anna?", a count of 3 gives "Anna? · addressed 3×".
    return count < 2 ? name + "?" : name + "? · addressed " + std::to_string(count) + "×";
}

long SpeakerSheetRules::percent(double fraction) { return std::lround(fraction * 100); }

std::string SpeakerSheetRules::shareText(const Voice& voice) {
    return RecordedMeetingRules::minutes(voice.seconds) + " · " + std::to_string(percent(voice.fraction)) + " %";
}

// The order of the tests is the order of importance: a likely twin hides the remark about a short
// voice, and that one hides the quote.
SpeakerSheetRules::Hint SpeakerSheetRules::hint(const Voice& voice, bool microphone,
                                                const std::optional<std::string>& twinName, std::size_t voiceCount) {
    const auto turns = std::to_string(voice.turns) + (voice.turns == 1 ? " turn" : " turns");
    const auto only = "Only " + RecordedMeetingRules::minutes(voice.seconds) + " in " + turns;
    if (twinName) {
        // A twin with 12 seconds of speech gets the text with its length and turns. From 30
        // seconds on the shortness explains nothing, so the text speaks of one person split in
        // two.
        if (voice.seconds < longTalkSeconds)
            return {HintKind::twin, only + ", and it sounds like " + *twinName + ". Probably the same person."};
        return {HintKind::twin, "Sounds just like " + *twinName + ". Probably the same person, split in two."};
    }
    // All four conditions must hold. A voice with 12 seconds in 3 turns among 3 voices is pointed
    // out; with 4 turns, or with only 2 voices in the meeting, it falls through to its quote.
    if (!microphone && voice.seconds < longTalkSeconds && voice.turns <= 3 && voiceCount >= 3)
        return {HintKind::lonely, only + ". Listen: it may be one of the others."};
    if (!voice.quote.empty()) return {HintKind::quote, "“" + voice.quote + "”"};
    return {};
}

SpeakerSheetRules::Listen SpeakerSheetRules::listen(bool sampledHere, bool fetching, bool playing) {
    // Fetching is tested before playing, so a card whose recording is still on its way does not
    // offer Stop. Cards other than the sampled one keep Listen, whatever the player is doing.
    if (sampledHere && fetching) return Listen::fetching;
    if (sampledHere && playing) return Listen::stop;
    return Listen::listen;
}

std::string SpeakerSheetRules::listenTip(const std::optional<std::string>& fetchError, bool isRemote) {
    // A failed fetch takes the place of the remark about the bucket, so the user reads the reason
    // first.
    if (fetchError) return *fetchError;
    if (isRemote) return "Fetches the recording from your storage bucket first";
    return "";
}

// The cards.

int VoiceCardList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(cards_.size()); }

QVariant VoiceCardList::data(const QModelIndex& index, int role) const {
    // A whole card travels as one map under a single role; other roles and rows out of range give
    // an invalid value.
    if (!index.isValid() || index.row() >= cards_.size() || role != CardRole) return {};
    return cards_[index.row()];
}

QHash<int, QByteArray> VoiceCardList::roleNames() const { return {{CardRole, "card"}}; }

void VoiceCardList::set(QVariantList cards, bool sameVoices) {
    // Patching by row needs row i to be the same voice as before, which the caller vouches for
    // with sameVoices. The size test keeps the loop below within both lists.
    if (!sameVoices || cards.size() != cards_.size()) {
        beginResetModel();
        cards_ = std::move(cards);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < cards.size(); ++i) {
        // Cards compare by value, so typing a name signals just the rows whose contents differ,
        // such as those that list this voice as a merge target.
        if (cards[i] == cards_[i]) continue;
        cards_[i] = cards[i];
        Q_EMIT dataChanged(index(int(i)), index(int(i)), {CardRole});
    }
}

// The sheet.

SpeakerSheetModel::SpeakerSheetModel(RecordedMeeting& meeting, MeetingPlayer& player, Services services,
                                     std::function<void()> onClose, QObject* parent)
    : QObject(parent), meeting_(meeting), player_(player), services_(std::move(services)),
      onClose_(std::move(onClose)), fetching_(player.fetching()) {
    connections_.push_back(player_.changed.connect([this] { playerChanged(); }));
    // The cards have to exist before the comparison starts, because findLikelyDuplicates()
    // refreshes them in place and its answer adds the twins to them later.
    reloadVoices();
    findLikelyDuplicates();
}

SpeakerSheetModel::~SpeakerSheetModel() { *alive_ = false; }

std::string SpeakerSheetModel::displayName(const std::string& speaker) const {
    return SpeakerSheetRules::displayName(names_, speaker);
}

std::vector<std::pair<std::string, std::string>> SpeakerSheetModel::changes() const {
    return SpeakerSheetRules::changes(voices_, names_);
}

QString SpeakerSheetModel::subtitle() const { return sheetText(SpeakerSheetRules::subtitle(!player_.files().empty())); }

bool SpeakerSheetModel::showsSuggest() const {
    return SpeakerSheetRules::offersSuggest(meeting_.canSummarise(), voices_);
}

void SpeakerSheetModel::reloadVoices() {
    voices_ = SpeakerOverview::voices(meeting_.transcript().segments);
    // The voices may have changed in number or order, so the old rows cannot be matched with the
    // new ones and the list is reset.
    update(false);
}

void SpeakerSheetModel::update(bool sameVoices) {
    const auto& segments = meeting_.transcript().segments;
    const bool hasFiles = !player_.files().empty();
    const auto tip = sheetText(SpeakerSheetRules::listenTip(player_.fetchError(), player_.isRemote()));
    QVariantList cards;
    for (const auto& voice : voices_) {
        bool microphone = false;
        // One segment from the local microphone is enough to make this the user's own voice. Its
        // card is captioned YOU and gets neither name chips nor merge targets.
        for (const auto& s : segments)
            if (s.speaker == voice.speaker && s.source == AttributionSource::localMicrophone) microphone = true;
        std::optional<std::string> twin;
        // likely_ holds the twin's label, not its name. The name is looked up at each update, so
        // renaming the twin changes this card's hint and merge button as well.
        if (auto it = likely_.find(voice.speaker); it != likely_.end()) twin = it->second;
        const auto hint = SpeakerSheetRules::hint(voice, microphone, twin ? std::optional(displayName(*twin)) : std::nullopt,
                                                  voices_.size());
        QVariantList chips;
        if (!microphone)
            for (const auto& [name, count] : voice.suggestions)
                chips.push_back(QVariantMap{{"name", sheetText(name)},
                                            {"text", sheetText(SpeakerSheetRules::chipText(name, count))},
                                            {"tip", sheetText("Others called this voice " + name + " just before it spoke")}});
        QVariantList others;
        if (!microphone && voices_.size() >= 2)
            for (const auto& other : voices_)
                if (other.speaker != voice.speaker)
                    others.push_back(QVariantMap{{"speaker", sheetText(other.speaker)}, {"title", sheetText(displayName(other.speaker))}});
        const auto listen = SpeakerSheetRules::listen(sampling_ == voice.speaker, player_.fetching(), player_.playing());
        // Indexed by the value of HintKind, so the entries must keep the order none, twin, lonely,
        // quote.
        const char* hintKinds[] = {"", "twin", "lonely", "quote"};
        cards.push_back(QVariantMap{
            {"speaker", sheetText(voice.speaker)},
            {"caption", microphone ? QStringLiteral("YOU") : sheetText(voice.speaker).toUpper()},
            {"name", sheetText(SpeakerSheetRules::fieldText(names_, voice.speaker))},
            {"initial", sheetText(RecordedMeetingRules::initial(voice.speaker))},
            {"microphone", microphone},
            {"chips", chips},
            {"hintKind", QString::fromLatin1(hintKinds[int(hint.kind)])},
            {"hintText", sheetText(hint.text)},
            {"twin", twin ? sheetText(*twin) : QString()},
            {"mergeLabel", twin ? sheetText("Merge into " + displayName(*twin)) : QString()},
            {"showsListen", hasFiles && voice.sample.has_value()},
            {"listenLabel", listen == SpeakerSheetRules::Listen::fetching ? QStringLiteral("Fetching…")
                            : listen == SpeakerSheetRules::Listen::stop   ? QStringLiteral("Stop")
                                                                          : QStringLiteral("Listen")},
            {"listenSymbol", listen == SpeakerSheetRules::Listen::fetching ? QStringLiteral("icloud.and.arrow.down")
                             : listen == SpeakerSheetRules::Listen::stop   ? QStringLiteral("stop.fill")
                                                                           : QStringLiteral("play.fill")},
            {"listenEnabled", !player_.fetching()},
            {"listenTip", tip},
            {"others", others},
            {"share", sheetText(SpeakerSheetRules::shareText(voice))},
        });
    }
    cards_.set(std::move(cards), sameVoices);
    // The sheet's own properties share this signal; canSave, for one, depends on the names just
    // typed.
    Q_EMIT changed();
}

void SpeakerSheetModel::playerChanged() {
    // The step from true to false marks a fetch that has just ended, with or without success. If
    // the track still lies in the bucket afterwards, findLikelyDuplicates() sets audioInBucket_
    // again and compares nothing.
    const bool was = fetching_;
    fetching_ = player_.fetching();
    // A recording fetched from the bucket for a voice's sample can now be compared.
    if (was && !fetching_ && audioInBucket_) findLikelyDuplicates();
    update();
}

void SpeakerSheetModel::setName(const QString& speaker, const QString& text) {
    names_[speaker.toStdString()] = text.toStdString();
    update();
}

void SpeakerSheetModel::listen(const QString& speaker) {
    const auto label = speaker.toStdString();
    // Points into voices_, which update() leaves alone; reloadVoices() is what replaces it.
    const SpeakerOverview::Voice* voice = nullptr;
    for (const auto& v : voices_)
        if (v.speaker == label) voice = &v;
    if (!voice || !voice->sample) return;
    // A second press on the voice being heard stops it. If its sample has ended by itself,
    // playing() is false and the press plays it again; a press on another card goes straight on to
    // that voice.
    if (sampling_ == label && player_.playing()) {
        player_.pause();
        sampling_.reset();
        update();
        return;
    }
    // Set before play(), so that an update set off by the player already marks the right card.
    sampling_ = label;
    player_.play(voice->sample->first, voice->sample->second);
    update();
}

void SpeakerSheetModel::merge(const QString& from, const QString& into) {
    const auto source = from.toStdString();
    if (sampling_) {
        // The voice being heard may be the one that is about to disappear, so the sample stops
        // first.
        player_.pause();
        sampling_.reset();
    }
    meeting_.correctSpeaker(source, into.toStdString());
    // Entries under the merged label have to go, as no card carries it any more. A name typed for
    // the voice merged into stays.
    names_.erase(source);
    likely_.erase(source);
    // Twins that point at the merged voice go too, or their cards would offer a merge into a label
    // that is gone. With likely_ holding B→A and C→B, merging B into A leaves it empty.
    std::erase_if(likely_, [&](const auto& entry) { return entry.second == source; });
    reloadVoices();
}

void SpeakerSheetModel::suggestNames() {
    if (asking_) return;
    asking_ = true;
    update();
    // A copy of the transcript as it was asked about. The answer is compared with this copy, so a
    // merge made while waiting does not shift the segments against each other.
    auto before = meeting_.transcript();
    meeting_.nameSpeakers(before, [this, alive = std::weak_ptr<bool>(alive_), before](LorvanCore::MeetingTranscript named) {
        if (alive.expired()) return;
        // names_ is read now, not when the question was asked, so a name typed in the meantime
        // wins over the suggestion.
        const int found = SpeakerSheetRules::takeSuggestions(before.segments, named.segments, names_);
        asking_ = false;
        // Zero covers both an answer without any new name and one whose names all belong to voices
        // the user has already named.
        askedNothing_ = found == 0;
        update();
    });
}

void SpeakerSheetModel::finish(bool saving) {
    // A second call does nothing, so the renames are applied once and onClose_ runs once.
    if (finished_) return;
    finished_ = true;
    if (sampling_) player_.pause();
    if (saving)
        for (const auto& [from, to] : changes()) meeting_.correctSpeaker(from, to);
    connections_.clear();
    // Comes last, after the subscriptions are gone: nothing of the model is touched once the owner
    // has been told.
    if (onClose_) onClose_();
}

std::pair<std::string, double> SpeakerSheetModel::comparedTrack() const {
    std::optional<LorvanCore::RecordingSession> session;
    if (auto directory = player_.directory()) {
        try {
            session = LorvanCore::RecordingSession::load(*directory);
        } catch (const std::exception&) {
            // An unreadable session compares the call track from its start.
        }
    }
    // The local track is chosen only for a session that loaded and resolves to an in-person
    // meeting. Without a directory the result is the remote track at 0, the same as after a failed
    // load.
    if (session && session->resolvedMode() == LorvanCore::MeetingMode::inPerson) return {"local", session->localOffset};
    return {"remote", session ? session->remoteOffset : 0};
}

void SpeakerSheetModel::findLikelyDuplicates() {
    if (!services_.voiceModelAvailable || !services_.voiceModelAvailable() || !services_.likelyDuplicates) return;
    if (!player_.directory()) return;
    const auto [track, offset] = comparedTrack();
    const auto source = player_.source(track);
    // The comparison needs a file on this machine. For a remote one the flag is set, and
    // playerChanged() comes back here when a fetch ends; the comparison itself starts no download.
    if (source.kind != RecordingSource::Kind::local && source.kind != RecordingSource::Kind::cached) {
        audioInBucket_ = source.kind == RecordingSource::Kind::remote;
        update();
        return;
    }
    // Cleared before the work starts, so the end of a later fetch does not set off the comparison
    // again.
    audioInBucket_ = false;
    update();
    // The work runs on another thread, so it takes copies of the segments, the path and the
    // functions. The pointer to the model is merely handed through and is not followed there.
    auto work = [compare = services_.likelyDuplicates, post = services_.post, segments = meeting_.transcript().segments,
                 url = source.url, offset = offset, self = this, alive = std::weak_ptr<bool>(alive_)] {
        auto found = std::make_shared<std::map<std::string, std::string>>(compare(segments, url, offset));
        post([found, self, alive] {
            // Checked on the main thread and not in the worker, since the sheet may close at any
            // moment while the voices are being compared.
            if (alive.expired()) return;
            self->likely_ = std::move(*found);
            self->update();
        });
    };
    services_.spawn(std::move(work));
}

}  // namespace LorvanApp
