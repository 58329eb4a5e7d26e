/*
 * Builds synthetic meetings out of stored sentences, alters some of their turns in controlled
 * ways, and scores speaker labels against the known truth. Sentences are read from wav files into
 * a cache shared by the whole process, then strung together with pauses while the start, end and
 * speaker of each turn are written down. A turn's speaker is a position in the meeting's cast, not
 * a voice number in the table. The functions that alter turns need a finished meeting, since they
 * find their samples through the recorded turn times. The window builders run both steps over a
 * table's voices; speechSpans finds the speech in a track, and score turns labelled spans into an
 * error from 0 to 1.
 */
#include "audio/testing/DiarizerVoices.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <span>
#include <tuple>

#include "audio/Echo/EchoCanceller.h"
#include "audio/Files/AudioFileReader.h"
#include "audio/Voice/VoiceActivityDetector.h"
#include "audio/testing/ConversationSimulator.h"
#include "LorvanCore/Meetings/MeetingConfiguration.h"
#include "platform/foundation/testing/TestPaths.h"

namespace LorvanAudio::testing {

namespace {

// Sentences are numbered 0 to 11 for each voice. The meetings step through them by 5, which shares
// no factor with 12, so a voice says all twelve before it repeats one; a new count has to keep
// that property.
constexpr int sentenceCount = 12;
// Samples per second of all audio here. It makes exactly 16 samples a millisecond, which the
// conversions between turn times and sample positions rely on.
constexpr double voiceRate = 16000;

const char* prefixOf(VoiceTable table) {
    switch (table) {
        case VoiceTable::pitched:
            return "voice-";
        case VoiceTable::level:
            return "level-";
        case VoiceTable::heldOut:
            return "heldout-";
        case VoiceTable::flite:
            return "flite-";
        case VoiceTable::festival:
            return "festival-";
        case VoiceTable::foreign:
            return "foreign-";
        case VoiceTable::call:
            return "call-";
    }
    // Reached only by a value outside the enumeration. With no default case in the switch, a
    // compiler can still warn when a new table is left out of it.
    return "voice-";
}

// Both numbers count from 0: voice 5 of the pitched table saying its last sentence is
// "voice-5-11.wav".
std::filesystem::path voiceFile(VoiceTable table, int voice, int sentence) {
    return std::filesystem::path(AUDIO_DIARIZER_VOICES) /
           (prefixOf(table) + std::to_string(voice) + "-" + std::to_string(sentence) + ".wav");
}

// The reference stays good after the lock is released: a std::map does not move its entries when
// others are added, and nothing here erases or changes one. Loading happens under the lock too, so
// two threads asking for the same sentence do not both read the file.
const std::vector<float>& sentence(VoiceTable table, int voice, int index) {
    static std::mutex mutex;
    static std::map<std::tuple<VoiceTable, int, int>, std::vector<float>> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find({table, voice, index});
    if (it == cache.end())
        it = cache
                 .emplace(std::tuple(table, voice, index),
                          AudioFileReader::samples(voiceFile(table, voice, index), voiceRate, 0, std::nullopt))
                 .first;
    return it->second;
}

}  // namespace

// Looks for the last sentence of the last voice in three of the tables and takes it as a sign that
// the ones before it are there. The error code makes exists() answer false instead of throwing
// when the path can't be examined.
bool diarizerVoicesAvailable() {
    std::error_code error;
    return std::filesystem::exists(voiceFile(VoiceTable::pitched, 5, sentenceCount - 1), error) &&
           std::filesystem::exists(voiceFile(VoiceTable::heldOut, 3, sentenceCount - 1), error) &&
           std::filesystem::exists(voiceFile(VoiceTable::call, 2, sentenceCount - 1), error);
}

bool fliteVoicesAvailable() {
    std::error_code error;
    return std::filesystem::exists(voiceFile(VoiceTable::flite, fliteVoices - 1, sentenceCount - 1), error);
}

bool festivalVoicesAvailable() {
    std::error_code error;
    return std::filesystem::exists(voiceFile(VoiceTable::festival, festivalVoices - 1, sentenceCount - 1), error);
}

bool foreignVoicesAvailable() {
    std::error_code error;
    return std::filesystem::exists(voiceFile(VoiceTable::foreign, foreignVoices - 1, sentenceCount - 1), error);
}

// Changes turns 1, 3, 5 and so on, counted from 0, and leaves the turn list as it was. Given
// noiseDb, it adds noise that many dB under each turn's own level and ignores quieterDb; otherwise
// it turns the samples down by quieterDb.
void alterEveryOtherTurn(VoiceMeeting& meeting, std::optional<double> noiseDb, double quieterDb) {
    std::uint32_t state = 7;
    auto uniform = [&state] {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits of the state fit a float exactly, and the result lies in [-1, 1). The
        // low bits are dropped because they repeat soonest in this kind of generator. The state
        // runs on from turn to turn, so each one gets a different stretch of noise.
        return float(state >> 8) / float(1u << 24) * 2 - 1;
    };
    const auto perMs = std::int64_t(voiceRate / 1000);
    for (std::size_t k = 1; k < meeting.turns.size(); k += 2) {
        const auto from = std::size_t(meeting.turns[k].startMs * perMs);
        // A turn's end is kept in whole milliseconds, rounded down. A quieter turn is made so through the
        // millisecond after it (never into the next turn): the sliver of a turn cut off mid-word left at
        // its old level is a click 12 dB above the rest of it.
        auto to = std::min(meeting.samples.size(), std::size_t((meeting.turns[k].endMs + (noiseDb ? 0 : 1)) * perMs));
        if (k + 1 < meeting.turns.size()) to = std::min(to, std::size_t(meeting.turns[k + 1].startMs * perMs));
        // An empty range would divide by zero in the level below.
        if (to <= from) continue;
        double squares = 0;
        for (std::size_t i = from; i < to; ++i) squares += double(meeting.samples[i]) * meeting.samples[i];
        const double level = std::sqrt(squares / double(to - from));
        if (noiseDb) {
            // Uniform noise of amplitude a has the level a / sqrt(3).
            const float amplitude = float(level * std::pow(10.0, -*noiseDb / 20) * std::sqrt(3.0));
            for (std::size_t i = from; i < to; ++i) meeting.samples[i] += amplitude * uniform();
        } else {
            // 12 dB gives a gain of 10^(-0.6), about 0.25.
            const float gain = float(std::pow(10.0, -quieterDb / 20));
            for (std::size_t i = from; i < to; ++i) meeting.samples[i] *= gain;
        }
    }
}

VoiceMeeting voiceMeeting(int voices, double seconds, std::uint32_t seed, VoiceTable table) {
    return voiceMeeting(voices, seconds, seed, table, 0);
}

// The turns carry speaker 0 whichever voice is asked for, since the cast has one entry.
VoiceMeeting soloMeeting(int voice, double seconds, VoiceTable table) {
    auto meeting = voiceMeeting(1, seconds, 1, table, voice);
    return meeting;
}

VoiceMeeting voiceMeeting(int voices, double seconds, std::uint32_t seed, VoiceTable table, int firstVoice) {
    std::vector<int> cast(static_cast<std::size_t>(voices));
    for (int v = 0; v < voices; ++v) cast[std::size_t(v)] = firstVoice + v;
    return voiceMeeting(cast, seconds, seed, table);
}

// The cast must not be empty, as the speaker is drawn modulo its size. The same arguments give the
// same meeting: the draws come in a fixed order (speaker, number of sentences, pause), so a draw
// added or moved changes everything after it. everyVoiceSpeaks uses no draw of its own; it only
// overrides the speaker picked.
VoiceMeeting voiceMeeting(const std::vector<int>& cast, double seconds, std::uint32_t seed, VoiceTable table,
                          bool everyVoiceSpeaks) {
    const int voices = int(cast.size());
    VoiceMeeting meeting;
    // The last turn runs up to three sentences and a pause past the end. Grown step by step, a long call's
    // freed buffers would be the largest blocks its process ever gave back.
    meeting.samples.reserve(std::size_t((seconds + 15) * voiceRate));
    std::uint32_t state = seed * 2654435761u + 1;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::vector<int> said(std::size_t(voices), 0);
    int previous = -1;
    // Milliseconds so far, rounded down: 8,015 samples are 500.9 ms and give 500.
    auto now = [&] { return std::int64_t(double(meeting.samples.size()) / voiceRate * 1000); };
    std::vector<bool> heard(std::size_t(voices), false);
    int unheard = voices;
    // With everyVoiceSpeaks a meeting may run past `seconds`, until the whole cast has had a turn.
    while (double(meeting.samples.size()) / voiceRate < seconds || (everyVoiceSpeaks && unheard > 0)) {
        int voice = int(next() % std::uint32_t(voices));
        // Two turns in a row never share a speaker unless the cast has one voice. A two-voice cast
        // therefore alternates strictly.
        if (voice == previous && voices > 1) voice = (voice + 1) % voices;
        // While someone is unheard, the turn goes to the next unheard voice, so the first turns of
        // the meeting go round the whole cast. The search ends because `unheard` above 0 means at
        // least one entry is still false, and it can't land on the previous speaker, who has been
        // heard.
        if (everyVoiceSpeaks && unheard > 0)
            while (heard[std::size_t(voice)]) voice = (voice + 1) % voices;
        if (!heard[std::size_t(voice)]) {
            heard[std::size_t(voice)] = true;
            --unheard;
        }
        previous = voice;
        VoiceMeeting::Turn turn{now(), 0, voice};
        const int sentencesInTurn = 1 + int(next() % 3);
        for (int k = 0; k < sentencesInTurn; ++k) {
            // Different speakers say different sentences at any one time.
            const int index = (said[std::size_t(voice)]++ * 5 + voice * 3) % sentenceCount;
            // The index counts by the position in the cast and the file is chosen by the voice
            // number found there. Position 0 goes through sentences 0, 5, 10, 3 and position 1
            // through 3, 8, 1, 6.
            const auto& words = sentence(table, cast[std::size_t(voice)], index);
            meeting.samples.insert(meeting.samples.end(), words.begin(), words.end());
        }
        turn.endMs = now();
        meeting.turns.push_back(turn);
        // Between 0.2 and 1.2 s before the next speaker: some pauses are shorter than the detector's.
        const double pause = 0.2 + double(next() % 1000) / 1000;
        meeting.samples.insert(meeting.samples.end(), std::size_t(pause * voiceRate), 0.0f);
    }
    return meeting;
}

// Lays out eight turns of 3.5 to just under 6 s, each cut to length even in the middle of a word,
// and reports which of them got noise. noiseRms is an absolute sample level, not one relative to
// the voice as in alterEveryOtherTurn.
NoisyTurns noisyTurnsMeeting(const std::vector<int>& cast, std::uint32_t seed, VoiceTable table, double noiseRms,
                             bool everyOther) {
    constexpr int turns = 8;
    // One engine serves the layout and the noise, so a noisy turn shifts all later draws. The
    // standard fixes this engine's numbers but not how normal_distribution uses them, so a seed
    // may give another meeting under another standard library.
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0, 1);
    NoisyTurns out;
    auto& meeting = out.meeting;
    const auto perMs = std::size_t(voiceRate / 1000);
    std::vector<int> said(cast.size(), 0);
    int previous = -1;
    for (int t = 0; t < turns; ++t) {
        int k = cast.size() == 1 ? 0 : int(random() % cast.size());
        if (cast.size() > 1 && k == previous) k = (k + 1) % int(cast.size());
        previous = k;
        const double seconds = 3.5 + double(random() % 1000) / 1000 * 2.5;
        std::vector<float> turn;
        while (double(turn.size()) < seconds * voiceRate) {
            const auto& words =
                sentence(table, cast[std::size_t(k)], (said[std::size_t(k)]++ * 5 + k * 3 + int(seed)) % sentenceCount);
            turn.insert(turn.end(), words.begin(), words.end());
        }
        turn.resize(std::size_t(seconds * voiceRate));
        // With everyOther the coin isn't tossed at all, so the two modes differ in their later
        // draws as well, not just in which turns are noisy.
        const bool noisy = everyOther ? t % 2 == 1 : random() % 2 == 1;
        if (noisy)
            for (float& x : turn) x += float(noiseRms) * gauss(random);
        out.noisy.push_back(noisy);
        // Start and end are both rounded down to whole milliseconds. Turn lengths move in steps of
        // 2.5 ms, so a boundary can lie up to a millisecond after the time noted.
        VoiceMeeting::Turn entry{std::int64_t(meeting.samples.size() / perMs), 0, k};
        meeting.samples.insert(meeting.samples.end(), turn.begin(), turn.end());
        entry.endMs = std::int64_t(meeting.samples.size() / perMs);
        meeting.turns.push_back(entry);
        const double pause = 0.9 + double(random() % 700) / 1000;
        meeting.samples.insert(meeting.samples.end(), std::size_t(pause * voiceRate), 0.0f);
    }
    return out;
}

