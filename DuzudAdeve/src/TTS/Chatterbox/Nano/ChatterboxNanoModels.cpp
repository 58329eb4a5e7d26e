/*
 * Finds or downloads the Nano assets, loads the four models and reads the tokenizer, embedding
 * tables and voice that go with them. load first makes sure the files are in the repo folder, then
 * fills a fresh model set and returns it only when every step succeeded. The side data is checked
 * as a group, because the tables, the voice and the tokenizer's ids have to fit each other. The
 * capacity changes only which flow and vocoder files are used.
 */
#include "DuzudAdeve/src/TTS/Chatterbox/Nano/ChatterboxNanoModels.h"

#include <algorithm>
#include <array>

#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames+Synthesizers.h"
#include "DuzudAdeve/ModelHub/Repo.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxNanoConstants.h"
#include "DuzudAdeve/src/TTS/Chatterbox/ChatterboxAssets.h"
#include "DuzudAdeve/src/TTS/Chatterbox/SafetensorsFile.h"
#include "platform/foundation/PlatformWording.h"

namespace fs = std::filesystem;

namespace DuzudAdeve {

namespace {

namespace NanoNames = ModelNames::ChatterboxNano;
namespace NanoValues = ChatterboxNanoConstants;

constexpr std::span<const std::string_view> kNanoSideFiles{NanoNames::auxFiles};

struct NanoSideData {
    std::shared_ptr<const ChatterboxNanoTokenizer> tokenizer;
    std::shared_ptr<const ChatterboxTables::Nano> tables;
    std::shared_ptr<const ChatterboxTables::Voice> voice;
};

// Everything is read and checked before anything is returned, so a caller gets all three parts or
// an exception.
NanoSideData loadNanoSideData(const fs::path& repoDir) {
    auto tokenizer = std::make_shared<const ChatterboxNanoTokenizer>(repoDir / NanoNames::vocabFile, repoDir / NanoNames::mergesFile,
                                                                     repoDir / NanoNames::addedTokensFile);
    const SafetensorsFile file(repoDir / NanoNames::tablesFile);
    // Kept non-const while it is filled; the returned struct holds it as a pointer to const.
    auto tables = std::make_shared<ChatterboxTables::Nano>();
    tables->textEmb = file.table("text_emb");
    tables->speechEmb = file.table("speech_emb");
    auto voice = std::make_shared<const ChatterboxTables::Voice>(ChatterboxTables::loadVoice(repoDir / NanoNames::defaultVoiceFile));
    // The widths must match the hidden size exactly, while the row counts are minimums, so a table
    // with extra rows passes.
    if (tables->textEmb.cols != NanoValues::hiddenSize || tables->speechEmb.cols != NanoValues::hiddenSize ||
        tables->textEmb.rows < NanoValues::textVocabSize || tables->speechEmb.rows < NanoValues::outputVocabSize) {
        throw ChatterboxError::malformedAsset("tables dimensions mismatch");
    }
    const auto promptTokens = static_cast<std::int64_t>(voice->promptTokens.size());
    // The prompt mel needs exactly two frames per prompt token, so 100 tokens go with 200 rows.
    // The upper bound is the standard bucket even for the extended capacity, so the same voice
    // file is accepted or refused alike for both.
    if (voice->condEmb.cols != NanoValues::hiddenSize || voice->promptFeat.cols != 80 ||
        voice->promptFeat.rows > melFrameBucket(ChatterboxNanoOutputCapacity::standard) ||
        voice->promptFeat.rows != 2 * promptTokens || voice->embedding.size() != 192) {
        throw ChatterboxError::malformedAsset("voice dimensions mismatch");
    }
    // Needs the table's real row count, so it runs after the tables are read. It uses that count
    // and not textVocabSize, which allows ids in the extra rows.
    tokenizer->validate(tables->textEmb.rows);
    return {std::move(tokenizer), std::move(tables), std::move(voice)};
}

}  // namespace

ChatterboxNanoModels ChatterboxNanoModels::load(const std::optional<fs::path>& directory,
                                                ChatterboxNanoOutputCapacity capacity,
                                                const DownloadProgressHandler& progress, std::stop_token stop,
                                                const AppLogger& logger) {
    const fs::path root = ChatterboxAssets::modelsRoot(directory);
    ChatterboxNanoModels models;
    models.capacity = capacity;
    models.repoDir = root / folderName(Repo::chatterboxNano);

    const bool extended = capacity == ChatterboxNanoOutputCapacity::extended;
    const std::string_view flowFile = extended ? NanoNames::flowFileExtended : NanoNames::flowFile;
    const std::string_view vocoderFile = extended ? NanoNames::vocoderFileExtended : NanoNames::vocoderFile;
    // Five side files and four models, with the flow and vocoder names chosen above. The side
    // files are listed by index, so a sixth one would need both a new entry and a larger array to
    // be part of the check.
    const std::array<std::string_view, 9> files{kNanoSideFiles[0], kNanoSideFiles[1], kNanoSideFiles[2],      kNanoSideFiles[3], kNanoSideFiles[4],
                                                NanoNames::prefillFile, NanoNames::decodeFile, flowFile, vocoderFile};
    // Tests only that the files exist; damaged side data shows up when it is read further down.
    // One missing file is enough to start the download.
    const bool complete =
        std::all_of(files.begin(), files.end(), [&](std::string_view name) { return fs::exists(models.repoDir / name); });
    if (complete) {
        logger.info("Chatterbox Nano assets found in cache at " + models.repoDir.string());
    } else {
        logger.info(platform::PlatformWording::text("Downloading Chatterbox Nano CoreML assets from HuggingFace\u2026"));
        // The standard capacity passes no variant name; only the extended one is named to the hub.
        const std::optional<std::string> variant =
            extended ? std::optional<std::string>(rawValue(capacity)) : std::nullopt;
        ModelHub::download(Repo::chatterboxNano, root, variant, {}, DownloadConfig::standard(), progress, std::nullopt,
                           stop);
        ChatterboxAssets::ensureSideFiles(Repo::chatterboxNano, models.repoDir, kNanoSideFiles, "chatterbox-nano", logger,
                                          stop);
    }

    platform::ModelConfiguration configuration;
    configuration.computeUnits = platform::ComputeUnits::cpuAndGPU;
    models.prefill = platform::loadModel(models.repoDir / NanoNames::prefillFile, configuration);
    models.decode = platform::loadModel(models.repoDir / NanoNames::decodeFile, configuration);
    models.flow = platform::loadModel(models.repoDir / flowFile, configuration);
    models.vocoder = platform::loadModel(models.repoDir / vocoderFile, configuration);

    NanoSideData side;
    // `side` is assigned only after loadNanoSideData has returned, so a failed read leaves no
    // half-filled data behind and the lambda can be run again.
    ChatterboxAssets::readWithRepair([&] { side = loadNanoSideData(models.repoDir); }, Repo::chatterboxNano, models.repoDir,
                                     kNanoSideFiles, "chatterbox-nano", logger, stop);
    // Moved over only once the read has succeeded; an exception before this point discards the
    // local set with the models already loaded.
    models.tokenizer = std::move(side.tokenizer);
    models.tables = std::move(side.tables);
    models.voice = std::move(side.voice);
    return models;
}

}  // namespace DuzudAdeve
