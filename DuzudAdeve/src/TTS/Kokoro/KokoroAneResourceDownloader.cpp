/*
 * Turns a request for Kokoro files into paths on disk: each ensure function works out a folder,
 * tests what is already there and goes to the hub for what is absent. Mandatory files end in an
 * exception when they cannot be had, while the optional language extras end in an empty result and
 * a log line, so the caller can go on without them. Whole repositories and bundles go through
 * ModelHub, single files through AssetDownloader or fetchBody. The logger is the only mutable
 * state held in memory, and its mutex covers nothing else. The Mandarin, Japanese and voice pack
 * functions take the repository folder that ensureModels or repositoryDirectory returns.
 */
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneResourceDownloader.h"

#include <mutex>
#include <utility>

#include "DuzudAdeve/ModelHub/AssetDownloader.h"
#include "DuzudAdeve/ModelHub/HFClient.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames+Synthesizers.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/ModelHub/Repo.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/FrontEnd/JapaneseMecabDictionary.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneConstants.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneStage.h"
#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "DuzudAdeve/TTS/TtsCacheDirectory.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneModelCacheMigration.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneVoicePack.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/PlatformWording.h"
#include "platform/foundation/Text.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve::KokoroAneResourceDownloader {

namespace fs = std::filesystem;

