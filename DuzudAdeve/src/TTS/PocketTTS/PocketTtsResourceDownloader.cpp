/*
 * Makes sure that the files of a PocketTTS pack are on disk, fetching what is missing, and returns
 * where they are. Everything lives below one repository directory, with a subfolder for each
 * language and a few files shared at its root. Each entry point looks at the disk first and goes
 * to the network only for what it doesn't find. Files needed for cloning alone are fetched on a
 * best-effort basis, so their failure is logged and ordinary synthesis goes on. Missing models,
 * voices or the shared encoder surface as exceptions.
 */
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsResourceDownloader.h"

#include "DuzudAdeve/ModelHub/AssetDownloader.h"
#include "DuzudAdeve/ModelHub/HFClient.h"
#include "DuzudAdeve/ModelHub/ModelCache.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames+Synthesizers.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/ModelHub/Repo.h"
#include "DuzudAdeve/ModelHub/RetryPolicy.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTTSError.h"
#include "DuzudAdeve/TTS/TtsCacheDirectory.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsConstantsLoader.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/PlatformWording.h"
#include "platform/foundation/Text.h"

namespace fs = std::filesystem;

namespace DuzudAdeve::PocketTtsResourceDownloader {
namespace {

namespace Names = ModelNames::PocketTTS;

// Built on first use, which avoids depending on the order in which static objects of different
// sources are initialised.
const AppLogger& logger() {
    static const AppLogger instance{"vir.ovoverodev.tts", "PocketTtsResourceDownloader"};
    return instance;
}

fs::path cacheRoot(const std::optional<fs::path>& directory) { return directory ? *directory : TtsCacheDirectory::ensure(); }

// The common base of the download paths; languages are subfolders of it, so a caller's own
// directory moves the whole tree.
fs::path repoDirOf(const std::optional<fs::path>& directory) {
    return cacheRoot(directory) / PocketTtsConstants::defaultModelsSubdirectory / folderName(Repo::pocketTts);
}

std::string precisionName(PocketTtsPrecision precision) { return precision == PocketTtsPrecision::fp16 ? "fp16" : "int8"; }

std::string address(const std::string& path) {
    return ModelRegistry::resolveModel(ModelHub::hubRepository(Repo::pocketTts).remotePath, path, "main");
}

// One file of the repository, written atomically at `target`; returns its size.
std::size_t fetchFile(const std::string& path, const fs::path& target, const std::string& description) {
    // The body is complete in memory before the atomic write, so an interrupted fetch leaves no
    // partial file at the target. That matters because later runs take the mere existence of the
    // file as proof that it is there.
    const auto body = AssetDownloader::fetchData(address(path), description, HFClient::session(), logger());
    platform::writeFileAtomically(target, body);
    return body.size();
}

// Throws on failure and leaves it to the caller to decide how serious that is. The directory is
// created first since fetchFile doesn't do it.
void ensureBosBeforeVoice(PocketTtsLanguage language, const fs::path& languageRoot) {
    const auto target = languageRoot / Names::constantsBinDir / "bos_before_voice.bin";
    if (fs::exists(target)) return;
    fs::create_directories(target.parent_path());
    const std::string raw(rawValue(language));
    logger().info("Backfilling bos_before_voice.bin for cached " + raw + " pack...");
    const auto bytes = fetchFile(repoSubdirectory(language) + "/constants_bin/bos_before_voice.bin", target,
                                 "bos_before_voice.bin (" + raw + ")");
    logger().info("Wrote bos_before_voice.bin (" + std::to_string(bytes) + " bytes)");
}

// Never lets a standard exception out: a pack without this file is an expected case, hence the
// debug level. The path checks are inside the try because they can throw too.
void ensureSpeakerProjWeight(PocketTtsLanguage language, const fs::path& languageRoot) {
    const std::string raw(rawValue(language));
    try {
        const auto target = languageRoot / Names::constantsBinDir / Names::speakerProjWeightFile;
        if (fs::exists(target)) return;
        fs::create_directories(target.parent_path());
        const auto bytes = fetchFile(repoSubdirectory(language) + "/constants_bin/speaker_proj_weight.bin", target,
                                     "speaker_proj_weight.bin (" + raw + ")");
        logger().info("Backfilled speaker_proj_weight.bin for " + raw + " (" + std::to_string(bytes) + " bytes)");
    } catch (const std::exception& error) {
        logger().debug("No speaker_proj_weight.bin for " + raw + " (" + error.what() +
                       "); voice cloning there is unaffected or unsupported.");
    }
}

// Serves all languages from the repository root, so one fetch is enough for the whole cache.
// Failure is a warning here, because cloning with the shared encoder depends on the file.
void tryEnsureEncoderRecoverPinv(const fs::path& repoDir) {
    try {
        const auto target = repoDir / Names::encoderRecoverPinvFile;
        if (fs::exists(target)) return;
        fs::create_directories(repoDir);
        logger().info("Fetching encoder_recover_pinv.bin (voice-clone reprojection)...");
        const auto bytes = fetchFile(std::string(Names::encoderRecoverPinvFile), target, "encoder_recover_pinv.bin");
        logger().info("Wrote encoder_recover_pinv.bin (" + std::to_string(bytes) + " bytes)");
    } catch (const std::exception& error) {
        logger().warning(std::string("Failed to fetch encoder_recover_pinv.bin: ") + error.what() +
                         ". Non-English live voice cloning will not re-project correctly until it is available; "
                         "other paths are unaffected.");
    }
}

// Keeps letters, numbers and underscores and drops the rest, separators and dots included, so
// "../al-ba 2" becomes "alba2" and the file stays within the constants directory. Working on
// graphemes keeps a letter together with its combining marks.
std::string cleanVoiceName(std::string_view voice) {
    std::string clean;
    for (const auto& character : platform::text::graphemes(voice)) {
        if (character == "_" || platform::text::isLetterCharacter(character) ||
            platform::text::isNumberCharacter(character))
            clean += character;
    }
    return clean;
}

}  // namespace

// Decides for each repository path whether the download leaves it out. `required` holds bare
// bundle names, which are compared with single path components and not with the whole path.
bool shouldSkipAsset(std::string_view path, const ModelNames::FileSet& required) {
    std::vector<std::string> components;
    // Splits at slashes and drops empty parts: "a//b/" gives "a" and "b". The loop allows start ==
    // size so that a trailing slash ends through the break.
    for (std::size_t start = 0; start <= path.size();) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) components.emplace_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    const std::string last = components.empty() ? std::string(path) : components.back();
    if (last == ".DS_Store" || last == "verify.wav") return true;
    // Catches the package itself and whatever lies inside it.
    if (last.ends_with(".mlpackage") || path.find(".mlpackage/") != std::string_view::npos) return true;
    // The outermost compiled bundle decides for all files within it, so
    // "x/flow.mlmodelc/weights/w.bin" is skipped unless "flow.mlmodelc" is required. The break
    // keeps a nested bundle from being judged by its own name.
    for (const auto& component : components) {
        if (component.ends_with(".mlmodelc")) {
            if (!required.contains(component)) return true;
            break;
        }
    }
    // The whole component must match, so files under "constants_bin" are kept.
    for (const auto& component : components) {
        if (component == "constants") return true;
    }
    return false;
}

