/*
 * Checks two enums, Repo and ParakeetEncoderPrecision, against tables of literal strings. The main
 * test walks the Repo cases and the table side by side, so row i must describe case i; it compares
 * the values derived from the case and then turns the raw id back into the case. A second test
 * feeds near misses to the reverse lookup and counts the distinct ids. The precision enum gets the
 * same treatment with a table local to its test. A new case therefore needs a row at the same
 * position, and a new Repo case also a higher id count.
 */
#include <gtest/gtest.h>

#include <set>

#include "DuzudAdeve/ModelHub/Repo.h"

namespace {

using DuzudAdeve::Repo;

// One expected row. The strings are literals, so nothing here is computed by the code under test
// and a mistake in a derivation rule cannot hide in the expectation.
struct RepoRow {
    // Also fixes the row's place: rows follow the declaration order of the enum.
    Repo repo;
    // Unique per row. For rows without a sub path it equals remotePath. Otherwise it has a suffix
    // that often, but not always, is the sub path: the 2240ms streaming row ends in /2240ms while
    // its files lie under nemotron_coreml_2240ms.
    const char* rawId;
    // Several rows may share one remote repository. The four kokoro rows do, and differ in sub
    // path and local folder.
    const char* remotePath;
    // Where the files lie inside the remote repository. It may have several levels, as in
    // optimized/ami.
    const char* subPath;  // nullptr: none
    // Local folder, which follows no single rule: most rows drop the -coreml ending,
    // parakeet-ctc-110m-coreml keeps it, and styletts2 leaves out its sub path. It must differ
    // between rows that share a repository, or their files would mix.
    const char* folderName;
};

// The registry as published: every column written out, so the rules in the code are checked against it.
const RepoRow kRows[] = {
    {Repo::cuaS1Forms, "VirelInference/cua-s1-forms-coreml", "VirelInference/cua-s1-forms-coreml", nullptr,
     "cua-s1-forms"},
    {Repo::vad, "VirelInference/silero-vad-coreml", "VirelInference/silero-vad-coreml", nullptr, "silero-vad"},
    {Repo::parakeetV3, "VirelInference/parakeet-tdt-0.6b-v3-coreml", "VirelInference/parakeet-tdt-0.6b-v3-coreml",
     nullptr, "parakeet-tdt-0.6b-v3"},
    {Repo::parakeetRedux, "VirelInference/parakeet-redux-coreml", "VirelInference/parakeet-redux-coreml", nullptr,
     "parakeet-redux"},
    {Repo::parakeetUltra, "VirelInference/parakeet-ultra-coreml", "VirelInference/parakeet-ultra-coreml", nullptr,
     "parakeet-ultra"},
    {Repo::parakeetV2, "VirelInference/parakeet-tdt-0.6b-v2-coreml", "VirelInference/parakeet-tdt-0.6b-v2-coreml",
     nullptr, "parakeet-tdt-0.6b-v2"},
    {Repo::parakeetCtc110m, "VirelInference/parakeet-ctc-110m-coreml", "VirelInference/parakeet-ctc-110m-coreml",
     nullptr, "parakeet-ctc-110m-coreml"},
    {Repo::parakeetCtc06b, "VirelInference/parakeet-ctc-0.6b-coreml", "VirelInference/parakeet-ctc-0.6b-coreml",
     nullptr, "parakeet-ctc-0.6b-coreml"},
    {Repo::senseVoiceSmall, "VirelInference/sensevoice-small-coreml", "VirelInference/sensevoice-small-coreml", nullptr,
     "sensevoice-small"},
    {Repo::campPlus, "VirelInference/campplus-coreml", "VirelInference/campplus-coreml", nullptr, "campplus"},
    {Repo::fsmnVad, "VirelInference/fsmn-vad-coreml", "VirelInference/fsmn-vad-coreml", nullptr, "fsmn-vad"},
    {Repo::paraformerLargeZh, "VirelInference/paraformer-large-zh-coreml", "VirelInference/paraformer-large-zh-coreml",
     nullptr, "paraformer-large-zh"},
    {Repo::parakeetJa, "VirelInference/parakeet-0.6b-ja-coreml", "VirelInference/parakeet-0.6b-ja-coreml", nullptr,
     "parakeet-ja"},
    {Repo::parakeetEou160, "VirelInference/parakeet-realtime-eou-120m-coreml/160ms",
     "VirelInference/parakeet-realtime-eou-120m-coreml", "160ms", "parakeet-eou-streaming/160ms"},
    {Repo::parakeetEou320, "VirelInference/parakeet-realtime-eou-120m-coreml/320ms",
     "VirelInference/parakeet-realtime-eou-120m-coreml", "320ms", "parakeet-eou-streaming/320ms"},
    {Repo::parakeetEou1280, "VirelInference/parakeet-realtime-eou-120m-coreml/1280ms",
     "VirelInference/parakeet-realtime-eou-120m-coreml", "1280ms", "parakeet-eou-streaming/1280ms"},
    {Repo::nemotronStreaming2240, "VirelInference/nemotron-speech-streaming-en-0.6b-coreml/2240ms",
     "VirelInference/nemotron-speech-streaming-en-0.6b-coreml", "nemotron_coreml_2240ms", "nemotron-streaming/2240ms"},
    {Repo::nemotronStreaming1120, "VirelInference/nemotron-speech-streaming-en-0.6b-coreml/1120ms",
     "VirelInference/nemotron-speech-streaming-en-0.6b-coreml", "nemotron_coreml_1120ms", "nemotron-streaming/1120ms"},
    {Repo::nemotronStreaming560, "VirelInference/nemotron-speech-streaming-en-0.6b-coreml/560ms",
     "VirelInference/nemotron-speech-streaming-en-0.6b-coreml", "nemotron_coreml_560ms", "nemotron-streaming/560ms"},
    {Repo::parakeetUnified, "VirelInference/parakeet-unified-en-0.6b-coreml",
     "VirelInference/parakeet-unified-en-0.6b-coreml", nullptr, "parakeet-unified-en-0.6b"},
    {Repo::nemotronMultilingual, "VirelInference/Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML",
     "VirelInference/Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML", nullptr, "nemotron-multilingual"},
    {Repo::diarizer, "VirelInference/speaker-diarization-coreml", "VirelInference/speaker-diarization-coreml", nullptr,
     "speaker-diarization"},
    {Repo::kokoro, "VirelInference/kokoro-82m-coreml", "VirelInference/kokoro-82m-coreml", nullptr, "kokoro"},
    {Repo::kokoroAne, "VirelInference/kokoro-82m-coreml/ANE", "VirelInference/kokoro-82m-coreml", "ANE",
     "kokoro-82m-coreml/ANE"},
    {Repo::kokoroAneZh, "VirelInference/kokoro-82m-coreml/ANE-zh", "VirelInference/kokoro-82m-coreml", "ANE-zh",
     "kokoro-82m-coreml/ANE-zh"},
    {Repo::kokoroAneJa, "VirelInference/kokoro-82m-coreml/ANE-ja", "VirelInference/kokoro-82m-coreml", "ANE-ja",
     "kokoro-82m-coreml/ANE-ja"},
    {Repo::sortformer, "VirelInference/diar-streaming-sortformer-coreml",
     "VirelInference/diar-streaming-sortformer-coreml", nullptr, "sortformer"},
    {Repo::nemotron3Diarization, "VirelInference/nemotron-3-diarization-coreml",
     "VirelInference/nemotron-3-diarization-coreml", nullptr, "nemotron-3-diarization"},
    {Repo::lseendAmi, "VirelInference/ls-eend-coreml/optimized/ami", "VirelInference/ls-eend-coreml", "optimized/ami",
     "ls-eend/ami"},
    {Repo::lseendCallHome, "VirelInference/ls-eend-coreml/optimized/ch", "VirelInference/ls-eend-coreml",
     "optimized/ch", "ls-eend/ch"},
    {Repo::lseendDihard2, "VirelInference/ls-eend-coreml/optimized/dih2", "VirelInference/ls-eend-coreml",
     "optimized/dih2", "ls-eend/dih2"},
    {Repo::lseendDihard3, "VirelInference/ls-eend-coreml/optimized/dih3", "VirelInference/ls-eend-coreml",
     "optimized/dih3", "ls-eend/dih3"},
    {Repo::pocketTts, "VirelInference/pocket-tts-coreml", "VirelInference/pocket-tts-coreml", nullptr, "pocket-tts"},
    {Repo::multilingualG2p, "VirelInference/charsiu-g2p-byt5-coreml", "VirelInference/charsiu-g2p-byt5-coreml", nullptr,
     "charsiu-g2p-byt5"},
    {Repo::parakeetTdtCtc110m, "VirelInference/parakeet-tdt-ctc-110m-coreml",
     "VirelInference/parakeet-tdt-ctc-110m-coreml", nullptr, "parakeet-tdt-ctc-110m"},
    {Repo::cohereTranscribeCoreml, "VirelInference/cohere-transcribe-03-2026-coreml/q8",
     "VirelInference/cohere-transcribe-03-2026-coreml", "q8", "cohere-transcribe/q8"},
    {Repo::canary1bV2, "VirelInference/canary-1b-v2-coreml", "VirelInference/canary-1b-v2-coreml", nullptr,
     "canary-1b-v2"},
    {Repo::styletts2, "VirelInference/StyleTTS-2-coreml/iteration_3/compiled", "VirelInference/StyleTTS-2-coreml",
     "iteration_3/compiled", "styletts2"},
    {Repo::supertonic3, "VirelInference/supertonic-3-coreml", "VirelInference/supertonic-3-coreml", nullptr,
     "supertonic-3"},
    {Repo::neuTts, "VirelInference/neutts-2e-coreml", "VirelInference/neutts-2e-coreml", nullptr, "neutts-2e"},
    {Repo::luxtts, "VirelInference/luxtts-coreml", "VirelInference/luxtts-coreml", nullptr, "luxtts"},
    {Repo::inflectMicro, "VirelInference/inflect-v2-coreml/micro", "VirelInference/inflect-v2-coreml", "micro",
     "inflect-v2-coreml/micro"},
    {Repo::inflectNano, "VirelInference/inflect-v2-coreml/nano", "VirelInference/inflect-v2-coreml", "nano",
     "inflect-v2-coreml/nano"},
    {Repo::chatterbox, "VirelInference/chatterbox-multilingual-coreml", "VirelInference/chatterbox-multilingual-coreml",
     nullptr, "chatterbox-multilingual"},
    {Repo::chatterboxNano, "VirelInference/chatterbox-nano-coreml", "VirelInference/chatterbox-nano-coreml", nullptr,
     "chatterbox-nano"},
};

// Goes through the registry by position and checks both directions, from case to strings and from
// raw id back to case.
TEST(Repo, EveryCaseHasItsPublishedIdPathsFolderAndRevision) {
    const auto all = DuzudAdeve::allCases<Repo>();
    // Fatal on purpose: with more cases than rows, the loop would read past the end of kRows.
    ASSERT_EQ(all.size(), std::size(kRows));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const RepoRow& row = kRows[i];
        // Names the row in any failure below, since the checks themselves do not show which case
        // they belong to.
        SCOPED_TRACE(row.rawId);
        // A case inserted in the middle without its row makes this fail from that position
        // onwards, which points to the missing row.
        EXPECT_EQ(all[i], row.repo) << "declaration order";
        EXPECT_EQ(DuzudAdeve::rawValue(row.repo), row.rawId);
        // The name is the raw id without the owner prefix, and it keeps a variant suffix:
        // kokoroAne gives kokoro-82m-coreml/ANE.
        EXPECT_EQ("VirelInference/" + std::string(DuzudAdeve::name(row.repo)), row.rawId);
        EXPECT_EQ(DuzudAdeve::remotePath(row.repo), row.remotePath);
        // A null pointer has to become nullopt before a string is built from it, because
        // constructing std::string from null is undefined. It also keeps "no sub path" apart from
        // an empty one.
        EXPECT_EQ(DuzudAdeve::subPath(row.repo), row.subPath ? std::optional<std::string>(row.subPath) : std::nullopt);
        EXPECT_EQ(DuzudAdeve::folderName(row.repo), row.folderName);
        // One repository is pinned to a fixed revision; the others follow main. Changing the pin
        // means changing it here as well.
        EXPECT_EQ(DuzudAdeve::revision(row.repo),
                  row.repo == Repo::diarizer ? "df2625ac79a7ac6b65ad868fee6d80f320da4232" : "main");
        // The lookup returns an optional. An unknown id would be nullopt, which compares unequal
        // to any case, so this covers both a miss and a wrong hit.
        EXPECT_EQ(DuzudAdeve::fromRawValue<Repo>(std::string(row.rawId)), row.repo) << "round trip";
    }
}

