/*
 * Turns text into CTC token ids with a BpeTokenizer read from a model folder. The load without
 * arguments settles the folder and passes it to the other load, which looks for tokenizer.json and
 * then builds the object, so a caller gets either a ready tokenizer or one of the Error kinds. The
 * encode methods differ only in the last flag they pass on.
 */
#include "DuzudAdeve/ASR/CTC/CtcTokenizer.h"

#include <system_error>

#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

CtcTokenizer::Error CtcTokenizer::Error::tokenizerNotFound(const std::filesystem::path& folder) {
    return Error(Kind::tokenizerNotFound, "tokenizer.json not found at " + folder.string());
}
CtcTokenizer::Error CtcTokenizer::Error::missingFile(const std::string& name, const std::filesystem::path& folder) {
    return Error(Kind::missingFile, "Missing required file '" + name + "' in " + folder.string());
}
CtcTokenizer::Error CtcTokenizer::Error::initializationFailed(const std::string& underlyingDescription) {
    return Error(Kind::initializationFailed,
                 std::string(platform::PlatformWording::text("Failed to initialize HuggingFace tokenizer: ")) +
                     underlyingDescription);
}
CtcTokenizer::Error CtcTokenizer::Error::applicationSupportNotFound() {
    return Error(Kind::applicationSupportNotFound,
                 std::string(platform::PlatformWording::text("Application Support directory not found")));
}

std::shared_ptr<const CtcTokenizer> CtcTokenizer::load() {
    // Tested before the default folder is worked out, so a missing data home gets its own error
    // kind.
    if (platform::folders::dataHome().empty()) throw Error::applicationSupportNotFound();
    return load(MLModelConfigurationUtils::defaultModelsDirectory(Repo::parakeetCtc110m));
}

std::shared_ptr<const CtcTokenizer> CtcTokenizer::load(const std::filesystem::path& folder) {
    std::error_code ignored;
    // With an error_code the lookup doesn't throw; a folder that can't be read counts as one
    // without the file.
    if (!std::filesystem::exists(folder / "tokenizer.json", ignored)) throw Error::tokenizerNotFound(folder);
    try {
        return std::shared_ptr<const CtcTokenizer>(new CtcTokenizer(BpeTokenizer::load(folder)));
    } catch (const std::exception& error) {
        // The underlying message is kept as the tail of the new error.
        throw Error::initializationFailed(error.what());
    }
}

std::vector<int> CtcTokenizer::encode(const std::string& text) const { return bpe_->encode(text, false, true); }

std::vector<int> CtcTokenizer::encodeWithoutBoundary(const std::string& text) const {
    return bpe_->encode(text, false, false);
}

std::vector<std::vector<int>> CtcTokenizer::encodeVariants(const std::string& text) const {
    auto with = encode(text);
    auto without = encodeWithoutBoundary(text);
    // Equal encodings collapse into one entry, so the result holds one list or two different ones.
    if (with == without) return {std::move(with)};
    return {std::move(with), std::move(without)};
}

}  // namespace DuzudAdeve
