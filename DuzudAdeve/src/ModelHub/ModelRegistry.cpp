/*
 * Builds the URLs from which models and datasets are fetched, and the proxy settings taken from
 * the environment. The base address, repository overrides and revision overrides live in one
 * process-wide state guarded by a mutex; getters return copies, so no caller holds a reference
 * into it. A model URL is put together from baseURL() and mapRepoPath(), then passes through
 * checked() before it is returned. Revisions are not remapped on that path: a caller that wants an
 * override applied calls mapRevision() first and passes the result in.
 */
#include "DuzudAdeve/ModelHub/ModelRegistry.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/foundation/URL.h"

namespace DuzudAdeve::ModelRegistry {

namespace {

constexpr const char* kDefaultBaseURL = "https://huggingface.co";

struct State {
    std::mutex mutex;
    std::optional<std::string> customBaseURL;
    std::map<std::string, std::string> repoOverrides;
    std::map<std::string, std::string> revisionOverrides;
};

// Created on first use, so it is ready even when called during the start-up of another source's
// globals.
State& state() {
    static State s;
    return s;
}

const AppLogger& logger() {
    static const AppLogger log("ModelRegistry");
    return log;
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// The matching key (longest first) and whether it matched exactly.
std::optional<std::pair<std::string, std::string>> match(const std::map<std::string, std::string>& overrides,
                                                         const std::string& repo) {
    // The map is ordered alphabetically, so its entries are copied and sorted by length to let the
    // most specific key win: "org/a/b" is tried before "org/a".
    std::vector<std::pair<std::string, std::string>> keys(overrides.begin(), overrides.end());
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& entry : keys) {
        const auto& key = entry.first;
        // A prefix counts only at a path boundary: the key "org/a" matches "org/a/x" but not
        // "org/ab".
        if (repo == key ||
            (repo.size() > key.size() && repo.compare(0, key.size(), key) == 0 && repo[key.size()] == '/'))
            return entry;
    }
    return std::nullopt;
}

std::string checked(std::string text) {
    if (!isValidURL(text)) throw Error::invalidURL(text);
    return text;
}

}  // namespace

bool isValidURL(const std::string& text) {
    return platform::URLComponents::parse(text).has_value();
}

// Precedence is the address set in code, then REGISTRY_URL, then MODEL_REGISTRY_URL, then the
// default. The lock covers just the read of the shared state.
std::string baseURL() {
    {
        std::lock_guard lock(state().mutex);
        if (state().customBaseURL) return *state().customBaseURL;
    }
    if (auto v = environment("REGISTRY_URL")) return *v;
    if (auto v = environment("MODEL_REGISTRY_URL")) return *v;
    return kDefaultBaseURL;
}

// The default address with one trailing slash still counts as the default, and an empty base is
// not a mirror.
bool isMirror() {
    const std::string base = baseURL();
    return !base.empty() && base != kDefaultBaseURL && base != std::string(kDefaultBaseURL) + "/";
}

// Once an address is set here, baseURL() no longer looks at the environment.
void setBaseURL(std::string url) {
    std::lock_guard lock(state().mutex);
    state().customBaseURL = std::move(url);
}

std::map<std::string, std::string> repoOverrides() {
    std::lock_guard lock(state().mutex);
    return state().repoOverrides;
}

void setRepoOverrides(std::map<std::string, std::string> overrides) {
    std::lock_guard lock(state().mutex);
    state().repoOverrides = std::move(overrides);
}

std::map<std::string, std::string> revisionOverrides() {
    std::lock_guard lock(state().mutex);
    return state().revisionOverrides;
}

void setRevisionOverrides(std::map<std::string, std::string> overrides) {
    std::lock_guard lock(state().mutex);
    state().revisionOverrides = std::move(overrides);
}

// Only the matched part is replaced: with "org/a" mapped to "alt/m", "org/a/x" becomes "alt/m/x".
// Without a match the name comes back unchanged.
std::string mapRepoPath(const std::string& repo) {
    auto found = match(repoOverrides(), repo);
    if (!found) return repo;
    return found->second + repo.substr(found->first.size());
}

std::string mapRevision(const std::string& repo, const std::string& defaultRevision) {
    auto found = match(revisionOverrides(), repo);
    return found ? found->second : defaultRevision;
}

// The mutex is not recursive and both helpers lock it, so this must not be called while holding
// it. Throws Error::invalidURL if the joined text does not parse.
std::string resolveModel(const std::string& repo, const std::string& path, const std::string& revision) {
    return checked(baseURL() + "/" + mapRepoPath(repo) + "/resolve/" + revision + "/" + path);
}

std::string apiModels(const std::string& repo, const std::string& relative) {
    return checked(baseURL() + "/api/models/" + mapRepoPath(repo) + "/" + relative);
}

// Dataset names go in as given; repository overrides apply to models alone.
std::string apiDatasets(const std::string& dataset, const std::string& relative) {
    return checked(baseURL() + "/api/datasets/" + dataset + "/" + relative);
}

std::string resolveDataset(const std::string& dataset, const std::string& path) {
    return checked(resolveDatasetBase(dataset) + "/" + path);
}

// Returned without validation; resolveDataset() checks the full URL after adding the path.
std::string resolveDatasetBase(const std::string& dataset) {
    return baseURL() + "/datasets/" + dataset + "/resolve/main";
}

std::optional<ProxySettings> parseProxyURL(const std::string& text, const std::string& type) {
    auto parsed = platform::URLComponents::parse(text);
    std::optional<std::string> host = parsed ? parsed->host : std::nullopt;
    std::optional<int> port = parsed ? parsed->port : std::nullopt;
    // Host and port must both be written in the URL; no default port is filled in.
    if (!host || !port) {
        logger().warning("Invalid " + type + " proxy URL: " + text);
        return std::nullopt;
    }
    std::string prefix;
    if (type == "HTTPS") prefix = "HTTPS";
    else if (type == "HTTP") prefix = "HTTP";
    else return std::nullopt;
    logger().info("Configured " + type + " proxy: " + *host + ":" + std::to_string(*port));
    // For "HTTPS" the keys are HTTPSEnable, HTTPSProxy and HTTPSPort, so they cannot collide with
    // the HTTP ones when both are merged.
    return ProxySettings{{prefix + "Enable", true}, {prefix + "Proxy", *host}, {prefix + "Port", *port}};
}

// A variable that is missing or fails to parse is skipped without affecting the other; the result
// is empty only when neither gave settings.
std::optional<ProxySettings> configureProxySettings() {
    ProxySettings settings;
    if (auto v = environment("https_proxy")) {
        if (auto parsed = parseProxyURL(*v, "HTTPS")) settings.merge(*parsed);
    }
    if (auto v = environment("http_proxy")) {
        if (auto parsed = parseProxyURL(*v, "HTTP")) settings.merge(*parsed);
    }
    if (settings.empty()) return std::nullopt;
    return settings;
}

}  // namespace DuzudAdeve::ModelRegistry
