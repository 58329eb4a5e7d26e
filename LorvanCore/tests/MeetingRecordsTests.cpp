/*
 * Fixes the stored form and the derived values of meeting records, transcript lines and
 * recognition results. Values are turned into JSON and read back, and documents with a wrong type,
 * a missing key or an unknown spelling must throw instead of being repaired. The rest are small
 * rules: which names count as a person, how reversed times are treated, which audio track belongs
 * to whom, and how languages and speaker labels are recognised. A failure in the JSON tests means
 * that documents already stored may no longer be readable.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/foundation/JsonLibrary.h"

#include "LorvanCore/Live/AudioWindowProviding.h"
#include "LorvanCore/Live/SegmentTranscribing.h"
#include "LorvanCore/Live/TranscriptLabels.h"
#include "LorvanCore/Live/TranscriptionResult.h"
#include "LorvanCore/Meetings/AudioSegmentRecord.h"
#include "LorvanCore/Meetings/MeetingConfiguration.h"
#include "LorvanCore/Meetings/MeetingMode.h"
#include "LorvanCore/Meetings/MeetingStateItem.h"
#include "LorvanCore/Meetings/MeetingStatus.h"
#include "LorvanCore/Meetings/ProcessingJob.h"
#include "LorvanCore/Meetings/TurnRecord.h"
#include "LorvanCore/Transcript/AttributedSegment.h"
#include "LorvanCore/Transcript/SpeakerSpan.h"

namespace LorvanCore {
namespace {

using nlohmann::json;
using Kind = MeetingStateItem::Kind;

// Space and punctuation are trimmed from both ends, and the rest is compared with the placeholders
// as a whole and without regard to case. So "TBD." is dropped and "Nobody Else" stays, and the
// full stop inside "Dr. Müller" is kept.
TEST(MeetingRecords, NamedTrimsPunctuationAndDropsPlaceholders) {
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases{
        {std::nullopt, std::nullopt},
        {"  Alice Smith ,", "Alice Smith"},
        {"TBD.", std::nullopt},
        {"k.a.", std::nullopt},
        {"...", std::nullopt},
        {"…", std::nullopt},
        {" — ", std::nullopt},
        {"Nicht Zugewiesen", std::nullopt},
        {"NO ONE", std::nullopt},
        {"", std::nullopt},
        {"Dr. Müller", "Dr. Müller"},
        {"\u00a0„Jörg“\n", "Jörg"},
        {"(Bob)", "Bob"},
        {"Nobody Else", "Nobody Else"},
    };
    // The input may be absent, so the failure message needs a substitute text.
    for (const auto& [in, out] : cases) EXPECT_EQ(MeetingStateItem::named(in), out) << in.value_or("<none>");
}

TEST(MeetingRecords, DerivedValues) {
    // An owner belongs to action items: a decision has none even with a proper name stored.
    EXPECT_EQ((MeetingStateItem{"1", Kind::decision, "ship", "Alice", {}}.owner()), std::nullopt);
    EXPECT_EQ((MeetingStateItem{"2", Kind::actionItem, "ship", "unassigned", {}}.owner()), std::nullopt);
    // The stored name gets the same clean-up as above, so " Carol:" becomes "Carol" and
    // "unassigned" becomes no owner.
    EXPECT_EQ((MeetingStateItem{"3", Kind::actionItem, "ship", " Carol:", {}}.owner()), "Carol");

    // The last value is the cleaned text, present but empty.
    TurnRecord turn{
        "t", AudioTrack::microphone, "LOCAL_USER", 0, 10, "raw", TurnState::final, AttributionSource::localMicrophone,
        ""};
    // An empty cleaned text counts as a result and is shown. The raw text appears only when no
    // cleaned text is set, so the two states must not be merged.
    EXPECT_EQ(turn.displayText(), "");
    turn.cleanText.reset();
    EXPECT_EQ(turn.displayText(), "raw");
    // A segment that ends before it starts lasts 0 ms, not 200 - 500 = -300.
    EXPECT_EQ((AudioSegmentRecord{"s", AudioTrack::microphone, 500, 200}.durationMs()), 0);
    EXPECT_EQ(localUserSpeakerID, "LOCAL_USER");

    // Online, the microphone is the local user and the others arrive as system audio, so that
    // track is the one to separate by speaker. In person, everybody shares the microphone and no
    // system audio is recorded.
    EXPECT_TRUE(capturesSystemAudio(MeetingMode::online));
    EXPECT_FALSE(capturesSystemAudio(MeetingMode::inPerson));
    EXPECT_TRUE(microphoneIsLocalUser(MeetingMode::online));
    EXPECT_FALSE(microphoneIsLocalUser(MeetingMode::inPerson));
    EXPECT_EQ(diarizedTrack(MeetingMode::online), AudioTrack::systemAudio);
    EXPECT_EQ(diarizedTrack(MeetingMode::inPerson), AudioTrack::microphone);
}

// Every enumeration of the meeting store: its raw strings in case order, each read back exactly,
// and other spellings refused by both the reader and the JSON decoder.
template <class E, std::size_t N, class FromRaw, class Raw>
void expectRawValues(const std::array<E, N>& all, FromRaw fromRaw, Raw raw, std::vector<std::string> expected,
                     std::vector<std::string> refused) {
    // Guards the loop, which reads both lists by the same index. A new enumerator without a string
    // here is reported as a size mismatch.
    ASSERT_EQ(N, expected.size());
    for (std::size_t i = 0; i < N; ++i) {
        // Copied into a string, so the helper works whether the function returns a string or a
        // view.
        EXPECT_EQ(std::string(raw(all[i])), expected[i]);
        EXPECT_EQ(fromRaw(expected[i]), all[i]);
        // The JSON form is the bare string, not a number or an object.
        EXPECT_EQ(json(all[i]), json(expected[i]));
        EXPECT_EQ(json(expected[i]).get<E>(), all[i]);
    }
    for (const auto& r : refused) {
        // The two readers refuse in different ways: the plain one returns no value, the JSON one
        // throws.
        EXPECT_EQ(fromRaw(r), std::nullopt) << r;
        EXPECT_ANY_THROW(json(r).get<E>()) << r;
    }
    // The number 0 is refused although it could pass for an enumerator's value, so documents that
    // store enumerations as numbers cannot be read.
    EXPECT_ANY_THROW(json(0).get<E>());
    EXPECT_ANY_THROW(json(nullptr).get<E>());
}

TEST(MeetingRecords, EnumerationsUseTheirExactRawStrings) {
    // The raw value functions are overloaded, and an overloaded name cannot be passed as a
    // template argument by itself. The generic lambda picks the overload for each call.
    auto raw = [](auto v) { return rawValue(v); };
    expectRawValues(allMeetingModes, meetingModeFromRawValue, raw, {"online", "inPerson"}, {"Online", "inperson", ""});
    expectRawValues(allMeetingStatuses, meetingStatusFromRawValue, raw,
                    {"recording", "interrupted", "processing", "complete"}, {"Complete", "completed"});
    expectRawValues(allTurnStates, turnStateFromRawValue, raw, {"provisional", "final"}, {"FINAL"});
    expectRawValues(allJobKinds, jobKindFromRawValue, raw, {"transcription"}, {"Transcription"});
    expectRawValues(allJobStatuses, jobStatusFromRawValue, raw, {"pending", "running", "completed", "failed", "retry"},
                    {"done", " pending"});
    expectRawValues(MeetingStateItem::allKinds, MeetingStateItem::kindFromRawValue,
                    [](Kind k) { return MeetingStateItem::rawValue(k); },
                    {"summary", "decision", "actionItem", "openQuestion", "topic"}, {"actionitem", "action item"});
    expectRawValues(allAudioTracks, audioTrackFromRawValue, raw, {"microphone", "systemAudio"}, {"systemaudio"});
    expectRawValues(allAttributionSources, attributionSourceFromRawValue, raw,
                    {"localMicrophone", "screenOCR", "voiceSeparation", "soleRemoteParticipant", "unknown", "manual"},
                    {"Manual", "screenOcr"});
    // The raw strings are language codes and differ from the enumerators' names; automatic is
    // stored as "auto".
    expectRawValues(TranscriptionLanguages::allCases, TranscriptionLanguages::fromRawValue,
                    [](TranscriptionLanguage l) { return TranscriptionLanguages::rawValue(l); }, {"auto", "en", "de"},
                    {"fr", "EN", " de"});
}

TEST(MeetingRecords, ConfigurationDefaultAndStrictJSON) {
    // Positional, so the values depend on the order of the fields. Reordering them would put
    // numbers into the wrong places without a compile error where the types allow it.
    const MeetingConfiguration byField{30.0, 0.3, 300, 500, 90.0, 20.0, 120.0, 60.0};
    EXPECT_EQ(MeetingConfiguration::defaultConfiguration(), byField);
    const json document = byField;
    EXPECT_EQ(document.get<MeetingConfiguration>(), byField);

    // Each entry spoils one key of an otherwise valid document, so a refusal can come from that
    // key alone.
    const std::vector<std::pair<std::string, json>> broken{
        {"fraction in milliseconds",
         [&] {
             auto d = document;
             // The JSON library would convert 300.5 to the integer 300 if asked directly, so the
             // refusal has to come from the configuration's own decoder.
             d["preRollMs"] = 300.5;
             return d;
         }()},
        {"Boolean for seconds",
         [&] {
             auto d = document;
             d["maxSegmentSeconds"] = true;
             return d;
         }()},
        {"text for seconds",
         [&] {
             auto d = document;
             d["minSegmentSeconds"] = "0.3";
             return d;
         }()},
        {"null",
         [&] {
             auto d = document;
             d["postRollMs"] = nullptr;
             return d;
         }()},
    };
    auto withoutKey = document;
    // A missing key is an error and is not filled from the default configuration.
    withoutKey.erase("ringBufferSeconds");
    EXPECT_ANY_THROW(withoutKey.get<MeetingConfiguration>());
    for (const auto& [what, d] : broken) EXPECT_ANY_THROW(d.get<MeetingConfiguration>()) << what;
}

TEST(TranscriptRecords, DurationsAndOverlap) {
    // Times in the wrong order give a duration of 0 and not -2.
    EXPECT_EQ((TranscriptSegment{3, 1, "x"}.duration()), 0);
    EXPECT_EQ((SpeakerSpan{3, 1, "A", 1}.duration()), 0);
    // The overlap is the smaller end minus the larger start, and at least 0. For a segment from 2
    // to 5 that is 3 - 2 = 1; for 4 to 5 it would be 3 - 4 = -1 and becomes 0; for 0 to 10 it is
    // the whole span, 2.
    const SpeakerSpan span{1, 3, "A", 1};
    const std::vector<std::pair<std::pair<double, double>, double>> cases{
        {{2, 5}, 1}, {{3, 4}, 0}, {{4, 5}, 0}, {{1.5, 2.5}, 1}, {{0, 10}, 2}};
    for (const auto& [segment, overlap] : cases)
        EXPECT_DOUBLE_EQ(span.overlap(TranscriptSegment{segment.first, segment.second, "x"}), overlap) << segment.first;
}

TEST(TranscriptRecords, DocumentsDecodeStrictly) {
    const AttributedSegment line{1.5, 4, "Hallo", "Speaker 1", AttributionSource::manual};
    EXPECT_EQ(json(line).get<AttributedSegment>(), line);
    // Pins the key names and the source's raw string, which reading back its own output would not
    // show.
    EXPECT_EQ(json(line),
              json::parse(R"({"start":1.5,"end":4,"text":"Hallo","speaker":"Speaker 1","source":"manual"})"));

    struct Case {
        std::string document;
        // No value means that decoding must throw.
        std::optional<AttributedSegment> expected;
    };
    // An unknown key is ignored, so documents with additional fields stay readable. A missing key,
    // a null, a Boolean, a number in the wrong place or a capital in the source is refused.
    const std::vector<Case> lines{
        {R"({"start":1,"end":2,"text":"a","speaker":"S","source":"manual","extra":1})",
         AttributedSegment{1, 2, "a", "S", AttributionSource::manual}},
        {R"({"start":1,"end":2,"text":"a","speaker":"S","source":"Manual"})", std::nullopt},
        {R"({"start":1,"end":2,"text":"a","speaker":"S"})", std::nullopt},
        {R"({"start":1,"end":2,"text":"a","speaker":null,"source":"manual"})", std::nullopt},
        {R"({"start":"1","end":2,"text":"a","speaker":"S","source":"manual"})", std::nullopt},
        {R"({"start":true,"end":2,"text":"a","speaker":"S","source":"manual"})", std::nullopt},
        {R"({"start":1,"end":2,"text":7,"speaker":"S","source":"manual"})", std::nullopt},
        {R"([1,2])", std::nullopt},
    };
    for (const auto& c : lines) {
        if (c.expected) {
            EXPECT_EQ(json::parse(c.document).get<AttributedSegment>(), *c.expected) << c.document;
        } else {
            EXPECT_ANY_THROW(json::parse(c.document).get<AttributedSegment>()) << c.document;
        }
    }
    // One broken line makes the whole list unreadable.
    EXPECT_ANY_THROW(json::parse(R"([{"start":1,"end":2,"text":"a","speaker":"S","source":"manual"},{}])")
                         .get<std::vector<AttributedSegment>>());

    const TranscriptSegment segment{0.5, 1.25, "hi", AudioTrack::systemAudio, 0.25f};
    EXPECT_EQ(json(segment).get<TranscriptSegment>(), segment);
    auto withoutProbability = json(segment);
    // The probability may be left out when a segment is built in code, as in other tests here, but
    // it is required in JSON.
    withoutProbability.erase("noSpeechProbability");
    EXPECT_ANY_THROW(withoutProbability.get<TranscriptSegment>());
    const SpeakerSpan span{1, 2, "A", 0.5};
    EXPECT_EQ(json(span).get<SpeakerSpan>(), span);
    // These three keys are not enough for a span, which has a fourth value.
    EXPECT_ANY_THROW(json::parse(R"({"start":1,"end":2,"name":"A"})").get<SpeakerSpan>());
}

TEST(RecognitionTypes, ResultTextAndDetectedLanguage) {
    // The middle segment is empty on purpose, and the outer ones carry white space at their outer
    // ends.
    TranscriptionResult result{
        {TranscriptSegment{0, 1, " Hello"}, TranscriptSegment{1, 2, ""}, TranscriptSegment{2, 3, "world \n"}},
        std::nullopt,
        {}};
    // The segments are joined with one space and then the whole is trimmed. The empty one still
    // gets its separators, hence the two spaces between the words.
    EXPECT_EQ(result.text(), "Hello  world");

    // Case is ignored, but the code has to match in full: a region suffix or a language's name is
    // not recognised. "auto" is a valid setting and still not a detected language.
    const std::vector<std::pair<std::optional<std::string>, std::optional<TranscriptionLanguage>>> codes{
        {"EN", TranscriptionLanguage::english},
        {"En", TranscriptionLanguage::english},
        {"de", TranscriptionLanguage::german},
        {"en-US", std::nullopt},
        {"auto", std::nullopt},
        {"english", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt}};
    for (const auto& [code, language] : codes) {
        EXPECT_EQ(TranscriptionLanguages::fromDetected(code), language) << code.value_or("<none>");
        // The same result is reused, with just its code replaced, to show that language() follows
        // the same rule.
        result.detectedLanguage = code;
        EXPECT_EQ(result.language(), language);
    }

    using L = TranscriptionLanguage;
    using T = TranscriptionLanguages;
    EXPECT_EQ(T::displayName(L::automatic), "Automatic (German + English)");
    EXPECT_EQ(T::displayName(L::english), "English");
    EXPECT_EQ(T::displayName(L::german), "German / Deutsch");
    // Automatic has no code to pass on, so it yields no value instead of "auto".
    EXPECT_EQ(T::whisperCode(L::automatic), std::nullopt);
    EXPECT_EQ(T::whisperCode(L::english), "en");
    EXPECT_EQ(T::whisperCode(L::german), "de");
    EXPECT_TRUE(T::requiresMultilingualModel(L::automatic));
    // English is the one setting that can do without a multilingual model; automatic also covers
    // German.
    EXPECT_FALSE(T::requiresMultilingualModel(L::english));
    EXPECT_TRUE(T::requiresMultilingualModel(L::german));
}

TEST(RecognitionTypes, TranscriptLabels) {
    using L = TranscriptionLanguage;
    EXPECT_EQ(TranscriptLabels::speakerPrefix(L::german), "Sprecher");
    // Automatic takes the English label.
    EXPECT_EQ(TranscriptLabels::speakerPrefix(L::automatic), "Speaker");
    EXPECT_EQ(TranscriptLabels::remoteLabel(L::german), "Weitere Teilnehmer");
    EXPECT_EQ(TranscriptLabels::remoteLabel(L::english), "Other participant");
    EXPECT_EQ(TranscriptLabels::unidentifiedLabel(L::german), "Noch nicht zugeordnet");
    EXPECT_EQ(TranscriptLabels::unidentifiedLabel(L::english), "Not yet identified");

    // Labels of both languages are recognised whatever the current setting, since a transcript may
    // have been made under another one. The spelling must match exactly, including case.
    EXPECT_TRUE(TranscriptLabels::isUnidentified("Not yet identified"));
    EXPECT_TRUE(TranscriptLabels::isUnidentified("Noch nicht zugeordnet"));
    EXPECT_FALSE(TranscriptLabels::isUnidentified("not yet identified"));
    EXPECT_FALSE(TranscriptLabels::isUnidentified("Other participant"));

    using Labels = std::vector<std::string>;
    // Labels for unidentified speakers are dropped as long as somebody else remains. If nothing
    // else is there, the list stays as it is, so a list with entries does not become empty.
    // Duplicates and order are kept, and "Other participant" counts as a person.
    const std::vector<std::pair<Labels, Labels>> cases{
        {{"Speaker 1", "Not yet identified", "Speaker 2"}, {"Speaker 1", "Speaker 2"}},
        {{"Noch nicht zugeordnet"}, {"Noch nicht zugeordnet"}},
        {{"Other participant"}, {"Other participant"}},
        {{"A", "A", "Noch nicht zugeordnet"}, {"A", "A"}},
        {{}, {}},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(TranscriptLabels::people(in), out);
}

TEST(RecognitionTypes, PreviewDefaultsToTheFullRecognition) {
    // Implements just the required method, so preview() has to come from the interface.
    struct OnlyTranscribes final : SegmentTranscribing {
        std::vector<TimedWord> transcribe(std::span<const float> samples, AudioTrack source, int64_t startMs) override {
            // The returned word carries the arguments: the track becomes its text, the start its
            // time, and the sample count its length at 16,000 samples per second. A preview that
            // changed one of them would give a different word.
            const double at = static_cast<double>(startMs) / 1000.0;
            return {TimedWord{source == AudioTrack::microphone ? "mic" : "call", at,
                              at + static_cast<double>(samples.size()) / 16000.0}};
        }
    };
    OnlyTranscribes engine;
    // 8,000 samples last 0.5 s, so with a start of 2,000 ms both calls should return "call" from
    // 2.0 to 2.5.
    const std::vector<float> samples(8000, 0.1f);
    SegmentTranscribing& asInterface = engine;
    EXPECT_EQ(asInterface.preview(samples, AudioTrack::systemAudio, 2000),
              engine.transcribe(samples, AudioTrack::systemAudio, 2000));
}

}  // namespace
}  // namespace LorvanCore
