#pragma once
#include <optional>
#include <string>

namespace platform {

// Status codes of keychain calls, with the values the credential rules are written against.
struct KeychainStatus {
    KeychainStatus() = delete;
    static constexpr int success = 0;
    static constexpr int userCanceled = -128;
    static constexpr int internalComponent = -2070;
    static constexpr int notAvailable = -25291;  // no secret service answers
    static constexpr int authFailed = -25293;
    static constexpr int noDefaultKeychain = -25307;  // the service answers but has no default collection
    static constexpr int itemNotFound = -25300;
    static constexpr int interactionNotAllowed = -25308;  // the item or its collection is locked

    // The system's message for a status, or nothing for a code it does not know.
    static std::optional<std::string> message(int status);
};

// Generic-password items keyed by service and account. Calls never show a prompt unless a read
// allows interaction; an item behind a locked collection reads as interactionNotAllowed.
class Keychain {
public:
    struct ReadResult {
        int status = KeychainStatus::itemNotFound;
        std::optional<std::string> data;  // with status success
    };

    virtual ~Keychain() = default;
    virtual ReadResult read(const std::string& service, const std::string& account, bool allowInteraction) = 0;
    // Changes an existing item's data; itemNotFound when there is none.
    virtual int update(const std::string& service, const std::string& account, const std::string& data) = 0;
    virtual int add(const std::string& service, const std::string& account, const std::string& data,
                    const std::string& label) = 0;
    // Deletes every item of that service and account; itemNotFound when there was none.
    virtual int remove(const std::string& service, const std::string& account) = 0;

    // The desktop's Secret Service (GNOME Keyring, KWallet) over libsecret.
    static Keychain& system();
};

}  // namespace platform