// `voice` is the position in the call's cast, as stored in the turn. The result is a copy, and
// empty when that speaker has no turn.
std::vector<float> firstTurnOf(const VoiceMeeting& call, int voice) {
    const auto perMs = std::int64_t(voiceRate / 1000);
    for (const auto& turn : call.turns)
        if (turn.speaker == voice)
            return {call.samples.begin() + turn.startMs * perMs, call.samples.begin() + turn.endMs * perMs};
    return {};
}

std::vector<LorvanCore::SpeakerReconciler::Span> speechSpans(const VoiceMeeting& meeting) {
    return speechSpans(std::span<const float>(meeting.samples));
}

std::vector<LorvanCore::SpeakerReconciler::Span> speechSpans(std::span<const float> all) {
    // The live transcriber's detector of the call track, fed in 100 ms blocks as capture does.
    VoiceActivityDetector detector(LorvanCore::MeetingConfiguration::defaultConfiguration(), voiceRate, 3.0f, 0.0008f,
                                   600);
    std::vector<LorvanCore::AudioSegmentRecord> found;
    // The last block takes what is left: 4,000 samples go in as 1,600, 1,600 and 800.
    for (std::size_t at = 0; at < all.size(); at += 1600) {
        const auto closed = detector.append(all.subspan(at, std::min<std::size_t>(1600, all.size() - at)),
                                            LorvanCore::AudioTrack::systemAudio);
        found.insert(found.end(), closed.begin(), closed.end());
    }
    // Speech that runs to the end of the track has not been closed by a pause, so it comes out
    // only here.
    if (auto last = detector.flush(LorvanCore::AudioTrack::systemAudio)) found.push_back(*last);
    std::vector<LorvanCore::SpeakerReconciler::Span> spans;
    for (const auto& segment : found) spans.push_back({"", segment.startMs, segment.endMs});
    return spans;
}