// Frees the space of the flow LM that the chosen precision doesn't use: int8 removes the fp16
// bundle, fp16 removes the V2 one. Switching precision later therefore finds the other file gone.
// The error_code overloads keep a failed removal from throwing; it costs disk space and a warning.
void removeUnusedFlowlmVariant(const fs::path& languageRoot, PocketTtsPrecision precision) {
    const std::string name(precision == PocketTtsPrecision::int8 ? Names::flowlmStepFile(PocketTtsPrecision::fp16)
                                                                  : Names::flowlmStepV2File);
    const auto path = languageRoot / name;
    std::error_code exists;
    if (!fs::exists(path, exists)) return;
    std::error_code error;
    fs::remove_all(path, error);
    if (error) logger().warning("Failed to remove unused PocketTTS variant " + name + ": " + error.message());
    else logger().info("Removed unused PocketTTS variant on disk: " + name);
}

// Returns the language root from the cache or after a download. The same required set drives both
// the cache check and the download filter, so the two can't disagree about which bundles count.
fs::path ensureModels(PocketTtsLanguage language, const std::optional<fs::path>& directory,
                      PocketTtsPrecision precision, PocketTtsModelPlacement placement,
                      const DownloadProgressHandler& progress, std::stop_token stop) {
    const auto repoDir = repoDirOf(directory);
    const auto subfolder = repoSubdirectory(language);
    const auto languageRoot = repoDir / subfolder;
    const auto required = Names::requiredModels(precision, placement);
    const std::string raw(rawValue(language));
    // Existence of every required name is the whole test; the contents of the bundles aren't
    // examined.
    const bool cached = std::all_of(required.begin(), required.end(),
                                    [&](const std::string& name) { return fs::exists(languageRoot / name); });
    if (cached) {
        logger().info("PocketTTS " + raw + " (" + precisionName(precision) + ") models found in cache");
        removeUnusedFlowlmVariant(languageRoot, precision);
        // The cache check covers only the required names, so a pack can pass it and still lack
        // this file. A failure must not block synthesis with shipped voices, so it ends as a
        // warning.
        try {
            ensureBosBeforeVoice(language, languageRoot);
        } catch (const std::exception& error) {
            logger().warning("Failed to backfill bos_before_voice.bin for " + raw + ": " + error.what() +
                             ". Cloned-voice v1 prefill will fail until this file is available; shipped snapshot "
                             "voices are unaffected.");
        }
        // Only 24-layer packs get the two projection files that go with the shared encoder.
        if (transformerLayers(language) == 24) {
            ensureSpeakerProjWeight(language, languageRoot);
            tryEnsureEncoderRecoverPinv(repoDir);
        }
        return languageRoot;
    }
    logger().info("Downloading PocketTTS " + raw + " (" + precisionName(precision) +
                  std::string(platform::PlatformWording::text(") language pack from HuggingFace (")) + subfolder +
                  ")...");
    ModelHub::download(Repo::pocketTts, subfolder, repoDir, DownloadConfig::standard(), progress,
                       [&](const std::string& path) { return shouldSkipAsset(path, required); }, std::nullopt, stop);
    // Comes after the download, so if that throws, the variant already on disk survives.
    removeUnusedFlowlmVariant(languageRoot, precision);
    // The download can finish without this bundle, so its absence is reported here with the path
    // to install it at, before the loader would stumble over it.
    if (placement == PocketTtsModelPlacement::aneState && !fs::exists(languageRoot / Names::pocketStateFile)) {
        throw PocketTTSError::modelNotFound(
            "pocket_state.mlmodelc is required for the .aneState placement but is not published upstream; install "
            "the separately built multifunction state model (pocket_flowlm_mf_state.mlmodelc) at " +
            (languageRoot / Names::pocketStateFile).string() + ".");
    }
    // The weight file belongs to the language subfolder just downloaded; this one sits at the
    // repository root, outside it, and needs its own fetch.
    if (transformerLayers(language) == 24) tryEnsureEncoderRecoverPinv(repoDir);
    return languageRoot;
}