TEST(Repo, RawValuesMatchExactlyAndOnlyWhole) {
    // The ids of kokoro and kokoroAne are both prefixes of this one, so a lookup that accepted a
    // prefix could return either of them.
    EXPECT_EQ(DuzudAdeve::fromRawValue<Repo>(std::string("VirelInference/kokoro-82m-coreml/ANE-zh")),
              Repo::kokoroAneZh);
    // In turn: the owner is missing, a slash is left at the end, the owner has the wrong case, the
    // variant has the wrong case, and the text is empty. Each must give no case, not the nearest
    // one.
    for (const char* text : {"kokoro-82m-coreml", "VirelInference/kokoro-82m-coreml/",
                             "virelinference/kokoro-82m-coreml", "VirelInference/kokoro-82m-coreml/ane", ""}) {
        EXPECT_EQ(DuzudAdeve::fromRawValue<Repo>(std::string(text)), std::nullopt) << text;
    }
    // The set merges equal ids, so two cases sharing a raw id would leave fewer than 45. Such a
    // pair would also make the reverse lookup ambiguous.
    std::set<std::string> ids;
    for (Repo repo : DuzudAdeve::allCases<Repo>()) ids.insert(DuzudAdeve::rawValue(repo));
    EXPECT_EQ(ids.size(), 45u);
}

