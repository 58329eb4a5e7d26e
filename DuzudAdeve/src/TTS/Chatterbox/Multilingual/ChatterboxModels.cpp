/*
 * Assembles the multilingual engine from disk, fetching what is absent first. `load` settles the
 * repository folder, checks that the seven files exist, downloads if needed, loads the four models
 * and then reads the side files through a repair wrapper that can run the read again. The members
 * are filled on a local object, so an exception on the way leaves the caller with no half-filled
 * set.
 */
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxModels.h"

#include <array>

#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames+Synthesizers.h"
#include "DuzudAdeve/ModelHub/Repo.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxConstants.h"
#include "DuzudAdeve/src/TTS/Chatterbox/ChatterboxAssets.h"
#include "platform/foundation/PlatformWording.h"

namespace fs = std::filesystem;

namespace DuzudAdeve {

namespace {

namespace ChatterboxNames = ModelNames::Chatterbox;

// The side files in the order they are fetched: tables, voice, tokenizer.
constexpr std::array<std::string_view, 3> kSideFiles{ChatterboxNames::tablesFile, ChatterboxNames::defaultVoiceFile, ChatterboxNames::tokenizerFile};

// Holds the three parsed side files together until they have been checked against one another.
struct SideData {
    std::shared_ptr<const ChatterboxTokenizer> tokenizer;
    std::shared_ptr<const ChatterboxTables> tables;
    std::shared_ptr<const ChatterboxTables::Voice> voice;
};

SideData loadSideData(const fs::path& repoDir) {
    auto tokenizer = std::make_shared<const ChatterboxTokenizer>(repoDir / ChatterboxNames::tokenizerFile);
    auto tables = std::make_shared<const ChatterboxTables>(ChatterboxTables::load(repoDir / ChatterboxNames::tablesFile));
    auto voice = std::make_shared<const ChatterboxTables::Voice>(ChatterboxTables::loadVoice(repoDir / ChatterboxNames::defaultVoiceFile));
    // Tables and voice are checked first because the tokenizer check relies on the row count of
    // text_emb, whose rows the synthesizer looks up by token id.
    ChatterboxTables::validate(*tables, *voice);
    tokenizer->validate(tables->textEmb.rows);
    return {std::move(tokenizer), std::move(tables), std::move(voice)};
}

}  // namespace

ChatterboxModels ChatterboxModels::load(const std::optional<fs::path>& directory, const DownloadProgressHandler& progress,
                                        std::stop_token stop, const AppLogger& logger) {
    const fs::path root = ChatterboxAssets::modelsRoot(directory);
    ChatterboxModels models;
    models.repoDir = root / folderName(Repo::chatterbox);

    const std::array<std::string_view, 7> files{ChatterboxNames::prefillFile, ChatterboxNames::decodeFile, ChatterboxNames::flowFile,
                                                ChatterboxNames::vocoderFile, kSideFiles[0], kSideFiles[1], kSideFiles[2]};
    // Tests presence, not content: a damaged side file passes here and shows when it is parsed
    // below. One absent file out of the seven is enough to start the download.
    const bool complete =
        std::all_of(files.begin(), files.end(), [&](std::string_view name) { return fs::exists(models.repoDir / name); });
    if (complete) {
        logger.info("Chatterbox assets found in cache at " + models.repoDir.string());
    } else {
        logger.info(platform::PlatformWording::text(
            "Downloading Chatterbox Multilingual CoreML assets from HuggingFace\u2026"));
        ModelHub::download(Repo::chatterbox, root, std::nullopt, {}, DownloadConfig::standard(), progress, std::nullopt,
                           stop);
        ChatterboxAssets::ensureSideFiles(Repo::chatterbox, models.repoDir, kSideFiles, "chatterbox", logger, stop);
    }

    platform::ModelConfiguration configuration;
    configuration.computeUnits = platform::ComputeUnits::cpuAndGPU;
    models.prefill = platform::loadModel(models.repoDir / ChatterboxNames::prefillFile, configuration);
    models.decode = platform::loadModel(models.repoDir / ChatterboxNames::decodeFile, configuration);
    models.flow = platform::loadModel(models.repoDir / ChatterboxNames::flowFile, configuration);
    models.vocoder = platform::loadModel(models.repoDir / ChatterboxNames::vocoderFile, configuration);

    SideData side;
    // The lambda may run twice, so it assigns `side` as a whole. loadSideData returns only after
    // its checks pass, which keeps data from a failed first read out of the result.
    ChatterboxAssets::readWithRepair([&] { side = loadSideData(models.repoDir); }, Repo::chatterbox, models.repoDir,
                                     kSideFiles, "chatterbox", logger, stop);
    models.tokenizer = std::move(side.tokenizer);
    models.tables = std::move(side.tables);
    models.voice = std::move(side.voice);
    return models;
}

}  // namespace DuzudAdeve