// Gives the share of labelled speech that sits on the wrong speaker under the best naming of the
// labels, and the number of different labels. Only time inside a true turn counts: spans over
// pauses cost nothing, and neither does speech that no span covers.
SpeakerScore score(const VoiceMeeting& meeting, const std::vector<LorvanCore::SpeakerReconciler::Span>& labelled) {
    std::map<std::string, std::size_t> index;
    // emplace leaves a known label alone, so the labels get the numbers 0, 1, 2 without gaps,
    // ready to index the rows of the overlap table.
    for (const auto& span : labelled) index.emplace(span.label, index.size());
    int speakers = 0;
    for (const auto& turn : meeting.turns) speakers = std::max(speakers, turn.speaker + 1);
    // Time each label spent on each true speaker.
    std::vector<std::vector<double>> overlap(index.size(), std::vector<double>(std::size_t(speakers), 0));
    double total = 0;
    for (const auto& span : labelled)
        for (const auto& turn : meeting.turns) {
            const auto shared = std::min(span.endMs, turn.endMs) - std::max(span.startMs, turn.startMs);
            if (shared <= 0) continue;
            overlap[index.at(span.label)][std::size_t(turn.speaker)] += double(shared);
            total += double(shared);
        }
    // The best one-to-one mapping of labels onto speakers (a label may map to nobody).
    double best = 0;
    std::vector<bool> taken(std::size_t(speakers), false);
    // Tries every mapping, as taking the largest overlap first can miss the best one. If label A
    // shares 6,000 ms with speaker 0 and 5,000 with speaker 1, and B shares 5,500 with speaker 0
    // only, the greedy choice matches 6,000 ms, while A on 1 and B on 0 match 10,500. The work
    // grows steeply with the number of labels and speakers.
    std::function<void(std::size_t, double)> assign = [&](std::size_t label, double matched) {
        if (label == overlap.size()) {
            best = std::max(best, matched);
            return;
        }
        // Leaves this label without a speaker, which is unavoidable for some when there are more
        // labels than speakers.
        assign(label + 1, matched);
        for (int s = 0; s < speakers; ++s) {
            if (taken[std::size_t(s)]) continue;
            taken[std::size_t(s)] = true;
            assign(label + 1, matched + overlap[label][std::size_t(s)]);
            // Frees the speaker again for the other mappings still to be tried.
            taken[std::size_t(s)] = false;
        }
    };
    assign(0, 0);
    // With 12,000 ms shared and 9,000 matched the error is 0.25. When no span meets a turn there
    // is nothing to divide by and the error is 0, the same as for a perfect labelling.
    return {total > 0 ? 1 - best / total : 0, index.size()};
}