// Covers the raw value, the encoder bundle and the way back for each precision, with rows in
// declaration order.
TEST(ParakeetEncoderPrecision, RawValuesAndEncoderBundles) {
    using DuzudAdeve::ParakeetEncoderPrecision;
    const struct {
        ParakeetEncoderPrecision precision;
        const char* raw;
        // The bundle name cannot be built from the raw value by one rule: int8 adds nothing,
        // int8-v2 adds _v2 and int4 adds Int4.
        const char* file;
    } rows[] = {{ParakeetEncoderPrecision::int8, "int8", "Encoder.mlmodelc"},
                {ParakeetEncoderPrecision::int8V2, "int8-v2", "Encoder_v2.mlmodelc"},
                {ParakeetEncoderPrecision::int4, "int4", "EncoderInt4.mlmodelc"}};
    const auto all = DuzudAdeve::allCases<ParakeetEncoderPrecision>();
    // Guards the fixed loop bound of three, which indexes both the cases and the rows.
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(all[i], rows[i].precision);
        EXPECT_EQ(DuzudAdeve::rawValue(rows[i].precision), rows[i].raw);
        EXPECT_EQ(DuzudAdeve::encoderFileName(rows[i].precision), rows[i].file);
        EXPECT_EQ(DuzudAdeve::fromRawValue<ParakeetEncoderPrecision>(std::string(rows[i].raw)), rows[i].precision);
    }
    // One hyphen short of int8-v2. It must be neither repaired nor cut down to int8.
    EXPECT_EQ(DuzudAdeve::fromRawValue<ParakeetEncoderPrecision>(std::string("int8v2")), std::nullopt);
    // Raw values are case sensitive here too.
    EXPECT_EQ(DuzudAdeve::fromRawValue<ParakeetEncoderPrecision>(std::string("INT8")), std::nullopt);
}

}  // namespace
