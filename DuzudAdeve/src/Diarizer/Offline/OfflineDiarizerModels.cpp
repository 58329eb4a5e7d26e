/*
 * Gathers everything the offline pipeline needs into one OfflineDiarizerModels record: four neural
 * models and the PLDA psi vector. load() asks ModelHub for the models in two calls, checks each
 * through take(), and then reads psi from a JSON file under the same folder. Any missing piece is
 * reported by an exception, so a returned record is complete. loadPLDAPsi() finds the file, walks
 * its JSON and unpacks Base64 text into numbers.
 */
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizerModels.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include "platform/foundation/JsonLibrary.h"
#include <string>

#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationError.h"
#include "DuzudAdeve/ModelHub/DownloadConfig.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames+Diarizers.h"
#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve {

namespace fs = std::filesystem;
namespace Names = ModelNames::OfflineDiarizer;

namespace {

// A function-local static is built on first use, so no logger is created during program start-up.
const AppLogger& modelsLogger() {
    static const AppLogger logger("OfflineDiarizerModels");
    return logger;
}

std::string unitsName(platform::ComputeUnits units) {
    switch (units) {
        case platform::ComputeUnits::cpuOnly:
            return ".cpuOnly";
        case platform::ComputeUnits::cpuAndGPU:
            return ".cpuAndGPU";
        case platform::ComputeUnits::all:
            return ".all";
        case platform::ComputeUnits::cpuAndNeuralEngine:
            return ".cpuAndNeuralEngine";
    }
    return ".unknown";
}

// RFC 4648 text; characters outside the alphabet (line breaks, spaces) are skipped. None for text that
// cannot be a Base64 encoding (a lone trailing character, data after padding).
std::optional<std::string> decodeBase64(const std::string& text) {
    // One entry for each byte value, so any input byte can index it directly; -1 marks characters
    // outside the alphabet.
    std::array<int, 256> table{};
    table.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    int symbols = 0;
    bool padded = false;
    // Read as unsigned char because plain char may be signed, and a negative value would index
    // before the table.
    for (unsigned char c : text) {
        if (c == '=') {
            padded = true;
            continue;
        }
        const int value = table[c];
        if (value < 0) continue;
        if (padded) return std::nullopt;
        // Collects 6 bits per symbol and emits a byte once 8 are there. For "TW" the values 19 and
        // 22 give 19 * 64 + 22 = 1238 in 12 bits; shifting right by 4 yields 77, the letter M, and
        // 4 bits wait for the next symbol. Older bits may run off the top, as only the lowest ones
        // are still read.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        ++symbols;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    // A lone last symbol carries 6 bits, too few for a byte: 5 symbols make 30 bits, which is 3
    // bytes and 6 bits over. The amount of padding is not checked, so "TQ" and "TQ==" both decode
    // to one byte.
    if (symbols % 4 == 1) return std::nullopt;
    return out;
}

// Treats an absent entry and a null pointer alike, so the result is never null and callers may
// dereference it. The name serves only the error message.
std::shared_ptr<platform::NeuralModel> take(const ModelHub::LoadedModels& models, std::string_view file,
                                            std::string_view name) {
    const auto found = models.find(std::string(file));
    if (found == models.end() || !found->second) throw OfflineDiarizationError::modelNotLoaded(std::string(name));
    return found->second;
}

}  // namespace

fs::path OfflineDiarizerModels::defaultModelsDirectory() {
    return MLModelConfigurationUtils::defaultModelsDirectory();
}

OfflineDiarizerModels OfflineDiarizerModels::load(const std::optional<fs::path>& from,
                                                  const std::optional<platform::ModelConfiguration>& configuration,
                                                  const DownloadProgressHandler& progressHandler,
                                                  std::stop_token stop) {
    const fs::path folder = from.value_or(defaultModelsDirectory());
    modelsLogger().info("Loading offline diarization models from " + folder.string());
    const auto start = std::chrono::steady_clock::now();
    // Only the compute units are taken from the configuration, and they apply to the first three
    // models.
    const platform::ComputeUnits units = configuration ? configuration->computeUnits : platform::ComputeUnits::all;
    const DownloadConfig download{1800.0, 1048576, 120.0, 4};

    const ModelHub::LoadedModels main = ModelHub::loadModels(
        Repo::diarizer,
        {std::string(Names::segmentationFile), std::string(Names::embeddingFile), std::string(Names::pldaRhoFile)},
        folder, units, std::string("offline"), download, progressHandler, stop);
    OfflineDiarizerModels models;
    models.segmentationModel = take(main, Names::segmentationFile, "Segmentation");
    models.embeddingModel = take(main, Names::embeddingFile, "Embedding");
    models.pldaRhoModel = take(main, Names::pldaRhoFile, "PldaRho");

    // Loaded in a call of its own because loadModels takes one compute unit setting per call, and
    // this model stays on the CPU whatever the configuration says. The progress handler therefore
    // serves two separate loads.
    const ModelHub::LoadedModels fbank =
        ModelHub::loadModels(Repo::diarizer, {std::string(Names::fbankFile)}, folder, platform::ComputeUnits::cpuOnly,
                             std::string("offline"), download, progressHandler, stop);
    models.fbankModel = take(fbank, Names::fbankFile, "FBank");

    models.pldaPsi = loadPLDAPsi(folder);
    // Covers everything since the start of load(), including any download and the reading of psi,
    // not compilation alone.
    models.compilationDuration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    char duration[64];
    std::snprintf(duration, sizeof duration, "%.3f", models.compilationDuration);
    modelsLogger().info(std::string("Offline diarization models ready (compile: ") + duration +
                        "s, computeUnits: segmentation/embedding/plda=" + unitsName(units) + ", fbank=.cpuOnly)");
    return models;
}

// Reads the psi values from tensors.psi.data_base64 in the parameter file. Throws if no candidate
// path exists, if the JSON has another shape, or if there is not even one value.
std::vector<double> OfflineDiarizerModels::loadPLDAPsi(const fs::path& root) {
    const std::string file(Names::pldaParameters);
    std::optional<fs::path> found;
    // Tried in this order, and the first existing path wins, so a file directly in root hides one
    // in a subfolder.
    for (const fs::path& candidate :
         {root / file, root / "speaker-diarization" / file, root / "speaker-diarization-coreml" / file,
          root / "speaker-diarization-offline" / file}) {
        // With an error code, a path that cannot be examined counts as absent and the search goes
        // on, instead of ending in a filesystem exception.
        std::error_code ec;
        if (fs::exists(candidate, ec)) {
            found = candidate;
            break;
        }
    }
    if (!found) throw OfflineDiarizationError::processingFailed("PLDA parameters file not found in " + root.string());

    std::ifstream in(*found, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Malformed JSON throws the library's own parse error here, not an OfflineDiarizationError. An
    // unreadable file ends the same way, since it leaves no bytes to parse.
    const nlohmann::json document = nlohmann::json::parse(bytes);

    const auto undecodable = [] {
        return OfflineDiarizationError::processingFailed("Failed to decode PLDA psi parameters");
    };
    // Every level is checked before the next lookup, so a file of the wrong shape gives one
    // uniform error and not a JSON type error.
    if (!document.is_object() || document.empty()) throw undecodable();
    const auto tensors = document.find("tensors");
    if (tensors == document.end() || !tensors->is_object()) throw undecodable();
    const auto psi = tensors->find("psi");
    if (psi == tensors->end() || !psi->is_object()) throw undecodable();
    const auto data = psi->find("data_base64");
    if (data == psi->end() || !data->is_string()) throw undecodable();
    const std::optional<std::string> decoded = decodeBase64(data->get<std::string>());
    if (!decoded) throw undecodable();
    if (decoded->size() < 4) throw OfflineDiarizationError::processingFailed("PLDA psi tensor is empty");

    // Little-endian IEEE-754 singles; trailing bytes short of a value are ignored.
    std::vector<double> values(decoded->size() / 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t bits = 0;
        // Takes the highest byte first, so the result does not depend on the byte order of the
        // host. The bytes 00 00 80 3F become 0x3F800000, which is 1.0.
        for (int b = 3; b >= 0; --b) bits = (bits << 8) | static_cast<unsigned char>((*decoded)[i * 4 + b]);
        float value;
        // Copying the bits reinterprets them as a float without breaking the aliasing rules, as a
        // pointer cast would.
        std::memcpy(&value, &bits, sizeof value);
        values[i] = value;
    }
    return values;
}

}  // namespace DuzudAdeve