// Checks the disk under the cleaned name and downloads only if the file is absent. A name with
// nothing left after cleaning, such as "--", is rejected, since it would lead to a file called
// ".safetensors".
PocketTtsVoiceData ensureVoice(std::string_view voice, PocketTtsLanguage language, const fs::path& languageRoot) {
    const auto clean = cleanVoiceName(voice);
    if (clean.empty()) throw PocketTTSError::processingFailed("Invalid voice name: " + std::string(voice));
    const auto file = clean + ".safetensors";
    const auto target = languageRoot / Names::constantsBinDir / file;
    if (!fs::exists(target)) {
        const std::string raw(rawValue(language));
        logger().info("Downloading voice '" + clean + "' for " + raw +
                      std::string(platform::PlatformWording::text(" from HuggingFace (")) + file + ")...");
        const auto bytes = fetchFile(repoSubdirectory(language) + "/constants_bin/" + file, target,
                                     clean + " voice prompt (" + raw + ")");
        // Integer division rounds down, so 1536 bytes are logged as 1 KB.
        logger().info("Downloaded voice '" + clean + "' (" + std::to_string(bytes / 1024) + " KB)");
    }
    return PocketTtsConstantsLoader::loadVoice(voice, languageRoot);
}

// Unlike the pack's own encoder this is the last resort, so there is no empty result: it returns
// an existing bundle or throws. The path is checked again after the download because a finished
// download alone doesn't prove that the bundle arrived.
fs::path ensureMimiEncoder(const std::optional<fs::path>& directory) {
    const auto repoDir = repoDirOf(directory);
    const auto bundle = repoDir / Names::mimiEncoderFile;
    if (fs::exists(bundle)) {
        logger().info("Mimi encoder found in cache");
        return bundle;
    }
    fs::create_directories(repoDir);
    logger().info("Downloading Mimi encoder for voice cloning...");
    ModelHub::download(Repo::pocketTts, std::string(Names::mimiEncoderFile), repoDir);
    if (fs::exists(bundle)) return bundle;
    throw PocketTTSError::downloadFailed("Failed to download Mimi encoder model");
}