namespace {

// Who is a woman in each table, for the pairs a woman against a man.
std::vector<bool> womenOf(VoiceTable table) {
    // The length of each list also serves as the table's number of voices in fallbackWindows and
    // lineWindows, so it needs one entry per voice, in voice order.
    switch (table) {
        case VoiceTable::pitched:
            return {true, false, false, true, true, false};
        case VoiceTable::level:
            return {false, true, false, false};
        case VoiceTable::heldOut:
            return {false, false, false, true};
        case VoiceTable::flite:
        case VoiceTable::festival:
            return {false, false, false, true};
        case VoiceTable::foreign:
            return {false, false, true, true};
        case VoiceTable::call:
            return {false, true, false};
    }
    return {};
}

}  // namespace

// Makes single voices, pairs and threes from one table. The seeds of the single voices start at 1,
// 11 and 21 and the rest count up from 31, so no two windows share one as long as a table has at
// most ten voices. seedOffset moves them all together to get other meetings of the same kinds.
std::vector<FallbackWindow> fallbackWindows(VoiceTable table, double seconds, std::uint32_t seedOffset) {
    const auto women = womenOf(table);
    const int voices = int(women.size());
    std::vector<int> men, woman;
    for (int v = 0; v < voices; ++v) (women[std::size_t(v)] ? woman : men).push_back(v);
    std::vector<FallbackWindow> windows;
    auto add = [&](std::string kind, std::vector<int> cast, FallbackWindow::Line line, std::uint32_t seed) {
        FallbackWindow w{std::move(kind), std::move(cast), line, {}};
        // `cast` has been moved into the window by now, so it is read from there. Asking for every
        // voice keeps a short window from missing part of its cast.
        w.meeting = voiceMeeting(w.cast, seconds, seed + seedOffset, table, true);
        if (line == FallbackWindow::Line::everyOtherQuieter) alterEveryOtherTurn(w.meeting, std::nullopt, 12);
        if (line == FallbackWindow::Line::everyOtherNoisy) alterEveryOtherTurn(w.meeting, 25.0);
        windows.push_back(std::move(w));
    };
    for (int v = 0; v < voices; ++v) {
        add("one voice", {v}, FallbackWindow::Line::clean, std::uint32_t(v + 1));
        add("one voice, every other turn 12 dB quieter", {v}, FallbackWindow::Line::everyOtherQuieter,
            std::uint32_t(v + 11));
        add("one voice, every other turn under noise", {v}, FallbackWindow::Line::everyOtherNoisy,
            std::uint32_t(v + 21));
    }
    std::uint32_t seed = 31;
    for (int w : woman)
        for (int m : men) add("woman and man", {w, m}, FallbackWindow::Line::clean, seed++);
    for (std::size_t a = 0; a < men.size(); ++a)
        for (std::size_t b = a + 1; b < men.size(); ++b) {
            add("two men", {men[a], men[b]}, FallbackWindow::Line::clean, seed++);
            add("two men, each sometimes under noise", {men[a], men[b]}, FallbackWindow::Line::everyOtherNoisy, seed++);
        }
    // Three neighbours in the table from every voice on: all four threes of a table of four.
    for (int v = 0; v < voices; ++v) {
        // Wraps round the table: with four voices, the three from voice 2 on are 2, 3 and 0. A
        // table of three gives the same trio three times, in a different order and with a
        // different seed.
        const std::vector<int> cast{v, (v + 1) % voices, (v + 2) % voices};
        add("three voices", cast, FallbackWindow::Line::clean, seed++);
    }
    return windows;
}

