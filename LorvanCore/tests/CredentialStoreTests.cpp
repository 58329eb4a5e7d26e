/*
 * Tests the credential store's decisions on a keyring held in memory, where items of another
 * signature, refused prompts and failing adds can be produced at will. The fixture hands the store
 * a pointer to this keyring, turns off the move of the old file and clears the store's memory
 * before each test. Tests then place items directly in the map, call the store, and check the map,
 * the count of prompts, the log or the file. Those about the old file switch the move on
 * themselves, after setting its path.
 */
#include <gtest/gtest.h>

#include <map>

#include "LorvanCore/Settings/CredentialStore.h"
#include "LorvanCore/testing/CredentialStoreReset.h"
#include "LorvanCore/tests/SettingsFixture.h"

using namespace LorvanCore;
using LorvanCore::testing::SettingsFixture;
using platform::KeychainStatus;

namespace {

// A keyring in memory whose items can be marked as written by another build.
class FakeKeychain : public platform::Keychain {
public:
    // A foreign item can be read only through a prompt and cannot be updated, but it can be
    // removed.
    struct Item {
        std::string data;
        bool foreign = false;
    };
    std::map<std::pair<std::string, std::string>, Item> items;
    int promptedReads = 0;
    // The status a prompt ends with; any value but success makes the read fail with it.
    int promptAnswer = KeychainStatus::userCanceled;
    // How many of the next adds fail. Each failed add lowers it by one, so 1 means that the next
    // add fails and the one after it works.
    int failAdds = 0;

    // Without interaction a foreign item gives interactionNotAllowed and is not counted. With it,
    // promptedReads rises before the answer is looked at, so cancelled prompts count too.
    ReadResult read(const std::string& service, const std::string& account, bool allowInteraction) override {
        auto it = items.find({service, account});
        if (it == items.end()) return {KeychainStatus::itemNotFound, {}};
        if (it->second.foreign) {
            if (!allowInteraction) return {KeychainStatus::interactionNotAllowed, {}};
            ++promptedReads;
            if (promptAnswer != KeychainStatus::success) return {promptAnswer, {}};
        }
        return {KeychainStatus::success, it->second.data};
    }
    int update(const std::string& service, const std::string& account, const std::string& data) override {
        auto it = items.find({service, account});
        if (it == items.end()) return KeychainStatus::itemNotFound;
        // The item is left untouched, so a store that wants to replace it has to go on to remove
        // or add.
        if (it->second.foreign) return KeychainStatus::authFailed;
        it->second.data = data;
        return KeychainStatus::success;
    }
    int add(const std::string& service, const std::string& account, const std::string& data,
            const std::string&) override {
        // The comma operator lowers the counter and then returns the status; nothing is stored.
        if (failAdds > 0) return failAdds--, KeychainStatus::notAvailable;
        // Writes over whatever was there and marks it as this build's own.
        items[{service, account}] = {data, false};
        return KeychainStatus::success;
    }
    int remove(const std::string& service, const std::string& account) override {
        return items.erase({service, account}) ? KeychainStatus::success : KeychainStatus::itemNotFound;
    }
};

class Credentials : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        CredentialStore::setKeychain(&keychain);
        CredentialStore::setKeychainService("app.miravo.mac.tokens");
        CredentialStore::setOlderServices({"com.lorvan.app.tokens", "com.quillmere.apikeys"});
        CredentialStore::setMovesOldFile(false);
        LorvanCore::testing::resetCredentialStore();
    }
    void TearDown() override {
        // The store holds a plain pointer to the keychain member, so it must be dropped before the
        // fixture is destroyed.
        CredentialStore::setKeychain(nullptr);
        SettingsFixture::TearDown();
    }
    FakeKeychain keychain;
};

TEST_F(Credentials, AForeignItemIsAskedForOnceThenLeftAlone) {
    // Makes the process count as installed. The next test leaves this out and expects no prompt at
    // all.
    AppBundle::overrideInstalledPrefix(root / "opt" / "Miravo");
    keychain.items[{"app.miravo.mac.tokens", "cloud-token-h"}] = {"secret", true};
    EXPECT_EQ(CredentialStore::get("cloud-token-h"), std::nullopt);
    // The first read prompts and is cancelled; the second must give up without asking, so the
    // count stays at 1.
    EXPECT_EQ(CredentialStore::get("cloud-token-h"), std::nullopt);
    EXPECT_EQ(keychain.promptedReads, 1);
    auto log = logText();
    EXPECT_NE(log.find("keychain: token for cloud-token-h belongs to another signature; asking once"),
              std::string::npos);
    // -128 is the userCanceled status that the fake's prompt returns by default.
    EXPECT_NE(log.find("keychain: could not read cloud-token-h: -128"), std::string::npos) << log;
    // The token's value is the word "secret", so this shows that it never reached the log.
    EXPECT_EQ(log.find("secret"), std::string::npos);

    // Saving replaces the foreign item with one of this build.
    CredentialStore::save("mine", "cloud-token-h");
    EXPECT_FALSE((keychain.items[{"app.miravo.mac.tokens", "cloud-token-h"}].foreign));
    EXPECT_NE(logText().find("keychain: replaced a token for cloud-token-h saved by another signature"),
              std::string::npos);
    LorvanCore::testing::resetCredentialStore();
    EXPECT_EQ(CredentialStore::get("cloud-token-h"), "mine");
}

