#pragma once
#include <string>
#include <vector>

#include "platform/foundation/LocalizedError.h"

namespace LorvanApp {

// Failures of the command line's audio reader that are not the file's own.
class AudioLoadError : public platform::LocalizedError {
public:
    enum class Kind { cannotOpen = 0, converter = 1, outputBuffer = 2 };
    AudioLoadError(Kind kind, const std::string& description) : LocalizedError(description), kind_(kind) {}
    Kind kind() const { return kind_; }
    int code() const { return static_cast<int>(kind_); }

private:
    Kind kind_;
};

// Helpers the command-line jobs share; each job lives in Jobs/.
namespace CLI {

// Every sample of any audio file we can read, as 16 kHz mono float. The file is read, mixed and
// converted block by block: only the 16 kHz result is held, however long the file.
std::vector<float> loadWAV(const std::string& path);

}  // namespace CLI
}  // namespace LorvanApp
