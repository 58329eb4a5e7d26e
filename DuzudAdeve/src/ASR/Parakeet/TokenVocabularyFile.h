#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "DuzudAdeve/ASR/Parakeet/TokenVocabulary.h"

// The one reading of a Parakeet vocabulary file. Its callers word their own failures (and log their
// own lines), so this reports what went wrong by kind and leaves the texts to them.
namespace DuzudAdeve::TokenVocabularyFile {

// The file's bytes. Throws std::system_error naming the file when it cannot be opened or read.
std::string read(const std::filesystem::path& file);

// An array of pieces (id = position) or an object of pieces keyed by decimal ids with an optional sign;
// keys that read as no integer within the id range are skipped, and of two keys for one id ("7", "+7")
// the later in key order wins. Absent for an array or object holding anything but strings. Throws for
// text that is not a JSON document: nlohmann's parse error, or std::invalid_argument for a bare value.
std::optional<TokenVocabulary> parse(std::string_view json);

}  // namespace DuzudAdeve::TokenVocabularyFile
