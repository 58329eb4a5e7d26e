#pragma once
#include <map>
#include <optional>
#include <string>

#include "DuzudAdeve/ModelHub/HTTPSession.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// Where model files come from: the hub's base address, repository and revision overrides, the proxy
// of the shared session, and the hub's address forms. Process-wide; no network traffic.
namespace ModelRegistry {

class Error : public platform::LocalizedError {
public:
    enum class Kind { invalidURL };
    static Error invalidURL(std::string text) { return Error(std::move(text)); }
    Kind kind() const { return Kind::invalidURL; }
    const std::string& text() const { return text_; }
    std::string description() const { return what(); }

private:
    explicit Error(std::string text) : LocalizedError("Invalid URL construction: " + text), text_(std::move(text)) {}
    std::string text_;
};

// The code value, else REGISTRY_URL, else MODEL_REGISTRY_URL, else the public hub; read afresh each time.
std::string baseURL();
void setBaseURL(std::string url);  // once written, the code value always wins
// Whether the base address is another than the public hub's: a mirror named in code or by either variable.
bool isMirror();

std::map<std::string, std::string> repoOverrides();
void setRepoOverrides(std::map<std::string, std::string> overrides);
std::map<std::string, std::string> revisionOverrides();
void setRevisionOverrides(std::map<std::string, std::string> overrides);

// The longest matching key wins: equal to the id, or a prefix followed by "/".
std::string mapRepoPath(const std::string& repo);
std::string mapRevision(const std::string& repo, const std::string& defaultRevision);

std::string resolveModel(const std::string& repo, const std::string& path, const std::string& revision);
std::string apiModels(const std::string& repo, const std::string& relative);
std::string apiDatasets(const std::string& dataset, const std::string& relative);
std::string resolveDataset(const std::string& dataset, const std::string& path);
std::string resolveDatasetBase(const std::string& dataset);

// From https_proxy and http_proxy only; nothing when neither gives a usable proxy.
std::optional<ProxySettings> configureProxySettings();
std::optional<ProxySettings> parseProxyURL(const std::string& text, const std::string& type);

// Whether the text parses as a URL (the check behind every address builder).
bool isValidURL(const std::string& text);

}  // namespace ModelRegistry

}  // namespace DuzudAdeve