TEST_F(Credentials, FromABuildTreeNothingIsAskedAndTheFileIsLeftAlone) {
    keychain.items[{"app.miravo.mac.tokens", "a"}] = {"x", true};
    EXPECT_EQ(CredentialStore::get("a"), std::nullopt);
    EXPECT_EQ(keychain.promptedReads, 0);
    EXPECT_FALSE(CredentialStore::movesOldFile());
}

TEST_F(Credentials, ReadsThatAreNotTextAreMissingWithoutALine) {
    // These two bytes are not valid UTF-8. The keyring reports success, but the store must treat
    // the token as missing and log nothing.
    keychain.items[{"app.miravo.mac.tokens", "a"}] = {"\xff\xfe", false};
    EXPECT_EQ(CredentialStore::get("a"), std::nullopt);
    EXPECT_EQ(logText(), "");
}

TEST_F(Credentials, FailuresAreStoreErrorsAndLeaveTheCacheAlone) {
    CredentialStore::save("first", "a");
    // Emptied behind the store's back: the update now finds no item and the add fails, so the save
    // throws. The later read of "first" can then come only from the store's memory.
    keychain.items.clear();
    keychain.failAdds = 1;
    try {
        CredentialStore::save("second", "a");
        ADD_FAILURE() << "no error";
    } catch (const CredentialStore::StoreError& e) {
        EXPECT_EQ(e.status(), KeychainStatus::notAvailable);
        // rfind with position 0 tests for a prefix, which leaves room for further text after the
        // sentence.
        EXPECT_EQ(
            std::string(e.what()).rfind("Could not save the token in the keyring: No secret service is running.", 0),
            0u)
            << e.what();
        EXPECT_TRUE(e.reason().starts_with("No secret service is running.")) << e.reason();
    }
    EXPECT_EQ(CredentialStore::get("a"), "first");
    // A status without a sentence of its own is shown as its number.
    EXPECT_EQ(std::string(CredentialStore::StoreError(-1).what()),
              "Could not save the token in the keyring: error -1");
    EXPECT_EQ(CredentialStore::StoreError(-1).reason(), "error -1");
    keychain.failAdds = 1;
    // Unlike save, set must not throw when the keyring refuses the token.
    EXPECT_NO_THROW(CredentialStore::set("third", "b"));
}

TEST_F(Credentials, TheLegacyFileMovesIntoTheKeyringAndIsDeleted) {
    auto file = root / "credentials.json";
    std::ofstream(file) << R"({"cloud-token-a": "ta", "cloud-token-b": "file-b"})";
    // cloud-token-b is in both places with different values. The keyring's must win, yet the log
    // counts both members as moved, since neither needs the file any longer.
    keychain.items[{"app.miravo.mac.tokens", "cloud-token-b"}] = {"keyring-b", false};
    CredentialStore::setLegacyFileURL(file);
    CredentialStore::setMovesOldFile(true);
    CredentialStore::moveOldFile();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(CredentialStore::get("cloud-token-a"), "ta");
    EXPECT_EQ(CredentialStore::get("cloud-token-b"), "keyring-b");
    EXPECT_NE(logText().find("keychain: moved 2 token(s) out of credentials.json and deleted it"), std::string::npos);
}

TEST_F(Credentials, MembersThatCannotMoveStayInTheFileOwnerOnly) {
    auto file = root / "credentials.json";
    std::ofstream(file) << R"({"a": "1", "b": "2"})";
    CredentialStore::setLegacyFileURL(file);
    CredentialStore::setMovesOldFile(true);
    // Only the first add fails. Member "a" is tried first and stays behind, "b" gets through, and
    // the file is rewritten with just {"a":"1"}.
    keychain.failAdds = 1;
    CredentialStore::moveOldFile();
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(readText(file), R"({"a":"1"})");
    // Masked to the permission bits; the result must be exactly read and write for the owner, as
    // the file still holds a token.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_NE(logText().find("keychain: could not move a out of the file: "), std::string::npos);
    // Damaged files are left as they are.
    std::ofstream(file) << "not json";
    LorvanCore::testing::resetCredentialStore();
    CredentialStore::moveOldFile();
    EXPECT_EQ(readText(file), "not json");
}

}  // namespace