namespace {

// A fan's hum under every other turn, `belowDb` under the turn's own level: white noise through a one-pole
// low pass at 200 Hz.
void fanUnderEveryOtherTurn(VoiceMeeting& meeting, double belowDb) {
    std::mt19937 random(11);
    std::normal_distribution<float> gauss(0, 1);
    const auto perMs = std::size_t(voiceRate / 1000);
    // About 0.924 at 16 kHz; the closer to 1, the lower the hum's cutoff.
    const float pole = float(std::exp(-2 * 3.14159265358979 * 200 / voiceRate));
    for (std::size_t k = 1; k < meeting.turns.size(); k += 2) {
        const auto from = std::size_t(meeting.turns[k].startMs) * perMs;
        const auto to = std::min(meeting.samples.size(), std::size_t(meeting.turns[k].endMs) * perMs);
        if (to <= from) continue;
        std::vector<float> hum(to - from);
        float state = 0;
        // The filter starts from silence in each turn, and each output is also the state for the
        // next sample.
        for (float& h : hum) h = state = pole * state + (1 - pole) * gauss(random);
        double voice = 0, noise = 0;
        for (std::size_t i = from; i < to; ++i) voice += double(meeting.samples[i]) * meeting.samples[i];
        for (float h : hum) noise += double(h) * h;
        // The gain divides by this power. Written as a negation, the test also skips a value that
        // is not a number.
        if (!(noise > 0)) continue;
        // Measured on the hum itself, because the filter takes away most of the noise's power. At
        // 20 dB the hum's RMS comes to a tenth of the turn's.
        const float gain = float(std::sqrt(voice / noise) * std::pow(10.0, -belowDb / 20));
        for (std::size_t i = from; i < to; ++i) meeting.samples[i] += gain * hum[i - from];
    }
}

// Every other turn as the microphone track keeps it once the finish has cleaned it: the turn played as the
// call, heard `delaySamples` later through a plain room (RT60 0.1 s) at half its level, over the microphone's
// own noise 45 dB under that echo; the voice's own turns are on the microphone too and go through the
// canceller with it. No delay found, the track stays as recorded, as the finish keeps it.
void echoResidueOfEveryOtherTurn(VoiceMeeting& meeting, int delaySamples, std::uint32_t seed) {
    const auto perMs = std::size_t(voiceRate / 1000);
    std::vector<float> call(meeting.samples.size(), 0.0f);
    auto microphone = meeting.samples;
    for (std::size_t k = 1; k < meeting.turns.size(); k += 2) {
        const auto from = std::size_t(meeting.turns[k].startMs) * perMs;
        auto to = std::min(meeting.samples.size(), std::size_t(meeting.turns[k].endMs + 1) * perMs);
        if (k + 1 < meeting.turns.size()) to = std::min(to, std::size_t(meeting.turns[k + 1].startMs) * perMs);
        // The call track starts out all zero, so the swap moves the turn there and leaves silence
        // in its place on the microphone. What is then heard of the turn on the microphone is its
        // echo alone.
        for (std::size_t i = from; i < to; ++i) std::swap(call[i], microphone[i]);
    }
    // The loop below indexes the echo by microphone sample and relies on convolve returning a
    // track as long as its input. The echo starts `delaySamples` after the turn and runs into the
    // pause behind it, while the turn's noted times stay as they were.
    auto echo = convolve(call, roomResponse(delaySamples, seed));
    for (float& x : echo) x *= 0.5f;
    std::mt19937 random(seed);
    // activeRMS leaves the pauses out, so the noise is set against the echo's level while it
    // sounds. 45 dB under is a factor of about 0.0056.
    std::normal_distribution<float> noise(0, float(activeRMS(echo) * std::pow(10.0, -45.0 / 20)));
    for (std::size_t i = 0; i < microphone.size(); ++i) microphone[i] += echo[i] + noise(random);
    EchoCanceller::cancelInPlace(microphone, call);
    meeting.samples = std::move(microphone);
}

}  // namespace

