/*
 * Keeps tokens in the keychain by account, with an in-memory cache in front. A lookup tries the
 * cache, then the current service, then the older ones, copying what it finds there into the
 * current service. Lookups and saves first bring over tokens from an older JSON file, at most once
 * unless the state is reset. One process-wide state sits behind a single mutex: public functions
 * take the lock and the helpers expect it held, so a helper must not call back into a public
 * function.
 */
#include "LorvanCore/Settings/CredentialStore.h"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "platform/foundation/JsonLibrary.h"

#include "LorvanCore/Services/AppBundle.h"
#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PlatformWording.h"
#include "platform/foundation/Text.h"

namespace LorvanCore {

namespace {

using platform::KeychainStatus;

// The lock guards every other field. Only tokens that were found or saved enter the cache, so an
// account without one is looked up again on each get. The optional fields are worked out at first
// use unless a setter has filled them.
struct State {
    std::mutex lock;
    std::map<std::string, std::string> cache;
    bool migrated = false;
    std::set<std::string> declined;
    std::vector<std::string> olderServices{"com.lorvan.app.tokens", "com.quillmere.apikeys"};
    std::string keychainService = "app.miravo.mac.tokens";
    std::optional<std::filesystem::path> legacyFileURL;
    std::optional<bool> movesOldFile;
    platform::Keychain* keychain = nullptr;
};

State& state() {
    // The object is never destroyed, so it stays usable while other static objects are torn down
    // at exit.
    static State* s = new State();
    return *s;
}

platform::Keychain& keychain(State& s) {
    return s.keychain ? *s.keychain : platform::Keychain::system();
}

std::filesystem::path legacyFile(State& s) {
    if (!s.legacyFileURL) s.legacyFileURL = AppSettings::applicationSupport() / "credentials.json";
    return *s.legacyFileURL;
}

bool movesFile(State& s) {
    if (!s.movesOldFile) s.movesOldFile = AppBundle::runsFromApplicationBundle();
    return *s.movesOldFile;
}

bool isRefused(int status) {
    return status == KeychainStatus::authFailed || status == KeychainStatus::interactionNotAllowed;
}

// Under the lock.
std::optional<std::string> read(State& s, const std::string& service, const std::string& account) {
    // The first read does not ask the user. The second one may, and it happens only in the
    // application bundle and only until the user has declined for this service and account.
    auto result = keychain(s).read(service, account, false);
    if (isRefused(result.status)) {
        const std::string key = service + "|" + account;
        if (AppBundle::runsFromApplicationBundle() && !s.declined.contains(key)) {
            Log::file("keychain: token for " + account + " belongs to another signature; asking once");
            result = keychain(s).read(service, account, true);
            if (result.status == KeychainStatus::interactionNotAllowed ||
                result.status == KeychainStatus::userCanceled || result.status == KeychainStatus::authFailed) {
                s.declined.insert(key);
            }
        }
    }
    if (result.status == KeychainStatus::itemNotFound) return std::nullopt;
    if (result.status == KeychainStatus::success && result.data) {
        if (!platform::text::isValidUTF8(*result.data)) return std::nullopt;
        return result.data;
    }
    Log::file("keychain: could not read " + account + ": " + std::to_string(result.status));
    return std::nullopt;
}

// Under the lock.
void write(State& s, const std::string& value, const std::string& account) {
    auto& k = keychain(s);
    int status = k.update(s.keychainService, account, value);
    if (isRefused(status)) {
        // An entry that refuses the update is replaced: it is removed, and the status becomes
        // itemNotFound so that the add below runs, as it does for a new account. If the removal
        // fails, the error carries the status of the update.
        if (k.remove(s.keychainService, account) != KeychainStatus::success) throw CredentialStore::StoreError(status);
        Log::file("keychain: replaced a token for " + account + " saved by another signature");
        s.declined.erase(s.keychainService + "|" + account);
        status = KeychainStatus::itemNotFound;
    }
    if (status == KeychainStatus::itemNotFound) status = k.add(s.keychainService, account, value, "Miravo: " + account);
    if (status != KeychainStatus::success) throw CredentialStore::StoreError(status);
}

// Under the lock.
void migrateFileIfNeeded(State& s) {
    if (s.migrated || !movesFile(s)) return;
    // Set before any work, so a missing or unparsable file is not tried again on every call.
    s.migrated = true;
    const auto path = legacyFile(s);
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    std::map<std::string, std::string> members;
    try {
        members = nlohmann::json::parse(text.str()).get<std::map<std::string, std::string>>();
    } catch (const std::exception&) {
        return;
    }
    std::map<std::string, std::string> kept;
    for (const auto& [account, token] : members) {
        // A token already in the keychain wins over the file's copy.
        if (read(s, s.keychainService, account)) continue;
        try {
            write(s, token, account);
        } catch (const std::exception& e) {
            Log::file("keychain: could not move " + account + " out of the file: " + e.what());
            kept.emplace(account, token);
        }
    }
    std::error_code ec;
    // Say that of three accounts one is already in the keychain, one is written and one fails. The
    // file is then rewritten with just the failed one, which a later process can try again;
    // removal is reached only when nothing is left over.
    if (!kept.empty()) {
        try {
            platform::writeFileAtomically(path, nlohmann::json(kept).dump());
            std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                         ec);
        } catch (const std::exception& e) {
            Log::file("keychain: could not rewrite " + path.filename().string() + " without the moved tokens: " +
                      e.what());
        }
        return;
    }
    std::filesystem::remove(path, ec);
    Log::file("keychain: moved " + std::to_string(members.size()) + " token(s) out of " + path.filename().string() +
              " and deleted it");
}

}  // namespace