// Tries for a complete bundle at most twice and returns nothing if that fails, which tells the
// store to use the shared encoder.
std::optional<fs::path> ensurePackMimiEncoder(PocketTtsLanguage language, const std::optional<fs::path>& directory,
                                              std::stop_token stop) {
    const std::string raw(rawValue(language));
    try {
        const auto repoDir = repoDirOf(directory);
        const std::string relative = repoSubdirectory(language) + "/" + std::string(Names::mimiEncoderV3File);
        const auto bundle = repoDir / relative;
        // Completeness is checked and not just existence, as a bundle is a directory that can be
        // there with files missing.
        if (ModelCache::isCacheComplete(repoDir, {relative})) return bundle;
        fs::create_directories(repoDir);
        logger().info("Downloading per-language Mimi encoder for " + raw + " voice cloning...");
        const auto download = [&] {
            ModelHub::download(Repo::pocketTts, relative, repoDir, DownloadConfig::standard(), {}, {}, std::nullopt, stop);
        };
        download();
        if (ModelCache::isCacheComplete(repoDir, {relative})) return bundle;
        logger().warning("Per-language Mimi encoder bundle for " + raw +
                         " is corrupt after resume; clearing and re-downloading once...");
        std::error_code ignored;
        // The first attempt may have built on leftovers, so the second starts from an empty place.
        // A failed removal is ignored, since the completeness check after the download decides
        // anyway.
        fs::remove_all(bundle, ignored);
        download();
        if (ModelCache::isCacheComplete(repoDir, {relative})) return bundle;
        logger().warning("Per-language Mimi encoder unavailable or incomplete for " + raw +
                         "; falling back to the shared encoder + reprojection (#793).");
        return std::nullopt;
    } catch (const std::exception& error) {
        // A cancelled fetch must not look like a missing encoder, or the store would go on to
        // download the shared one after the caller asked to stop.
        if (RetryPolicy::isCancellation(error)) throw;
        logger().warning("Failed to fetch per-language Mimi encoder for " + raw + ": " + error.what() +
                         ". Falling back to the shared encoder + reprojection (#793).");
        return std::nullopt;
    }
}

}  // namespace DuzudAdeve::PocketTtsResourceDownloader