namespace {

// Function-local statics here and in currentLogger are built on first use, so the order in which
// source files are initialised does not matter.
std::mutex& loggerLock() {
    static std::mutex instance;
    return instance;
}
// Returns a reference to the shared logger, so loggerLock() must be held for as long as that
// reference is used.
AppLogger& currentLogger() {
    static AppLogger instance("KokoroAneResourceDownloader");
    return instance;
}
// Copies the logger while the lock is held and returns the copy. The log call itself then runs
// outside the lock, and a swap by setLogger affects the next call, not a line already being
// written.
AppLogger downloaderLogger() {
    std::lock_guard guard(loggerLock());
    return currentLogger();
}

// Names relative to the repository folder that ensureModels looks for. One absent name is enough
// to make it download, so adding an entry here makes existing caches that lack it incomplete.
std::vector<std::string> requiredFiles(KokoroAneVariant variant) {
    std::vector<std::string> names;
    for (auto stage : KokoroAneStages::allCases) names.emplace_back(KokoroAneStages::bundleName(stage));
    names.emplace_back(ModelNames::KokoroAne::vocab);
    switch (variant) {
        case KokoroAneVariant::mandarin:
            names.emplace_back(ModelNames::KokoroAne::defaultVoiceFileZh);
            // Needed for the Mandarin variant to count as complete. ensureMandarinG2pw downloads
            // text files only and merely looks for its model bundle.
            names.emplace_back(ModelNames::KokoroAne::g2pwModelZh);
            break;
        case KokoroAneVariant::japanese: names.emplace_back(ModelNames::KokoroAne::defaultVoiceFileJa); break;
        default: names.emplace_back(ModelNames::KokoroAne::defaultVoiceFile); break;
    }
    return names;
}

std::string hubAddress(Repo repo, const std::string& path) {
    return ModelRegistry::resolveModel(remotePath(repo), path, "main");
}

// One in-memory body of a 2xx answer, or none (the attempt's error is dropped: the caller tries another form).
std::optional<std::string> fetchBody(const std::string& address) {
    // Both a thrown transport error and a status outside 200 to 299, such as 404, come back as an
    // empty optional. A 2xx answer with no content is different: it gives a present but empty
    // string, which the caller has to judge.
    try {
        platform::HttpRequest request;
        request.url = address;
        HFClient::authorize(request);
        auto response = HFClient::session().data(std::move(request));
        if (response.status < 200 || response.status > 299) return std::nullopt;
        return std::move(response.body);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Looks for the model file that belongs to the bundle instead of the bundle folder, so a folder
// left behind without that file still counts as absent.
bool bundlePresent(const fs::path& bundle) {
    return fs::exists(platform::modelFile(bundle));
}

}  // namespace

// The exchange happens under the same lock that downloaderLogger takes, so a reader gets either
// the old logger or the new one. The caller must keep the returned logger if it wants to restore
// it.
AppLogger setLogger(AppLogger logger) {
    std::lock_guard guard(loggerLock());
    return std::exchange(currentLogger(), std::move(logger));
}

// A given folder is returned as it is, neither created nor checked. The cache root is only asked
// for when no folder is given.
fs::path modelsDirectory(const std::optional<fs::path>& directory) {
    if (directory) return *directory;
    return TtsCacheDirectory::ensure() / modelsSubdirectory;
}

fs::path repositoryDirectory(KokoroAneVariant variant, const std::optional<fs::path>& directory) {
    return modelsDirectory(directory) / folderName(KokoroAneVariants::repo(variant));
}

// Resolves the folder, repairs, checks the names from requiredFiles and downloads only if one is
// absent. Presence is judged by name alone, and the folder is returned after a download without a
// second check; errors from the hub pass to the caller.
fs::path ensureModels(KokoroAneVariant variant, const std::optional<fs::path>& directory,
                      const DownloadProgressHandler& progress, std::stop_token stop) {
    const auto models = modelsDirectory(directory);
    // Passing the resolved folder on keeps both paths under the same parent and avoids asking for
    // the cache root a second time.
    const auto repoDir = repositoryDirectory(variant, models);
    const auto repo = KokoroAneVariants::repo(variant);
    const std::string raw(KokoroAneVariants::rawValue(variant));
    // Has to come before the presence check, so that the check sees the folder as the repair left
    // it.
    KokoroAneModelCacheMigration::repairIfNeeded(repo, models, repoDir, progress, stop);
    bool complete = true;
    for (const auto& name : requiredFiles(variant)) {
        if (!fs::exists(repoDir / name)) {
            complete = false;
            break;
        }
    }
    if (complete) {
        downloaderLogger().info("Kokoro models (" + raw + ") found in cache at " + repoDir.string());
        return repoDir;
    }
    downloaderLogger().info("Downloading Kokoro models (" + raw + ") from the model hub...");
    ModelHub::download(repo, models, std::nullopt, {}, DownloadConfig::standard(), progress, std::nullopt, stop);
    return repoDir;
}

// These files live in the folder of the plain kokoro repository whichever variant is in use, so
// variants sharing a models folder share one copy. A full set returns without touching the network
// or the log.
void ensureG2PAssets(const std::optional<fs::path>& directory, const DownloadProgressHandler& progress,
                     std::stop_token stop) {
    const auto models = modelsDirectory(directory);
    const auto shared = models / folderName(Repo::kokoro);
    bool complete = true;
    for (auto name : {ModelNames::G2P::encoderFile, ModelNames::G2P::decoderFile, ModelNames::G2P::vocabularyFile}) {
        if (!fs::exists(shared / name)) {
            complete = false;
            break;
        }
    }
    if (complete) return;
    downloaderLogger().info("Downloading shared kokoro G2P assets from the model hub...");
    // The hub is given the parent models folder, whereas the check above looks inside the
    // repository folder beneath it.
    ModelHub::download(Repo::kokoro, models, std::string("g2p-only"), {}, DownloadConfig::standard(), progress,
                       std::nullopt, stop);
}

// Walks graphemes, not bytes, so an accented letter is kept or dropped as a whole. Separators,
// dots, hyphens and spaces vanish: "../af_heart" gives "af_heart" and "af-heart" gives "afheart".
// Different voice names can therefore share one stem, and a name of punctuation only gives an
// empty one.
std::string voiceFileStem(const std::string& voice) {
    std::string stem;
    for (const auto& character : platform::text::graphemes(voice)) {
        if (character == "_" || platform::text::isLetterCharacter(character) ||
            platform::text::isNumberCharacter(character)) {
            stem += character;
        }
    }
    return stem;
}

// Tries the cached file, then the binary pack from the hub, then, for variants without a voices
// subfolder, the JSON form converted to binary. Whatever the source, the result is stored under
// the same local name, so later calls stop at the first test.
fs::path ensureVoicePack(const std::string& voice, const fs::path& repoDirectory, KokoroAneVariant variant) {
    const auto name = voiceFileStem(voice);
    // An empty stem would otherwise lead to a file called just ".bin".
    if (name.empty()) throw KokoroAneError::downloadFailed("Invalid voice name: " + voice);
    const bool subdir = KokoroAneVariants::useVoicesSubdir(variant);
    // The same relative path serves the local file and the hub address. For the stem "af_heart" it
    // is "voices/af_heart.bin" with the subfolder and "af_heart.bin" without it.
    const std::string relative = (subdir ? "voices/" : "") + name + ".bin";
    const auto local = repoDirectory / relative;
    if (fs::exists(local)) return local;
    fs::create_directories(local.parent_path());
    const auto repo = KokoroAneVariants::repo(variant);
    const std::string raw(KokoroAneVariants::rawValue(variant));
    downloaderLogger().info("Downloading voice pack '" + name + "' (" + raw + ") from the model hub...");

    std::optional<std::string> binary;
    try {
        const auto address = hubAddress(repo, subPath(repo).value_or("") + "/" + relative);
        downloaderLogger().debug("Fetching " + name + " voice pack from " + address);
        binary = fetchBody(address);
    } catch (const std::exception&) {
        // An address that does not form a URL is a failed attempt like any other.
    }
    // The exact size is the test that the body really is a voice pack: a short body or an error
    // page sent with status 200 fails it. This matters because a stored file is later accepted on
    // its existence alone.
    if (binary && binary->size() == KokoroAneVoicePack::byteCount) {
        platform::writeFileAtomically(local, *binary);
        downloaderLogger().info("Downloaded voice pack '" + name + "' (" + std::to_string(binary->size() / 1024) + " KB)");
        return local;
    }
    const auto& known = KokoroAneVariants::knownVoices(variant);
    // Variants that keep packs in the voices subfolder have no JSON form to try, so a failed
    // binary fetch is final for them. The error carries the name as the caller wrote it, along
    // with the variant's known voices.
    if (subdir) throw KokoroAneError::voiceNotFound(voice, raw, known);

    // This path starts at the repository root, without the sub path that the binary address puts
    // in front.
    const std::string jsonPath = "voices/" + name + ".json";
    std::optional<KokoroAneVoicePack> pack;
    std::size_t jsonBytes = 0;
    try {
        const auto address = hubAddress(repo, jsonPath);
        downloaderLogger().debug("Fetching " + name + " voice pack (json) from " + address);
        if (const auto body = fetchBody(address)) {
            // A refusal by the reader throws before pack is filled, so pack stays empty and the
            // voice is reported as not found below.
            pack.emplace(KokoroAneVoicePack::loadJSON(*body));
            jsonBytes = body->size();
        }
    } catch (const std::exception&) {
        // An invalid address or a body the JSON reader refuses: the voice is not to be had.
    }
    if (!pack) throw KokoroAneError::voiceNotFound(voice, raw, known);
    const auto bytes = pack->binaryData();
    // The view only borrows the converted bytes, so the local variable bytes has to outlive the
    // write.
    platform::writeFileAtomically(local, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    downloaderLogger().info("Converted voice pack '" + name + "' from " + jsonPath + " (" + std::to_string(jsonBytes / 1024) +
                  " KB \u2192 510 KB)");
    return local;
}

// The name check comes before anything is created, so a refused name leaves the disk untouched. A
// file already present is returned without looking at its content.
fs::path ensureLexiconCache(const std::string& fileName, const std::optional<fs::path>& directory) {
    const auto shared = modelsDirectory(directory) / folderName(Repo::kokoro);
    // Only a plain name of the folder: no separator, no "." or "..", so nothing lands outside it.
    if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find('/') != std::string::npos ||
        fileName.find('\\') != std::string::npos) {
        throw AssetDownloader::Error(fileName, -1);
    }
    fs::create_directories(shared);
    const auto local = shared / fileName;
    if (fs::exists(local)) return local;
    AssetDownloader::Descriptor descriptor{fileName, hubAddress(Repo::kokoro, fileName), local, true,
                                           AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter)};
    return AssetDownloader::ensure(descriptor, HFClient::session(), downloaderLogger());
}

// Returns the folder that holds the lexicon, not the file itself. Any standard exception, from
// creating the folder to the transfer, becomes a warning and an empty result, so English can still
// run on the learned model.
std::optional<fs::path> ensureEnglishLexicon(const std::optional<fs::path>& directory) {
    try {
        const auto file = ensureLexiconCache("us_lexicon_cache.json", directory);
        return file.parent_path();
    } catch (const std::exception& error) {
        downloaderLogger().warning(std::string("English lexicon cache unavailable (") + error.what() +
                         ") \u2014 falling back to the learned G2P model only");
        return std::nullopt;
    }
}

namespace {

// One asset of the Mandarin repository's hub folder: fetched whole into memory, written atomically.
void fetchMandarinAsset(const fs::path& local, const std::string& remoteFolder, const std::string& file,
                        const std::string& description) {
    // The address is always built on the plain kokoro repository, even though the file lands in
    // the folder of the repository the caller passed.
    const auto address = hubAddress(Repo::kokoro, remoteFolder + "/" + file);
    const auto body = AssetDownloader::fetchData(address, description, HFClient::session(), downloaderLogger());
    // Writing starts only once the whole body is in memory, and atomically, so an interrupted
    // fetch leaves no partial file for the callers' existence tests to accept.
    platform::writeFileAtomically(local, body);
    downloaderLogger().info("Cached " + file + " (" + std::to_string(body.size() / 1024) + " KB)");
}

const std::string mandarinAssets(KokoroAneConstants::g2pRemoteSubdir);
const std::string g2pwAssets(KokoroAneConstants::g2pwRemoteSubdir);

}  // namespace

// Tables are fetched one by one and skipped when present, so after a failure the next call asks
// only for those still absent. The progress handler is accepted but not called.
fs::path ensureMandarinG2P(const fs::path& repoDirectory, const DownloadProgressHandler&) {
    const auto folder = repoDirectory / KokoroAneConstants::g2pSubdir;
    if (!fs::exists(folder)) fs::create_directories(folder);
    for (auto name : {KokoroAneConstants::g2pPinyinPhrasesFile, KokoroAneConstants::g2pPinyinSingleFile}) {
        const std::string file(name);
        if (fs::exists(folder / file)) continue;
        downloaderLogger().info("Downloading Mandarin G2P asset '" + file +
                                "' from VirelInference/kokoro-82m-coreml/ANE-zh/assets/...");
        fetchMandarinAsset(folder / file, mandarinAssets, file, "Mandarin G2P asset " + file);
    }
    return folder;
}

// All three tables are needed together: the first one that fails ends the loop with an empty
// result. Tables fetched before it stay on disk and are not fetched again next time. The folder is
// the one ensureMandarinG2P uses, so the result says that the tables are there, not that the
// folder is new.
std::optional<fs::path> ensureMandarinJiebaHmm(const fs::path& repoDirectory) {
    const auto folder = repoDirectory / KokoroAneConstants::g2pSubdir;
    try {
        if (!fs::exists(folder)) fs::create_directories(folder);
    } catch (const std::exception& error) {
        downloaderLogger().warning(std::string("Could not create jieba HMM cache dir: ") + error.what());
        return std::nullopt;
    }
    for (auto name : {KokoroAneConstants::jiebaHmmStartFile, KokoroAneConstants::jiebaHmmTransFile,
                      KokoroAneConstants::jiebaHmmEmitFile}) {
        const std::string file(name);
        if (fs::exists(folder / file)) continue;
        try {
            downloaderLogger().info("Downloading jieba HMM asset '" + file +
                                    "' from VirelInference/kokoro-82m-coreml/ANE-zh/assets/...");
            fetchMandarinAsset(folder / file, mandarinAssets, file, "jieba HMM asset " + file);
        } catch (const std::exception& error) {
            downloaderLogger().warning("Jieba HMM asset '" + file + "' unavailable (" + error.what() +
                                       "); HMM segmentation disabled.");
            return std::nullopt;
        }
    }
    return folder;
}

// Every failure here is logged at info level and gives an empty result, because Mandarin can run
// from the dictionary tables alone.
std::optional<fs::path> ensureMandarinG2pw(const fs::path& repoDirectory) {
    const auto folder = repoDirectory / KokoroAneConstants::g2pwSubdir;
    try {
        if (!fs::exists(folder)) fs::create_directories(folder);
    } catch (const std::exception& error) {
        downloaderLogger().info(std::string("g2pW assets unavailable (could not create cache dir: ") + error.what() + ")");
        return std::nullopt;
    }
    for (auto name : {KokoroAneConstants::g2pwVocabFile, KokoroAneConstants::g2pwPolyphonicCharsFile}) {
        const std::string file(name);
        if (fs::exists(folder / file)) continue;
        try {
            fetchMandarinAsset(folder / file, g2pwAssets, file, "Mandarin g2pW asset " + file);
        } catch (const std::exception& error) {
            downloaderLogger().info("g2pW asset '" + file + "' unavailable (" + error.what() +
                                    ") \u2014 Mandarin G2P will run dict-only");
            return std::nullopt;
        }
    }
    // The bundle is only looked for, never fetched here. The test comes after the text files, so
    // those are cached even when the bundle turns out to be absent.
    const auto bundle = folder / KokoroAneConstants::g2pwModelBundle;
    if (!fs::exists(bundle)) {
        downloaderLogger().info(std::string(platform::PlatformWording::text("g2pW CoreML bundle missing at ")) +
                                bundle.string() + " \u2014 Mandarin G2P will run dict-only");
        return std::nullopt;
    }
    return folder;
}

// Unlike the Mandarin functions, this one examines the content of a cached file and not just its
// existence. A file that passes is kept, and one that fails is replaced within the same call. A
// failed download throws, since no fallback is offered.
fs::path ensureJapaneseG2P(const fs::path& repoDirectory) {
    const auto folder = repoDirectory / KokoroAneConstants::g2pSubdir;
    fs::create_directories(folder);
    for (auto name : KokoroAneConstants::japaneseG2PFiles) {
        const std::string file(name);
        const auto local = folder / file;
        if (fs::exists(local)) {
            try {
                // Signals a bad file by throwing, so the continue on the next line is reached only
                // for an accepted one.
                JapaneseMecabDictionary::validateAsset(file, local);
                continue;
            } catch (const std::exception& error) {
                downloaderLogger().warning("Cached Japanese G2P asset '" + file + "' rejected (" + error.what() +
                                           "); re-downloading");
                // The error code overload keeps a failed removal from throwing out of this
                // handler; the download below is attempted either way.
                std::error_code ignored;
                fs::remove(local, ignored);
            }
        }
        const std::string remotePath =
            std::string(KokoroAneConstants::japaneseG2PRemoteSubdir) + "/" + file;
        downloaderLogger().info("Downloading Japanese G2P asset '" + file + "' from " +
                                std::string(KokoroAneConstants::g2pRemoteRepo) + "/" + remotePath + "...");
        AssetDownloader::Descriptor descriptor{"Japanese G2P asset " + file, hubAddress(Repo::kokoro, remotePath),
                                               local, true,
                                               AssetDownloader::TransferMode::file(AssetDownloader::defaultFileMover)};
        AssetDownloader::ensure(descriptor, HFClient::session(), downloaderLogger());
    }
    return folder;
}

// Each bundle is tested and downloaded on its own, so a call that stops after the decoder leaves
// only the encoder for the next one. The progress handler is passed to each download separately.
void ensureMultilingualG2PAssets(const std::optional<fs::path>& directory, const DownloadProgressHandler& progress,
                                 std::stop_token stop) {
    const auto shared = modelsDirectory(directory) / folderName(Repo::kokoro);
    // Ascending order: the decoder before the encoder.
    for (auto bundle : {ModelNames::MultilingualG2P::decoderFile, ModelNames::MultilingualG2P::encoderFile}) {
        if (bundlePresent(shared / bundle)) continue;
        downloaderLogger().info("Downloading " + std::string(bundle) + " from the model hub...");
        // This overload takes a single bundle and the repository folder itself, where
        // ensureG2PAssets hands over the parent models folder.
        ModelHub::download(Repo::kokoro, std::string(bundle), shared, DownloadConfig::standard(), progress, {},
                           std::nullopt, stop);
    }
}

}  // namespace DuzudAdeve::KokoroAneResourceDownloader