namespace {
std::string reasonFor(int status) {
    return KeychainStatus::message(status).value_or("error " + std::to_string(status));
}
}  // namespace

CredentialStore::StoreError::StoreError(int status)
    : platform::LocalizedError(std::string(platform::PlatformWording::text("Could not save the token in the keychain: ")) +
                               reasonFor(status)),
      status_(status) {}

std::string CredentialStore::StoreError::reason() const {
    return reasonFor(status_);
}

std::optional<std::string> CredentialStore::get(const std::string& account) {
    auto& s = state();
    std::lock_guard lock(s.lock);
    migrateFileIfNeeded(s);
    if (auto it = s.cache.find(account); it != s.cache.end()) return it->second;
    if (auto token = read(s, s.keychainService, account)) {
        s.cache[account] = *token;
        return token;
    }
    for (const auto& older : s.olderServices) {
        auto token = read(s, older, account);
        if (!token) continue;
        try {
            // The copy under the older service stays in place, which is why save() clears those
            // services too.
            write(s, *token, account);
        } catch (const std::exception&) {
            continue;
        }
        s.cache[account] = *token;
        return token;
    }
    return std::nullopt;
}

void CredentialStore::save(const std::optional<std::string>& value, const std::string& account) {
    auto& s = state();
    std::lock_guard lock(s.lock);
    migrateFileIfNeeded(s);
    if (value && !value->empty()) {
        write(s, *value, account);
        // write throws on failure, so the cache takes a new value only after the keychain has it.
        s.cache[account] = *value;
        return;
    }
    // An empty or missing value means removal, from the older services as well: a copy left there
    // would be brought back by the next get. An entry that was already absent counts as removed.
    for (const auto& service : [&] {
             std::vector<std::string> all{s.keychainService};
             all.insert(all.end(), s.olderServices.begin(), s.olderServices.end());
             return all;
         }()) {
        int status = keychain(s).remove(service, account);
        if (status != KeychainStatus::success && status != KeychainStatus::itemNotFound) throw StoreError(status);
    }
    s.cache.erase(account);
}

void CredentialStore::set(const std::optional<std::string>& value, const std::string& account) {
    // A failure is logged and goes no further, so a caller that must know the outcome needs
    // save().
    try {
        save(value, account);
    } catch (const std::exception& e) {
        Log::app().error("Could not " + std::string(value ? "store" : "remove") + " the token of " + account + ": " +
                         e.what());
    }
}

void CredentialStore::moveOldFile() {
    auto& s = state();
    std::lock_guard lock(s.lock);
    migrateFileIfNeeded(s);
}

// Declared for the tests in LorvanCore/testing/CredentialStoreReset.h.
namespace testing {
// Service names, file location and keychain keep their settings; the next lookup or save tries the
// file again and may ask the user again.
void resetCredentialStore() {
    auto& s = state();
    std::lock_guard lock(s.lock);
    s.cache.clear();
    s.declined.clear();
    s.migrated = false;
}
}  // namespace testing

std::string CredentialStore::keychainService() {
    std::lock_guard lock(state().lock);
    return state().keychainService;
}
void CredentialStore::setKeychainService(std::string service) {
    std::lock_guard lock(state().lock);
    state().keychainService = std::move(service);
}
std::filesystem::path CredentialStore::legacyFileURL() {
    // Even this getter needs the lock, since legacyFile() may fill in the field.
    std::lock_guard lock(state().lock);
    return legacyFile(state());
}
void CredentialStore::setLegacyFileURL(std::filesystem::path url) {
    std::lock_guard lock(state().lock);
    state().legacyFileURL = std::move(url);
}
bool CredentialStore::movesOldFile() {
    std::lock_guard lock(state().lock);
    return movesFile(state());
}
void CredentialStore::setMovesOldFile(bool moves) {
    std::lock_guard lock(state().lock);
    state().movesOldFile = moves;
}
void CredentialStore::setOlderServices(std::vector<std::string> services) {
    std::lock_guard lock(state().lock);
    state().olderServices = std::move(services);
}
void CredentialStore::setKeychain(platform::Keychain* keychain) {
    // The pointer is not owned: the object must stay alive while it is set here. Null returns to
    // the system keychain.
    std::lock_guard lock(state().lock);
    state().keychain = keychain;
}

}  // namespace LorvanCore
