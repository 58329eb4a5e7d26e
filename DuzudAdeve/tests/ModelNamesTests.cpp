/*
 * Checks which files each repository asks for, given an optional variant. One table of lookups
 * drives the main test: every row is compared as a whole set, and the repositories seen are
 * counted against the full enumeration, so the table cannot fall behind it. The remaining tests
 * cover what the table does not reach, which is the environment override for LuxTTS and the
 * functions of the single model families. Expected names are mostly written out as literals, so a
 * renamed constant shows up here as a failure. The environment is process-wide, so tests that
 * depend on it change it through a scope guard.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "DuzudAdeve/ModelHub/ModelNames.h"

namespace {

using DuzudAdeve::Repo;
using DuzudAdeve::ModelNames::FileSet;
using DuzudAdeve::ModelNames::getRequiredModelNames;

// Restores an environment variable when the test ends.
class ScopedEnv {
public:
    // A null `value` removes the variable for the scope instead of setting it.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string first, because the pointer from getenv may stop
        // being valid once setenv or unsetenv runs.
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // The optional keeps "was not set" apart from "was set to an empty value", so each is restored
    // as it was.
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    // Not a copy: the name is used again in the destructor, so it must outlive the guard. The
    // tests pass string literals.
    const char* name_;
    std::optional<std::string> old_;
};

// The answer for Sortformer without a variant: all seven bundles, not a default one.
const FileSet kSortformerAll = {
    "v3/fp16/Sortformer_v2.mlmodelc",           "v3/fp16/Sortformer_v2.1.mlmodelc",
    "v3/fp16/SortformerNvidiaLow_v2.mlmodelc",  "v3/fp16/SortformerNvidiaLow_v2.1.mlmodelc",
    "v3/fp16/SortformerNvidiaHigh_v2.mlmodelc", "v3/fp16/SortformerNvidiaHigh_v2.1.mlmodelc",
    "v3/fp16/SortformerEfficient_v2.1.mlmodelc"};

// Four names times five step lengths give 20 bundles, for example
// "200ms/ls_eend_dih2_200ms.mlmodelc". The step appears twice, as the folder and as the suffix.
// Each of the LS-EEND repositories without a variant expects this same full set, not just the
// bundles bearing its own name.
FileSet lseendAll() {
    FileSet set;
    for (const char* v : {"ami", "ch", "dih2", "dih3"}) {
        for (const char* s : {"100ms", "200ms", "300ms", "400ms", "500ms"}) {
            set.insert(std::string(s) + "/ls_eend_" + v + "_" + s + ".mlmodelc");
        }
    }
    return set;
}

// Shared by the three kokoroAne repositories; each row adds the vocabulary and one voice file, and
// the zh repository a further g2pw bundle.
const FileSet kKokoroStages = {"KokoroAlbert.mlmodelc",  "KokoroPostAlbert.mlmodelc", "KokoroAlignment.mlmodelc",
                               "KokoroProsody.mlmodelc", "KokoroNoise_v2.mlmodelc",   "KokoroVocoder.mlmodelc",
                               "KokoroTail_v2.mlmodelc"};

// Takes the base by value, so the shared constants stay unchanged and can be extended differently
// row by row. Since it is a set, adding a name that is already there changes nothing.
FileSet with(FileSet base, std::initializer_list<const char*> more) {
    for (const char* m : more) base.insert(m);
    return base;
}

// One row of the table. An empty `variant` means the caller gave none, which is not the same as
// giving an unknown one.
struct Lookup {
    Repo repo;
    std::optional<std::string> variant;
    FileSet expected;
};

// Every repository, with the variants that change its answer and one that must not.
std::vector<Lookup> lookups() {
    // All parakeetV3, parakeetRedux and parakeetUltra rows share these and differ only in the
    // encoder. For parakeetV3, "int4" selects EncoderInt4, while parakeetRedux with the same
    // variant keeps the plain Encoder.
    const FileSet v3Base = {"Preprocessor.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"};
    // The encoder is added only for the offline variants. "offline" alone means int8, the same
    // answer as "offline-int8". "Offline-fp16" with a capital is not recognised and gives just
    // this base, as "streaming" does.
    const FileSet unifiedBase = {"parakeet_unified_decoder.mlmodelc",
                                 "parakeet_unified_joint_decision_single_step.mlmodelc", "vocab.json", "metadata.json"};
    // Encoder and decoder change together with the precision. Int4 is the default, and "FP16" in
    // capitals falls back to it because the match is case-sensitive.
    const FileSet canaryBase = {"Preprocessor.mlmodelc", "Projection.mlmodelc", "vocab.json"};
    // A single bucket such as "t64" does not extend these eight files but replaces them with its
    // own two. "all" gives the eight plus two for each of three buckets, 14 in total. "T64" is not
    // a bucket and gives the base.
    const FileSet styleBase = {"text_encoder_fp16.mlmodelc",       "bert_fp16.mlmodelc",
                               "ref_encoder_fp16.mlmodelc",        "fused_diffusion_sampler_fp16.mlmodelc",
                               "duration_predictor_fp16.mlmodelc", "fused_f0n_har_source.mlmodelc",
                               "decoder_pre_fp16.mlmodelc",        "decoder_upsample_fp16.mlmodelc"};
    // Every variant keeps these five and changes only the vector estimator. What follows "dyn-"
    // goes into the name unchecked, so a bare "dyn-" gives "VectorEstimator_.mlmodelc". "ane-int8"
    // asks for three estimators, at lengths 128, 256 and 512, and "ANE-int8" falls back to the
    // plain one.
    const FileSet supertonicBase = {"TextEncoder.mlmodelc", "DurationPredictor.mlmodelc", "Vocoder.mlmodelc",
                                    "tts.json", "unicode_indexer.json"};
    // The variant becomes the folder of the other two bundles exactly as passed: "GPU" gives
    // "GPU/TextEncoder.mlmodelc", with no change of case. Only the value read from the environment
    // is normalised.
    const FileSet luxBase = {"vocoder/Vocoder282.mlmodelc", "vocoder/Vocoder555.mlmodelc", "tokens.txt", "config.json"};
    // "extended" keeps the two T3Nano files and swaps the other two for larger ones. "Extended"
    // with a capital still gives this standard set.
    const FileSet nanoStandard = {"T3Nano-Prefill-T512-M1536-fp16.mlmodelc",
                                  "T3Nano-Decode-M1536-fp16-stateful.mlmodelc", "FlowMean-N500-fp16.mlmodelc",
                                  "HiFT-T1000-fp16.mlmodelc"};
    // One encoder and eight synthesizer sizes, expected by both Inflect repositories. The "micro"
    // variant on the nano repository shows that a variant has no effect here.
    const FileSet inflect = {"encoder.mlmodelc",          "synthesizer_f256.mlmodelc",  "synthesizer_f384.mlmodelc",
                             "synthesizer_f512.mlmodelc", "synthesizer_f640.mlmodelc",  "synthesizer_f768.mlmodelc",
                             "synthesizer_f896.mlmodelc", "synthesizer_f1024.mlmodelc", "synthesizer_f2048.mlmodelc"};
    // Common to the three parakeetEou repositories, with the variant ignored.
    const FileSet eou = {"streaming_encoder.mlmodelc", "decoder.mlmodelc", "joint_decision.mlmodelc", "vocab.json"};
    // Common to the three nemotronStreaming repositories. Here the encoder sits in a subfolder,
    // unlike in the nemotronMultilingual row.
    const FileSet nemotron = {"preprocessor.mlmodelc", "encoder/encoder_int8.mlmodelc", "decoder.mlmodelc",
                              "joint.mlmodelc",        "decoder_joint.mlmodelc",        "tokenizer.json",
                              "metadata.json"};
    // The same pair for both CTC repositories, whatever the variant.
    const FileSet ctc = {"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc"};
    // Some repositories use the variant as a path instead of a choice. Sortformer and
    // nemotron3Diarization return it as the single file, even a name outside the known set such as
    // "v3/palettized/Nowhere.mlmodelc". LS-EEND appends the extension, so
    // "200ms/ls_eend_dih2_200ms" becomes "200ms/ls_eend_dih2_200ms.mlmodelc". Without a variant,
    // nemotron3Diarization names two .bin files and no model bundle.
    return {
        {Repo::cuaS1Forms, "x", {"cua_s1_forms_fp16_options32.mlmodelc"}},
        {Repo::vad, std::nullopt, {"silero-vad-unified-256ms-v6.2.1.mlmodelc"}},
        {Repo::parakeetV3, std::nullopt, with(v3Base, {"Encoder.mlmodelc"})},
        {Repo::parakeetV3, "int8-v2", with(v3Base, {"Encoder_v2.mlmodelc"})},
        {Repo::parakeetV3, "int4", with(v3Base, {"EncoderInt4.mlmodelc"})},
        {Repo::parakeetV3, "fp16", with(v3Base, {"Encoder.mlmodelc"})},
        {Repo::parakeetRedux, "int4", with(v3Base, {"Encoder.mlmodelc"})},
        {Repo::parakeetUltra, std::nullopt, with(v3Base, {"Encoder.mlmodelc"})},
        {Repo::parakeetV2,
         std::nullopt,
         {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"}},
        {Repo::parakeetCtc110m, std::nullopt, ctc},
        {Repo::parakeetCtc06b, "x", ctc},
        {Repo::senseVoiceSmall, std::nullopt, {"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall.mlmodelc"}},
        {Repo::senseVoiceSmall, "int8", {"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall_int8.mlmodelc"}},
        {Repo::senseVoiceSmall, "fp32", {"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall_fp32.mlmodelc"}},
        {Repo::senseVoiceSmall, "INT8", {"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall.mlmodelc"}},
        {Repo::campPlus, std::nullopt, {"CamPlusPreprocessor.mlmodelc", "CamPlusPlus.mlmodelc"}},
        {Repo::fsmnVad, std::nullopt, {"FsmnVadPreprocessor.mlmodelc", "FsmnVad.mlmodelc"}},
        {Repo::paraformerLargeZh,
         std::nullopt,
         {"ParaformerPreprocessor.mlmodelc", "ParaformerEncoder.mlmodelc", "ParaformerEncoder_int8.mlmodelc",
          "ParaformerCifAlphas.mlmodelc", "ParaformerDecoder.mlmodelc", "ParaformerDecoder_int8.mlmodelc"}},
        {Repo::parakeetJa,
         std::nullopt,
         {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoderv2.mlmodelc", "Jointerv2.mlmodelc"}},
        {Repo::parakeetEou160, std::nullopt, eou},
        {Repo::parakeetEou320, std::nullopt, eou},
        {Repo::parakeetEou1280, "x", eou},
        {Repo::nemotronStreaming2240, std::nullopt, nemotron},
        {Repo::nemotronStreaming1120, std::nullopt, nemotron},
        {Repo::nemotronStreaming560, std::nullopt, nemotron},
        {Repo::parakeetUnified, std::nullopt, unifiedBase},
        {Repo::parakeetUnified, "streaming", unifiedBase},
        {Repo::parakeetUnified, "Offline-fp16", unifiedBase},
        {Repo::parakeetUnified, "offline", with(unifiedBase, {"parakeet_unified_encoder_int8.mlmodelc"})},
        {Repo::parakeetUnified, "offline-fp16", with(unifiedBase, {"parakeet_unified_encoder.mlmodelc"})},
        {Repo::parakeetUnified, "offline-int8", with(unifiedBase, {"parakeet_unified_encoder_int8.mlmodelc"})},
        {Repo::nemotronMultilingual,
         std::nullopt,
         {"preprocessor.mlmodelc", "encoder.mlmodelc", "decoder.mlmodelc", "joint.mlmodelc", "decoder_joint.mlmodelc",
          "decoder_joint_noencproj.mlmodelc", "joint_noencproj_batched.mlmodelc"}},
        {Repo::diarizer, std::nullopt, {"pyannote_segmentation.mlmodelc", "wespeaker_v2.mlmodelc"}},
        {Repo::diarizer, "Offline", {"pyannote_segmentation.mlmodelc", "wespeaker_v2.mlmodelc"}},
        {Repo::diarizer,
         "offline",
         {"Segmentation.mlmodelc", "FBank.mlmodelc", "Embedding.mlmodelc", "PldaRho.mlmodelc", "plda-parameters.json"}},
        {Repo::kokoro, "x", {"G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc", "g2p_vocab.json"}},
        {Repo::kokoroAne, "zh", with(kKokoroStages, {"vocab.json", "af_heart.bin"})},
        {Repo::kokoroAneZh, std::nullopt,
         with(kKokoroStages, {"vocab.json", "voices/zf_001.bin", "g2pw/g2pw.mlmodelc"})},
        {Repo::kokoroAneJa, std::nullopt, with(kKokoroStages, {"vocab.json", "voices/jf_alpha.bin"})},
        {Repo::sortformer, std::nullopt, kSortformerAll},
        {Repo::sortformer, "v3/palettized/Nowhere.mlmodelc", {"v3/palettized/Nowhere.mlmodelc"}},
        {Repo::nemotron3Diarization, std::nullopt, {"learnable_sil_emb.bin", "pre_encode_proj_t.bin"}},
        {Repo::nemotron3Diarization, "split/x.mlmodelc", {"split/x.mlmodelc"}},
        {Repo::lseendAmi, std::nullopt, lseendAll()},
        {Repo::lseendCallHome, std::nullopt, lseendAll()},
        {Repo::lseendDihard2, "200ms/ls_eend_dih2_200ms", {"200ms/ls_eend_dih2_200ms.mlmodelc"}},
        {Repo::lseendDihard3, std::nullopt, lseendAll()},
        {Repo::pocketTts,
         "ane",
         {"cond_prefill.mlmodelc", "flowlm_step.mlmodelc", "flow_decoder_fused.mlmodelc", "mimi_decoder.mlmodelc",
          "constants_bin"}},
        {Repo::multilingualG2p, std::nullopt, {"MultilingualG2PEncoder.mlmodelc", "MultilingualG2PDecoder.mlmodelc"}},
        {Repo::parakeetTdtCtc110m,
         std::nullopt,
         {"Preprocessor.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"}},
        {Repo::cohereTranscribeCoreml,
         std::nullopt,
         {"cohere_encoder.mlmodelc", "cohere_decoder_cache_external_v2.mlmodelc", "vocab.json"}},
        {Repo::canary1bV2, std::nullopt, with(canaryBase, {"EncoderInt4.mlmodelc", "DecoderInt4.mlmodelc"})},
        {Repo::canary1bV2, "fp16", with(canaryBase, {"Encoder.mlmodelc", "Decoder.mlmodelc"})},
        {Repo::canary1bV2, "int8", with(canaryBase, {"EncoderInt8.mlmodelc", "DecoderInt8.mlmodelc"})},
        {Repo::canary1bV2, "FP16", with(canaryBase, {"EncoderInt4.mlmodelc", "DecoderInt4.mlmodelc"})},
        {Repo::styletts2, std::nullopt, styleBase},
        {Repo::styletts2, "T64", styleBase},
        {Repo::styletts2, "t64", {"bert_fp16_t64.mlmodelc", "fused_diffusion_sampler_fp16_t64.mlmodelc"}},
        {Repo::styletts2, "t128", {"bert_fp16_t128.mlmodelc", "fused_diffusion_sampler_fp16_t128.mlmodelc"}},
        {Repo::styletts2, "t256", {"bert_fp16_t256.mlmodelc", "fused_diffusion_sampler_fp16_t256.mlmodelc"}},
        {Repo::styletts2, "all",
         with(styleBase, {"bert_fp16_t64.mlmodelc", "bert_fp16_t128.mlmodelc", "bert_fp16_t256.mlmodelc",
                          "fused_diffusion_sampler_fp16_t64.mlmodelc", "fused_diffusion_sampler_fp16_t128.mlmodelc",
                          "fused_diffusion_sampler_fp16_t256.mlmodelc"})},
        {Repo::supertonic3, std::nullopt, with(supertonicBase, {"VectorEstimator.mlmodelc"})},
        {Repo::supertonic3, "ANE-int8", with(supertonicBase, {"VectorEstimator.mlmodelc"})},
        {Repo::supertonic3, "dyn-", with(supertonicBase, {"VectorEstimatorVariants/VectorEstimator_.mlmodelc"})},
        {Repo::supertonic3, "dyn-int8",
         with(supertonicBase, {"VectorEstimatorVariants/VectorEstimator_int8.mlmodelc"})},
        {Repo::supertonic3, "ane-int8",
         with(supertonicBase, {"VectorEstimatorVariants/VectorEstimator_L128_int8.mlmodelc",
                               "VectorEstimatorVariants/VectorEstimator_L256_int8.mlmodelc",
                               "VectorEstimatorVariants/VectorEstimator_L512_int8.mlmodelc"})},
        {Repo::neuTts,
         std::nullopt,
         {"LM-Prefill-T768-M2048-fp16.mlmodelc", "LM-Decode-M2048-fp16-stateful.mlmodelc",
          "NeuCodec-Decoder-fp16.mlmodelc"}},
        {Repo::luxtts, "ane", with(luxBase, {"ane/TextEncoder.mlmodelc", "ane/FmDecoder.mlmodelc"})},
        {Repo::luxtts, "GPU", with(luxBase, {"GPU/TextEncoder.mlmodelc", "GPU/FmDecoder.mlmodelc"})},
        {Repo::inflectMicro, std::nullopt, inflect},
        {Repo::inflectNano, "micro", inflect},
        {Repo::chatterbox,
         std::nullopt,
         {"T3-Prefill-T256-M1024-fp16.mlmodelc", "T3-Decode-M1024-fp16-stateful.mlmodelc", "Flow-N500-fp16.mlmodelc",
          "HiFT-T1000-fp16.mlmodelc"}},
        {Repo::chatterboxNano, std::nullopt, nanoStandard},
        {Repo::chatterboxNano, "standard", nanoStandard},
        {Repo::chatterboxNano, "Extended", nanoStandard},
        {Repo::chatterboxNano,
         "extended",
         {"T3Nano-Prefill-T512-M1536-fp16.mlmodelc", "T3Nano-Decode-M1536-fp16-stateful.mlmodelc",
          "FlowMean-N1000-fp16.mlmodelc", "HiFT-T2000-fp16.mlmodelc"}},
    };
}

TEST(RequiredModelNames, EveryRepositoryAndVariantGivesItsFiles) {
    // A lookup for LuxTTS without a variant reads this variable, so a value in the developer's
    // shell must not reach the test.
    ScopedEnv noOverride("DUZUDADEVE_LUXTTS_VARIANT", nullptr);
    std::set<Repo> covered;
    for (const Lookup& l : lookups()) {
        // Rows run in one loop, so without the trace a failure would not tell which repository and
        // variant it came from.
        SCOPED_TRACE(DuzudAdeve::rawValue(l.repo) + " variant " + l.variant.value_or("(none)"));
        EXPECT_EQ(getRequiredModelNames(l.repo, l.variant), l.expected);
        covered.insert(l.repo);
    }
    // Each repository counts once however many rows it has, so adding an enumerator without adding
    // a row fails here.
    EXPECT_EQ(covered.size(), DuzudAdeve::allCases<Repo>().size());
    // The call without the second argument must give an answer for every repository as well.
    for (Repo repo : DuzudAdeve::allCases<Repo>()) EXPECT_FALSE(getRequiredModelNames(repo).empty());
}

TEST(RequiredModelNames, LuxTtsVariantComesFromTheEnvironmentWhenNotGiven) {
    const FileSet base = {"vocoder/Vocoder282.mlmodelc", "vocoder/Vocoder555.mlmodelc", "tokens.txt", "config.json"};
    namespace Lux = DuzudAdeve::ModelNames::LuxTts;
    {
        // Blanks around the value and its case are removed before it is compared, so this counts
        // as "ane".
        ScopedEnv env("DUZUDADEVE_LUXTTS_VARIANT", "  ANE\n");
        EXPECT_EQ(Lux::variantOverride(), "ane");
        EXPECT_EQ(Lux::defaultVariant(), "ane");
        EXPECT_EQ(getRequiredModelNames(Repo::luxtts),
                  with(base, {"ane/TextEncoder.mlmodelc", "ane/FmDecoder.mlmodelc"}));
        // An explicit variant wins over the environment, which still says "ane" here.
        EXPECT_EQ(getRequiredModelNames(Repo::luxtts, "gpu"),
                  with(base, {"gpu/TextEncoder.mlmodelc", "gpu/FmDecoder.mlmodelc"}));
    }
    // Values other than the known variants count as no override, and the default applies. "an e"
    // shows that only outer blanks are trimmed, not inner ones.
    for (const char* ignored : {"cpu", "", "an e"}) {
        ScopedEnv env("DUZUDADEVE_LUXTTS_VARIANT", ignored);
        EXPECT_EQ(Lux::variantOverride(), std::nullopt) << ignored;
        EXPECT_EQ(getRequiredModelNames(Repo::luxtts),
                  with(base, {"gpu/TextEncoder.mlmodelc", "gpu/FmDecoder.mlmodelc"}));
    }
    // The guards above have already ended, so this one decides what the default is when the
    // variable is absent.
    ScopedEnv unset("DUZUDADEVE_LUXTTS_VARIANT", nullptr);
    EXPECT_EQ(Lux::defaultVariant(), "gpu");
}

TEST(ModelNames, RecogniserFamilyFunctions) {
    namespace MN = DuzudAdeve::ModelNames;
    using DuzudAdeve::UnifiedEncoderPrecision;
    // With the context "70_13_13" the function gives the plain constants, one for each precision.
    EXPECT_EQ(MN::ParakeetUnified::streamingEncoderFile(UnifiedEncoderPrecision::int8, "70_13_13"),
              MN::ParakeetUnified::streamingEncoderInt8File);
    EXPECT_EQ(MN::ParakeetUnified::streamingEncoderFile(UnifiedEncoderPrecision::fp16, "70_13_13"),
              MN::ParakeetUnified::streamingEncoderFp16File);
    // The fp16 offline encoder carries no precision suffix; the int8 one does.
    EXPECT_EQ(MN::ParakeetUnified::offlineEncoderFile(UnifiedEncoderPrecision::fp16),
              "parakeet_unified_encoder.mlmodelc");
    // The vocabulary name depends on the namespace asked: ASR gives "parakeet_vocab.json" for
    // parakeetJa, while TDTJa uses "vocab.json".
    EXPECT_EQ(MN::ASR::vocabulary(Repo::parakeetJa), "parakeet_vocab.json");
    EXPECT_EQ(MN::TDTJa::vocabularyFile, "vocab.json");
    // Differs from the current set in the table only in the decoder, whose name lacks "_v2".
    EXPECT_EQ(MN::CohereTranscribe::requiredModelsLegacy(),
              (FileSet{"cohere_encoder.mlmodelc", "cohere_decoder_cache_external.mlmodelc", "vocab.json"}));
    EXPECT_EQ(MN::SenseVoice::requiredModels(),
              (FileSet{"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall.mlmodelc"}));
    // Compares addresses, not contents: the function must return a reference to one stored set,
    // not build a new one per call.
    EXPECT_EQ(&MN::ASR::requiredModels(), &MN::ASR::requiredModels()) << "static sets are built once";
}

TEST(ModelNames, SynthesizerFamilyFunctions) {
    namespace MN = DuzudAdeve::ModelNames;
    using DuzudAdeve::PocketTtsModelPlacement;
    using DuzudAdeve::PocketTtsPrecision;
    // The int8 step model has "v2" in its name instead of the precision.
    EXPECT_EQ(MN::PocketTTS::flowlmStepFile(PocketTtsPrecision::int8), "flowlm_stepv2.mlmodelc");
    EXPECT_EQ(MN::PocketTTS::requiredModels(PocketTtsPrecision::int8),
              (FileSet{"cond_prefill.mlmodelc", "flowlm_stepv2.mlmodelc", "flow_decoder_fused.mlmodelc",
                       "mimi_decoder.mlmodelc", "constants_bin"}));
    // With these placements the precision must not change the files, although without a placement
    // it changes the step model.
    for (auto placement : {PocketTtsModelPlacement::ane, PocketTtsModelPlacement::aneState}) {
        EXPECT_EQ(MN::PocketTTS::requiredModels(PocketTtsPrecision::int8, placement),
                  MN::PocketTTS::requiredModels(PocketTtsPrecision::fp16, placement));
    }
    // With aneState, one pocket_state bundle stands in for the prefill, step and flow decoder
    // bundles of the other set.
    EXPECT_EQ(MN::PocketTTS::requiredModels(PocketTtsPrecision::fp16, PocketTtsModelPlacement::aneState),
              (FileSet{"pocket_state.mlmodelc", "mimi_decoder.mlmodelc", "constants_bin"}));
    // 100 is not one of the buckets 64, 128 and 256. It is not rounded to the nearest one; the
    // answer is empty.
    EXPECT_TRUE(MN::StyleTTS2::bucketModels(100).empty());
    // Eight base files plus two for each of the three buckets.
    EXPECT_EQ(MN::StyleTTS2::allModels().size(), 14u);
    EXPECT_EQ(MN::Supertonic3::vectorEstimatorName(), "VectorEstimator");
    // The length comes before the precision in the name, though the arguments are passed the other
    // way round.
    EXPECT_EQ(MN::Supertonic3::vectorEstimatorName("int8", 256), "VectorEstimator_L256_int8");
    // Either argument alone moves the file into the variants folder, and the absent one leaves no
    // trace in the name. With neither, as in the next check, the file sits at the top level.
    EXPECT_EQ(MN::Supertonic3::vectorEstimatorFile(std::nullopt, 128),
              "VectorEstimatorVariants/VectorEstimator_L128.mlmodelc");
    EXPECT_EQ(MN::Supertonic3::vectorEstimatorFile(), "VectorEstimator.mlmodelc");
    // The five base files and the one default estimator.
    EXPECT_EQ(MN::Supertonic3::requiredFiles().size(), 6u);
    EXPECT_EQ(MN::Inflect::synthesizerFile(384), "synthesizer_f384.mlmodelc");
    const FileSet extended = MN::ChatterboxNano::requiredModels(DuzudAdeve::ChatterboxNanoOutputCapacity::extended);
    // The intersection of the two capacities. It pins that only the flow and HiFT models depend on
    // the output capacity, so the T3Nano files can serve both.
    FileSet shared;
    for (const auto& f : extended) {
        if (MN::ChatterboxNano::requiredModels().count(f)) shared.insert(f);
    }
    EXPECT_EQ(shared,
              (FileSet{"T3Nano-Prefill-T512-M1536-fp16.mlmodelc", "T3Nano-Decode-M1536-fp16-stateful.mlmodelc"}));
    // Looks at the last element, so the order of this list matters and not just its contents.
    EXPECT_EQ(MN::ChatterboxNano::auxFiles.back(), "tokenizer/added_tokens.json");
    EXPECT_EQ(MN::Chatterbox::auxFiles.size(), 3u);
}

}  // namespace
