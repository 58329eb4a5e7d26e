/*
 * Makes sure the NeuTTS assets are on disk, then loads them into one shared set. A single list of
 * required names decides between using the cache and downloading. After a download, a second pass
 * fetches any speaker reference that is still absent. Loading starts only when these steps have
 * finished without an exception, and the same steps serve a given directory and the default cache.
 */
#include "DuzudAdeve/src/TTS/NeuTTS/NeuTtsModels.h"

#include <algorithm>
#include <vector>

#include "DuzudAdeve/ModelHub/AssetDownloader.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames+Synthesizers.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/ModelHub/Repo.h"
#include "DuzudAdeve/TTS/NeuTTS/NeuTtsConstants.h"
#include "DuzudAdeve/TTS/TtsCacheDirectory.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PlatformWording.h"

namespace fs = std::filesystem;

namespace DuzudAdeve {

namespace {

namespace NeuNames = ModelNames::NeuTts;

// The name is relative to the repository folder and serves three purposes: the cache check, the
// local destination and the remote address. They must agree, or a file that was fetched would
// still count as missing.
std::string referenceFile(std::string_view speaker) { return "samples/" + std::string(speaker) + ".json"; }

// Each missing reference fetched alone, in speaker order; the first failure ends the walk.
void ensureSpeakerReferences(const fs::path& repoDir, const AppLogger& logger, std::stop_token stop) {
    fs::create_directories(repoDir / "samples");
    for (std::string_view speaker : NeuTtsConstants::speakers) {
        const std::string name = referenceFile(speaker);
        const fs::path destination = repoDir / name;
        // Existence is the whole test for a finished file. That is why the write below is atomic:
        // an interrupted write must not leave a partial file that later runs would skip.
        if (fs::exists(destination)) continue;
        const std::string address = ModelRegistry::resolveModel(remotePath(Repo::neuTts), name, "main");
        const std::string body =
            AssetDownloader::fetchData(address, "neutts " + name, ModelHub::session(), logger, stop);
        platform::writeFileAtomically(destination, body);
    }
}

}  // namespace

NeuTtsModels NeuTtsModels::load(const std::optional<fs::path>& directory, const DownloadProgressHandler& progress,
                                std::stop_token stop, const AppLogger& logger) {
    fs::path root;
    if (directory) {
        root = *directory;
    } else {
        root = TtsCacheDirectory::ensure() / "Models";
        fs::create_directories(root);
    }
    // Filled as a local and returned at the end, so an exception on the way releases what was
    // loaded and gives the caller no partial set.
    NeuTtsModels models;
    models.repoDir = root / folderName(Repo::neuTts);

    std::vector<std::string> names(NeuNames::requiredModels().begin(), NeuNames::requiredModels().end());
    names.emplace_back(NeuNames::tokenizerFile);
    for (std::string_view speaker : NeuTtsConstants::speakers) names.push_back(referenceFile(speaker));
    // One missing name is enough to start the repository download. Only presence is checked, so a
    // file with damaged content still counts as found and shows up when it is loaded or read.
    if (std::all_of(names.begin(), names.end(), [&](const std::string& name) { return fs::exists(models.repoDir / name); })) {
        logger.info("NeuTTS-2E assets found in cache at " + models.repoDir.string());
    } else {
        logger.info(platform::PlatformWording::text("Downloading NeuTTS-2E CoreML assets from HuggingFace\u2026"));
        ModelHub::download(Repo::neuTts, root, std::nullopt, {}, DownloadConfig::standard(), progress, std::nullopt, stop);
        // Must follow the download, so that just the references it did not bring are fetched
        // singly. Both steps get the same stop token.
        ensureSpeakerReferences(models.repoDir, logger, stop);
    }

    // The compute units are each model's on the first platform; here all run on the runtime's CPU.
    platform::ModelConfiguration prefillUnits;
    prefillUnits.computeUnits = platform::ComputeUnits::all;
    platform::ModelConfiguration decodeUnits;
    decodeUnits.computeUnits = platform::ComputeUnits::cpuAndGPU;
    platform::ModelConfiguration codecUnits;
    codecUnits.computeUnits = platform::ComputeUnits::cpuAndNeuralEngine;
    models.prefill = platform::loadModel(models.repoDir / NeuNames::prefillFile, prefillUnits);
    models.decode = platform::loadModel(models.repoDir / NeuNames::decodeFile, decodeUnits);
    models.codec = platform::loadModel(models.repoDir / NeuNames::codecFile, codecUnits);
    models.tokenizer = std::make_shared<const NeuTtsBpeTokenizer>(models.repoDir / NeuNames::tokenizerFile);
    return models;
}

}  // namespace DuzudAdeve
