/*
 * Runs the credential store and the bucket client's factory against the session's real keyring.
 * Each test gets service names ending in a random tag, so runs cannot see each other's items, and
 * the teardown removes what was stored. The store keeps values in memory, so tests reset it
 * between a save and a read when the answer has to come from the keyring itself. Direct calls to
 * the system keyring set up older items and check what the store wrote.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "LorvanCore/Settings/CredentialStore.h"
#include "LorvanCore/testing/CredentialStoreReset.h"
#include "LorvanCore/Sync/ObjectStorageClient.h"
#include "LorvanCore/tests/SettingsFixture.h"

using namespace LorvanCore;
using LorvanCore::testing::SettingsFixture;
using platform::Keychain;

namespace {

// Against the real keyring of the test session; each test uses services of its own.
class KeyringCredentials : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        auto tag = platform::UUID::random().lowercaseString();
        current = "app.miravo.test." + tag;
        older = {"com.lorvan.test." + tag, "com.quillmere.test." + tag};
        CredentialStore::setKeychain(nullptr);
        CredentialStore::setKeychainService(current);
        CredentialStore::setOlderServices(older);
        CredentialStore::setMovesOldFile(false);
        // Comes after the setters, so that nothing remembered under an earlier test's services
        // answers for the new ones.
        LorvanCore::testing::resetCredentialStore();
    }
    void TearDown() override {
        // Goes through all three services whichever test ran; the result of remove is ignored, as
        // many of these items were never made.
        for (const auto& service : {current, older[0], older[1]}) Keychain::system().remove(service, "cloud-token-h");
        for (const char* account : {ObjectStorageConfig::accessKeyAccount, ObjectStorageConfig::secretKeyAccount})
            Keychain::system().remove(current, account);
        SettingsFixture::TearDown();
    }
    std::string current;
    std::vector<std::string> older;
};

TEST_F(KeyringCredentials, SaveReadDelete) {
    EXPECT_EQ(CredentialStore::get("cloud-token-h"), std::nullopt);
    CredentialStore::save("sk-1", "cloud-token-h");
    LorvanCore::testing::resetCredentialStore();
    EXPECT_EQ(CredentialStore::get("cloud-token-h"), "sk-1");
    CredentialStore::save("sk-2", "cloud-token-h");
    LorvanCore::testing::resetCredentialStore();
    EXPECT_EQ(CredentialStore::get("cloud-token-h"), "sk-2");
    // Saving an empty string deletes the token. Saving nullopt right after it finds nothing to
    // delete and must not throw.
    CredentialStore::save("", "cloud-token-h");
    EXPECT_EQ(CredentialStore::get("cloud-token-h"), std::nullopt);
    EXPECT_NO_THROW(CredentialStore::save(std::nullopt, "cloud-token-h"));
}

TEST_F(KeyringCredentials, OlderServicesAreReadInOrderCopiedForwardAndStayDeleted) {
    // Added in reverse, so that "from-first" can only win by the order of the service list, not by
    // the order of adding.
    ASSERT_EQ(Keychain::system().add(older[1], "cloud-token-h", "from-second", "x"), 0);
    ASSERT_EQ(Keychain::system().add(older[0], "cloud-token-h", "from-first", "x"), 0);
    EXPECT_EQ(CredentialStore::get("cloud-token-h"), "from-first");
    EXPECT_EQ(Keychain::system().read(current, "cloud-token-h", false).data, "from-first");
    // The value is copied, not moved: the older item must still be there after the read.
    EXPECT_EQ(Keychain::system().read(older[0], "cloud-token-h", false).data, "from-first");

    CredentialStore::save(std::nullopt, "cloud-token-h");
    LorvanCore::testing::resetCredentialStore();
    // The older services held this token too, yet after the reset it must not come back from them.
    EXPECT_EQ(CredentialStore::get("cloud-token-h"), std::nullopt);
}

// The bucket's client takes both keys from the keyring, and is not made while one is missing or empty
// or the configuration has a problem.
TEST_F(KeyringCredentials, TheBucketClientTakesItsKeysFromTheKeyring) {
    const ObjectStorageConfig config{"https://objects.example.org", "eu01", "team-meetings", "Team notes", true};
    EXPECT_FALSE(ObjectStorageClient::fromKeychain(config));
    CredentialStore::save("AKID", ObjectStorageConfig::accessKeyAccount);
    // One key of two is not enough, so there is still no client.
    EXPECT_FALSE(ObjectStorageClient::fromKeychain(config));
    CredentialStore::save("secret+/=", ObjectStorageConfig::secretKeyAccount);
    LorvanCore::testing::resetCredentialStore();
    const auto client = ObjectStorageClient::fromKeychain(config);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->accessKeyID(), "AKID");
    EXPECT_EQ(client->config(), config);
    EXPECT_EQ(Keychain::system().read(current, ObjectStorageConfig::secretKeyAccount, false).data, "secret+/=");

    auto noBucket = config;
    // Both keys are still stored at this point, so only the empty bucket name can be the reason
    // for the refusal.
    noBucket.bucket = "";
    EXPECT_FALSE(ObjectStorageClient::fromKeychain(noBucket));
    CredentialStore::save("", ObjectStorageConfig::accessKeyAccount);
    LorvanCore::testing::resetCredentialStore();
    EXPECT_FALSE(ObjectStorageClient::fromKeychain(config));
}

}  // namespace
