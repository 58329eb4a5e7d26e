/*
 * Names the model bundles and side files of each speech-synthesizer family and declares the
 * functions that gather them into FileSets. The constants are compile-time views of string
 * literals, while the functions cover the choices that depend on precision, placement, token
 * count, variant or capacity. Names such as encoderFile and requiredModels recur from one nested
 * namespace to the next, so callers qualify them with the family. ModelNames.h includes this
 * header at its very end and is itself included here; this works in either order because of the
 * include guards and because FileSet is declared before that closing include.
 */
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/ModelHub/Variants/ChatterboxNanoOutputCapacity.h"
#include "DuzudAdeve/ModelHub/Variants/PocketTtsModelPlacement.h"
#include "DuzudAdeve/ModelHub/Variants/PocketTtsPrecision.h"

// Model files of the speech synthesizers and their grapheme-to-phoneme models.
namespace DuzudAdeve::ModelNames {

// Grapheme-to-phoneme model of the kokoro repository.
namespace G2P {
// The bare name and the "File" name are separate literals: the second is the first plus
// ".mlmodelc", and nothing derives one from the other. Renaming a model therefore means editing
// both lines of its pair.
inline constexpr std::string_view encoder = "G2PEncoder";
inline constexpr std::string_view encoderFile = "G2PEncoder.mlmodelc";
inline constexpr std::string_view decoder = "G2PDecoder";
inline constexpr std::string_view decoderFile = "G2PDecoder.mlmodelc";
// Unlike the two models, the vocabulary is a plain JSON file, so its "File" form ends in ".json"
// and is not a compiled bundle.
inline constexpr std::string_view vocabulary = "g2p_vocab";
inline constexpr std::string_view vocabularyFile = "g2p_vocab.json";
const FileSet& requiredModels();
}  // namespace G2P

namespace MultilingualG2P {
// Only an encoder and a decoder are named for this family; it has no vocabulary constant like the
// one in G2P.
inline constexpr std::string_view encoder = "MultilingualG2PEncoder";
inline constexpr std::string_view encoderFile = "MultilingualG2PEncoder.mlmodelc";
inline constexpr std::string_view decoder = "MultilingualG2PDecoder";
inline constexpr std::string_view decoderFile = "MultilingualG2PDecoder.mlmodelc";
const FileSet& requiredModels();
}  // namespace MultilingualG2P

// Kokoro split into seven stages for the neural engine.
namespace KokoroAne {
// These constants already hold the complete bundle name, suffix included, although they lack the
// "File" ending used in other families. Appending ".mlmodelc" again would give a path that matches
// nothing.
inline constexpr std::string_view albert = "KokoroAlbert.mlmodelc";
inline constexpr std::string_view postAlbert = "KokoroPostAlbert.mlmodelc";
inline constexpr std::string_view alignment = "KokoroAlignment.mlmodelc";
inline constexpr std::string_view prosody = "KokoroProsody.mlmodelc";
// The noise and tail stages carry "_v2" in the bundle name but not in the constant's name, so code
// should use the constant and not rebuild the name from the stage.
inline constexpr std::string_view noise = "KokoroNoise_v2.mlmodelc";
inline constexpr std::string_view vocoder = "KokoroVocoder.mlmodelc";
inline constexpr std::string_view tail = "KokoroTail_v2.mlmodelc";
inline constexpr std::string_view vocab = "vocab.json";
// This voice lies at the top of the folder, whereas the Chinese and Japanese defaults lie under
// "voices/". The folder is part of the constant, so a caller must not add it a second time.
inline constexpr std::string_view defaultVoiceFile = "af_heart.bin";
inline constexpr std::string_view defaultVoiceFileZh = "voices/zf_001.bin";
inline constexpr std::string_view defaultVoiceFileJa = "voices/jf_alpha.bin";
inline constexpr std::string_view g2pwModelZh = "g2pw/g2pw.mlmodelc";
const FileSet& requiredCoreMLModels();
// Returns a set by value, unlike requiredCoreMLModels, so the caller owns it and may add or erase
// entries without touching shared data.
FileSet requiredModels();
FileSet requiredModelsZh();
FileSet requiredModelsJa();
}  // namespace KokoroAne

namespace PocketTTS {
inline constexpr std::string_view condStep = "cond_step";
inline constexpr std::string_view condStepFile = "cond_step.mlmodelc";
inline constexpr std::string_view condPrefill = "cond_prefill";
inline constexpr std::string_view condPrefillFile = "cond_prefill.mlmodelc";
inline constexpr std::string_view condPrefillAne = "cond_prefill_ane";
inline constexpr std::string_view condPrefillAneFile = "cond_prefill_ane.mlmodelc";
// There is no matching flowlmStepFile constant, because that name belongs to the function below,
// which picks the bundle by precision.
inline constexpr std::string_view flowlmStep = "flowlm_step";
inline constexpr std::string_view flowlmStepV2 = "flowlm_stepv2";
inline constexpr std::string_view flowlmStepV2File = "flowlm_stepv2.mlmodelc";
inline constexpr std::string_view flowlmStepAne = "flowlm_step_ane";
inline constexpr std::string_view flowlmStepAneFile = "flowlm_step_ane.mlmodelc";
inline constexpr std::string_view flowDecoder = "flow_decoder";
inline constexpr std::string_view flowDecoderFile = "flow_decoder.mlmodelc";
inline constexpr std::string_view flowDecoderFused = "flow_decoder_fused";
inline constexpr std::string_view flowDecoderFusedFile = "flow_decoder_fused.mlmodelc";
inline constexpr std::string_view pocketState = "pocket_state";
inline constexpr std::string_view pocketStateFile = "pocket_state.mlmodelc";
inline constexpr std::string_view mimiDecoder = "mimi_decoder";
inline constexpr std::string_view mimiDecoderFile = "mimi_decoder.mlmodelc";
// The unversioned constant means the "v2" encoder bundle; the later one has its own V3 constants,
// so switching between them is a change of constant, not of value.
inline constexpr std::string_view mimiEncoder = "mimi_encoderv2";
inline constexpr std::string_view mimiEncoderFile = "mimi_encoderv2.mlmodelc";
inline constexpr std::string_view mimiEncoderV3 = "mimi_encoderv3";
inline constexpr std::string_view mimiEncoderV3File = "mimi_encoderv3.mlmodelc";
// A folder name and not a bundle. The two ".bin" names after it have no folder prefix, so code
// that needs them under a folder has to join the path itself.
inline constexpr std::string_view constantsBinDir = "constants_bin";
inline constexpr std::string_view speakerProjWeightFile = "speaker_proj_weight.bin";
inline constexpr std::string_view encoderRecoverPinvFile = "encoder_recover_pinv.bin";
namespace StateFunction {
// Function names and not paths: they have no suffix and do not belong in a FileSet.
inline constexpr std::string_view writeState = "write_state";
inline constexpr std::string_view prefill = "prefill";
inline constexpr std::string_view generate = "generate";
}  // namespace StateFunction
// The precision parameter of the next overloads has no default, so a call without arguments can
// only mean this one.
const FileSet& requiredModels();
// "flowlm_step.mlmodelc" for fp16, "flowlm_stepv2.mlmodelc" for int8.
std::string_view flowlmStepFile(PocketTtsPrecision precision = PocketTtsPrecision::fp16);
// Each call yields a separate set. Bind the result to a variable before using iterators, since
// begin() and end() taken from two calls would belong to different sets.
FileSet requiredModels(PocketTtsPrecision precision);
FileSet requiredModels(PocketTtsPrecision precision, PocketTtsModelPlacement placement);
}  // namespace PocketTTS

// StyleTTS2: every model is the fp16 build.
namespace StyleTTS2 {
inline constexpr std::string_view textEncoder = "text_encoder_fp16";
inline constexpr std::string_view textEncoderFile = "text_encoder_fp16.mlmodelc";
inline constexpr std::string_view bert = "bert_fp16";
inline constexpr std::string_view bertFile = "bert_fp16.mlmodelc";
// Token-bucket builds exist for this model and for the diffusion sampler, at 64, 128 and 256
// tokens each, which gives the six extra bundles of allModels, fourteen in total.
inline constexpr std::string_view bertT64File = "bert_fp16_t64.mlmodelc";
inline constexpr std::string_view bertT128File = "bert_fp16_t128.mlmodelc";
inline constexpr std::string_view bertT256File = "bert_fp16_t256.mlmodelc";
inline constexpr std::string_view refEncoder = "ref_encoder_fp16";
inline constexpr std::string_view refEncoderFile = "ref_encoder_fp16.mlmodelc";
inline constexpr std::string_view fusedDiffusionSampler = "fused_diffusion_sampler_fp16";
inline constexpr std::string_view fusedDiffusionSamplerFile = "fused_diffusion_sampler_fp16.mlmodelc";
inline constexpr std::string_view fusedDiffusionSamplerT64File = "fused_diffusion_sampler_fp16_t64.mlmodelc";
inline constexpr std::string_view fusedDiffusionSamplerT128File = "fused_diffusion_sampler_fp16_t128.mlmodelc";
inline constexpr std::string_view fusedDiffusionSamplerT256File = "fused_diffusion_sampler_fp16_t256.mlmodelc";
inline constexpr std::string_view durationPredictor = "duration_predictor_fp16";
inline constexpr std::string_view durationPredictorFile = "duration_predictor_fp16.mlmodelc";
// The one model name in this family without "fp16" in it, so a name built by appending that suffix
// would miss it.
inline constexpr std::string_view fusedF0nHarSource = "fused_f0n_har_source";
inline constexpr std::string_view fusedF0nHarSourceFile = "fused_f0n_har_source.mlmodelc";
inline constexpr std::string_view decoderPre = "decoder_pre_fp16";
inline constexpr std::string_view decoderPreFile = "decoder_pre_fp16.mlmodelc";
inline constexpr std::string_view decoderUpsample = "decoder_upsample_fp16";
inline constexpr std::string_view decoderUpsampleFile = "decoder_upsample_fp16.mlmodelc";
const FileSet& requiredModels();  // the eight unbucketed bundles
const FileSet& allModels();       // with the six token-bucket bundles
// Bucketed names are declared for 64, 128 and 256 tokens. For 128 they are
// "bert_fp16_t128.mlmodelc" and "fused_diffusion_sampler_fp16_t128.mlmodelc".
FileSet bucketModels(int tokens);
}  // namespace StyleTTS2

namespace Supertonic3 {
inline constexpr std::string_view textEncoder = "TextEncoder";
inline constexpr std::string_view textEncoderFile = "TextEncoder.mlmodelc";
inline constexpr std::string_view durationPredictor = "DurationPredictor";
inline constexpr std::string_view durationPredictorFile = "DurationPredictor.mlmodelc";
// Has no fixed "File" partner, as the path depends on precision suffix and bucket and comes from
// vectorEstimatorFile.
inline constexpr std::string_view vectorEstimator = "VectorEstimator";
inline constexpr std::string_view vocoder = "Vocoder";
inline constexpr std::string_view vocoderFile = "Vocoder.mlmodelc";
inline constexpr std::string_view configFile = "tts.json";
inline constexpr std::string_view unicodeIndexerFile = "unicode_indexer.json";
inline constexpr std::string_view variantsSubdir = "VectorEstimatorVariants";
// Listed in ascending order, so a scan for the first entry that is large enough finds the tightest
// fit: 200 gives 256, while 513 finds none.
inline constexpr std::array<int, 3> aneBuckets = {128, 256, 512};
const FileSet& requiredModels();
const FileSet& requiredFiles();
const FileSet& sharedModelFiles();
const FileSet& companionFiles();
// Both arguments are optional but positional, so a bucket alone is passed as (std::nullopt, 256).
std::string vectorEstimatorName(const std::optional<std::string>& precisionSuffix = std::nullopt,
                                std::optional<int> bucket = std::nullopt);
// Without arguments: "VectorEstimator.mlmodelc"; variants live in "VectorEstimatorVariants/".
std::string vectorEstimatorFile(const std::optional<std::string>& precisionSuffix = std::nullopt,
                                std::optional<int> bucket = std::nullopt);
// Passing std::nullopt selects this overload, not the one without parameters. A std::string_view
// does not convert implicitly to the optional string and has to be wrapped in std::string first.
FileSet requiredFiles(const std::optional<std::string>& veVariant);
}  // namespace Supertonic3

// Inflect, micro and nano variants (one set for both).
namespace Inflect {
inline constexpr std::string_view encoderFile = "encoder.mlmodelc";
// The name depends on the frame count, so an owning string is returned instead of a view of a
// constant.
std::string synthesizerFile(int frames);
const FileSet& requiredModels();
}  // namespace Inflect

namespace LuxTts {
// These two texts are the values that variantOverride can yield, so they must stay lower case and
// in step with it.
inline constexpr std::string_view gpuVariant = "gpu";
inline constexpr std::string_view aneVariant = "ane";
inline constexpr std::string_view tokensFile = "tokens.txt";
inline constexpr std::string_view configFile = "config.json";
inline constexpr std::string_view vocoder282File = "vocoder/Vocoder282.mlmodelc";
inline constexpr std::string_view vocoder555File = "vocoder/Vocoder555.mlmodelc";
// Read from DUZUDADEVE_LUXTTS_VARIANT on every call: "gpu" or "ane" (any case, trimmed), else none.
std::optional<std::string> variantOverride();
std::string defaultVariant();
// Text encoder and decoder paths are asked for separately. Settle the variant once and pass the
// same value to both, because the environment override is read anew on each call and could change
// in between.
std::string textEncoderFile(std::string_view variant);
std::string fmDecoderFile(std::string_view variant);
FileSet requiredFiles(const std::optional<std::string>& variant);
}  // namespace LuxTts

namespace NeuTts {
// The "M" part is the same in the prefill and decode names, here M2048; the two Chatterbox
// families follow the same pattern with M1024 and M1536.
inline constexpr std::string_view prefillFile = "LM-Prefill-T768-M2048-fp16.mlmodelc";
inline constexpr std::string_view decodeFile = "LM-Decode-M2048-fp16-stateful.mlmodelc";
inline constexpr std::string_view codecFile = "NeuCodec-Decoder-fp16.mlmodelc";
inline constexpr std::string_view tokenizerFile = "tokenizer.json";
const FileSet& requiredModels();
}  // namespace NeuTts

// Multilingual Chatterbox.
namespace Chatterbox {
inline constexpr std::string_view prefillFile = "T3-Prefill-T256-M1024-fp16.mlmodelc";
inline constexpr std::string_view decodeFile = "T3-Decode-M1024-fp16-stateful.mlmodelc";
inline constexpr std::string_view flowFile = "Flow-N500-fp16.mlmodelc";
inline constexpr std::string_view vocoderFile = "HiFT-T1000-fp16.mlmodelc";
// The table and voice paths, and the vocoder name above, are identical in ChatterboxNano. They are
// told apart only by the folder they are relative to, so the two families cannot share one.
inline constexpr std::string_view tablesFile = "tables/tables.safetensors";
inline constexpr std::string_view defaultVoiceFile = "tables/voice-default.safetensors";
inline constexpr std::string_view tokenizerFile = "tokenizer/grapheme_mtl_merged_expanded_v1.json";
const FileSet& requiredModels();
// Holds views of the constants above, which refer to string literals and so stay valid for the
// whole run. The size is written out, so adding a file means raising the 3 as well.
inline constexpr std::array<std::string_view, 3> auxFiles = {tablesFile, defaultVoiceFile, tokenizerFile};
}  // namespace Chatterbox

namespace ChatterboxNano {
inline constexpr std::string_view prefillFile = "T3Nano-Prefill-T512-M1536-fp16.mlmodelc";
inline constexpr std::string_view decodeFile = "T3Nano-Decode-M1536-fp16-stateful.mlmodelc";
inline constexpr std::string_view flowFile = "FlowMean-N500-fp16.mlmodelc";
// The extended flow bundle goes with the extended vocoder: N500 pairs with T1000, and N1000 with
// T2000.
inline constexpr std::string_view flowFileExtended = "FlowMean-N1000-fp16.mlmodelc";
inline constexpr std::string_view vocoderFile = "HiFT-T1000-fp16.mlmodelc";
inline constexpr std::string_view vocoderFileExtended = "HiFT-T2000-fp16.mlmodelc";
inline constexpr std::string_view tablesFile = "tables/tables.safetensors";
inline constexpr std::string_view defaultVoiceFile = "tables/voice-default.safetensors";
inline constexpr std::string_view vocabFile = "tokenizer/vocab.json";
inline constexpr std::string_view mergesFile = "tokenizer/merges.txt";
inline constexpr std::string_view addedTokensFile = "tokenizer/added_tokens.json";
const FileSet& requiredModels();  // standard capacity
// Returns a fresh set for the chosen capacity, whereas the overload above hands out a read-only
// reference.
FileSet requiredModels(ChatterboxNanoOutputCapacity capacity);
inline constexpr std::array<std::string_view, 5> auxFiles = {tablesFile, defaultVoiceFile, vocabFile, mergesFile,
                                                             addedTokensFile};
}  // namespace ChatterboxNano

}  // namespace DuzudAdeve::ModelNames
