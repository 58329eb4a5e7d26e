#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/LocalizedError.h"
#include "platform/keychain/Keychain.h"

namespace LorvanCore {

// The secrets of remote services (endpoint tokens, the bucket's keys) in the desktop's keyring, one
// item per account under one service. Tokens of earlier versions are carried over: from two older
// services, read in order, and from a plain JSON file in the application's folder. Reads never
// prompt, except once per item and process for one that cannot be read without the user (installed
// builds only). Nothing is ever written in the clear. Safe from any thread: one lock guards it all.
struct CredentialStore {
    CredentialStore() = delete;

    class StoreError : public platform::LocalizedError {
    public:
        explicit StoreError(int status);
        int status() const { return status_; }
        // The keyring's own reason, without the sentence around it (for a caller that names what it saved).
        std::string reason() const;

    private:
        int status_;
    };

    static std::optional<std::string> get(const std::string& account);
    // Stores a non-empty value, or deletes the account's item for an absent or empty one (also under
    // the older services, so a deleted token does not come back). Throws StoreError.
    static void save(const std::optional<std::string>& value, const std::string& account);
    static void set(const std::optional<std::string>& value, const std::string& account);
    static void moveOldFile();

    static std::string keychainService();
    static void setKeychainService(std::string service);
    static std::filesystem::path legacyFileURL();
    static void setLegacyFileURL(std::filesystem::path url);
    static bool movesOldFile();
    static void setMovesOldFile(bool moves);
    static void setOlderServices(std::vector<std::string> services);
    // The keyring the store talks to; the desktop's Secret Service unless a test gives another.
    static void setKeychain(platform::Keychain* keychain);
};

}  // namespace LorvanCore
