#pragma once
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <variant>

#include "DuzudAdeve/ModelHub/HTTPSession.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// Single auxiliary files beside the models (lexicons, G2P assets): one request, no resume, retry,
// offline check or token.
namespace AssetDownloader {

class Error : public platform::LocalizedError {
public:
    enum class Kind { invalidResponse };
    Error(std::string description, int statusCode)
        : LocalizedError("Unexpected response (status " + std::to_string(statusCode) + ") while downloading " +
                         description),
          description_(std::move(description)),
          statusCode_(statusCode) {}
    Kind kind() const { return Kind::invalidResponse; }
    const std::string& assetDescription() const { return description_; }
    int statusCode() const { return statusCode_; }

private:
    std::string description_;
    int statusCode_;
};

using DataWriter = std::function<void(const std::string& bytes, const std::filesystem::path& destination)>;
using FileMover = std::function<void(const std::filesystem::path& temporary, const std::filesystem::path& destination)>;

struct TransferMode {
    struct Data {
        DataWriter writer;
    };
    struct File {
        FileMover mover;
    };
    std::variant<Data, File> value;
    static TransferMode data(DataWriter writer) { return {Data{std::move(writer)}}; }
    static TransferMode file(FileMover mover) { return {File{std::move(mover)}}; }
};

struct Descriptor {
    std::string description;
    std::string remoteURL;
    std::filesystem::path destinationURL;
    bool skipIfExists = false;
    TransferMode transferMode;
};

// Writes atomically: the old file stays whole if the write fails.
void defaultDataWriter(const std::string& bytes, const std::filesystem::path& destination);
// Removes what is at the destination, then moves the temporary file there.
void defaultFileMover(const std::filesystem::path& temporary, const std::filesystem::path& destination);

std::filesystem::path ensure(const Descriptor& descriptor, const HTTPSession& session, const AppLogger& logger,
                             std::stop_token stop = {});
std::string fetchData(const std::string& url, const std::string& description, const HTTPSession& session,
                      const AppLogger& logger, std::stop_token stop = {});

}  // namespace AssetDownloader

}  // namespace DuzudAdeve