// Makes four windows for each voice, all with that voice alone: the sound of every other turn
// changes, but the true speaker does not, so a second label in one of them is an error.
std::vector<FallbackWindow> lineWindows(VoiceTable table, double seconds) {
    const int voices = int(womenOf(table).size());
    std::vector<FallbackWindow> windows;
    for (int v = 0; v < voices; ++v) {
        // The gains are about 0.5 and 0.126. The amount also goes into the seed, so the two
        // windows of a voice are different meetings.
        for (double quieter : {6.0, 18.0}) {
            FallbackWindow w{"one voice, every other turn " + std::to_string(int(quieter)) + " dB quieter", {v},
                             FallbackWindow::Line::everyOtherQuieter, {}};
            w.meeting = voiceMeeting(w.cast, seconds, std::uint32_t(v + 41 + int(quieter)), table);
            alterEveryOtherTurn(w.meeting, std::nullopt, quieter);
            windows.push_back(std::move(w));
        }
        FallbackWindow w{"one voice, a fan under every other turn", {v}, FallbackWindow::Line::everyOtherUnderAFan, {}};
        w.meeting = voiceMeeting(w.cast, seconds, std::uint32_t(v + 71), table);
        fanUnderEveryOtherTurn(w.meeting, 20);
        windows.push_back(std::move(w));
        FallbackWindow echo{
            "one voice, every other turn its echo's residue", {v}, FallbackWindow::Line::everyOtherEchoResidue, {}};
        echo.meeting = voiceMeeting(echo.cast, seconds, std::uint32_t(v + 81), table);
        // 800 samples put the echo 50 ms behind the call. The last argument seeds both the room
        // and the microphone noise, so each voice gets its own room.
        echoResidueOfEveryOtherTurn(echo.meeting, 800, std::uint32_t(v + 1));
        windows.push_back(std::move(echo));
    }
    return windows;
}

}  // namespace LorvanAudio::testing
