#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxModels.h"

#include <array>

#include "DuzudAdeve/ModelHub/AssetDownloader.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames+Synthesizers.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/ModelHub/Repo.h"
#include "DuzudAdeve/ModelHub/RetryPolicy.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxConstants.h"
#include "DuzudAdeve/TTS/TtsCacheDirectory.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PlatformWording.h"

namespace fs = std::filesystem;

namespace DuzudAdeve {

namespace {

namespace ChatterboxNames = ModelNames::Chatterbox;

// The side files in the order they are fetched: tables, voice, tokenizer.
constexpr std::array<std::string_view, 3> kSideFiles{ChatterboxNames::tablesFile, ChatterboxNames::defaultVoiceFile, ChatterboxNames::tokenizerFile};

void ensureSideFiles(const fs::path& repoDir, const AppLogger& logger, std::stop_token stop) {
    for (std::string_view name : kSideFiles) {
        const fs::path destination = repoDir / name;
        if (fs::exists(destination)) continue;
        fs::create_directories(destination.parent_path());
        const std::string address = ModelRegistry::resolveModel(remotePath(Repo::chatterbox), std::string(name), "main");
        const std::string body = AssetDownloader::fetchData(address, "chatterbox " + std::string(name),
                                                            ModelHub::session(), logger, stop);
        platform::writeFileAtomically(destination, body);
    }
}

struct SideData {
    std::shared_ptr<const ChatterboxTokenizer> tokenizer;
    std::shared_ptr<const ChatterboxTables> tables;
    std::shared_ptr<const ChatterboxTables::Voice> voice;
};

SideData loadSideData(const fs::path& repoDir) {
    auto tokenizer = std::make_shared<const ChatterboxTokenizer>(repoDir / ChatterboxNames::tokenizerFile);
    auto tables = std::make_shared<const ChatterboxTables>(ChatterboxTables::load(repoDir / ChatterboxNames::tablesFile));
    auto voice = std::make_shared<const ChatterboxTables::Voice>(ChatterboxTables::loadVoice(repoDir / ChatterboxNames::defaultVoiceFile));
    ChatterboxTables::validate(*tables, *voice);
    tokenizer->validate(tables->textEmb.rows);
    return {std::move(tokenizer), std::move(tables), std::move(voice)};
}

}  // namespace

ChatterboxModels ChatterboxModels::load(const std::optional<fs::path>& directory, const DownloadProgressHandler& progress,
                                        std::stop_token stop, const AppLogger& logger) {
    const fs::path root = directory ? *directory : TtsCacheDirectory::ensure() / "Models";
    if (!directory) fs::create_directories(root);
    ChatterboxModels models;
    models.repoDir = root / folderName(Repo::chatterbox);

    const std::array<std::string_view, 7> files{ChatterboxNames::prefillFile, ChatterboxNames::decodeFile, ChatterboxNames::flowFile,
                                                ChatterboxNames::vocoderFile, kSideFiles[0], kSideFiles[1], kSideFiles[2]};
    const bool complete =
        std::all_of(files.begin(), files.end(), [&](std::string_view name) { return fs::exists(models.repoDir / name); });
    if (complete) {
        logger.info("Chatterbox assets found in cache at " + models.repoDir.string());
    } else {
        logger.info(platform::PlatformWording::text(
            "Downloading Chatterbox Multilingual CoreML assets from HuggingFace\u2026"));
        ModelHub::download(Repo::chatterbox, root, std::nullopt, {}, DownloadConfig::standard(), progress, std::nullopt,
                           stop);
        ensureSideFiles(models.repoDir, logger, stop);
    }

    platform::ModelConfiguration configuration;
    configuration.computeUnits = platform::ComputeUnits::cpuAndGPU;
    models.prefill = platform::loadModel(models.repoDir / ChatterboxNames::prefillFile, configuration);
    models.decode = platform::loadModel(models.repoDir / ChatterboxNames::decodeFile, configuration);
    models.flow = platform::loadModel(models.repoDir / ChatterboxNames::flowFile, configuration);
    models.vocoder = platform::loadModel(models.repoDir / ChatterboxNames::vocoderFile, configuration);

    SideData side;
    try {
        side = loadSideData(models.repoDir);
    } catch (const std::exception& error) {
        if (ModelHub::offlineMode()) {
            logger.warning("Offline mode: aux assets failed to load and re-fetch blocked. " + std::string(error.what()));
            throw;
        }
        if (RetryPolicy::isCancellation(error)) throw;
        logger.warning("Aux assets failed to load (" + std::string(error.what()) + "); re-fetching");
        for (std::string_view name : kSideFiles) {
            std::error_code ignored;
            fs::remove(models.repoDir / name, ignored);
        }
        ensureSideFiles(models.repoDir, logger, stop);
        side = loadSideData(models.repoDir);
    }
    models.tokenizer = std::move(side.tokenizer);
    models.tables = std::move(side.tables);
    models.voice = std::move(side.voice);
    return models;
}

}  // namespace DuzudAdeve
