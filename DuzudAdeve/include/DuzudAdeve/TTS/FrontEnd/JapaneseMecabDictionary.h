#pragma once
#include <filesystem>
#include <string>

namespace DuzudAdeve {

// The compiled MeCab dictionary of the Japanese phonemizer (a folder of sys.dic, unk.dic, char.bin and
// matrix.bin). Its reading and lookups are private to the phonemizer; a downloader vets its files here.
struct JapaneseMecabDictionary {
    // Checks one downloaded file by its name: the two lexicons, the character table and the connection
    // matrix by their layouts, any other file (the word list) only for being non-empty. Throws
    // KokoroAneError::modelNotLoaded naming the problem, or the platform's error when it cannot be read.
    static void validateAsset(const std::string& name, const std::filesystem::path& path);
};

}  // namespace DuzudAdeve
