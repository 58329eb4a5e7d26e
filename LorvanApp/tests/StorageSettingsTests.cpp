/*
 * Runs the storage settings card against real settings in a scratch folder, while the fixture
 * stands in for the keyring and the backup. The card's callbacks read the fixture's fields at the
 * moment of the call and note requests to the backup in one list, so tests can check which were
 * made and in what order. A connection test ends only when the test body calls the kept callback.
 * The card learns of stored keys through loadKeys or saveKeys, and it offers the connection test
 * only after that.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "LorvanApp/ViewModels/Settings/StorageSettingsModel.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Settings/CredentialStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/keychain/Keychain.h"

namespace {

using LorvanApp::StorageSettingsModel;
using LorvanCore::ObjectStorageConfig;

constexpr const char* accessAccount = ObjectStorageConfig::accessKeyAccount;
constexpr const char* secretAccount = ObjectStorageConfig::secretKeyAccount;

// The card over scratch settings, a keyring in memory and a backup that writes down what it is asked.
class StorageSettingsTests : public ::testing::Test {
protected:
    std::unique_ptr<StorageSettingsModel> make() {
        StorageSettingsModel::Backup backup;
        backup.syncing = [this] { return syncing; };
        backup.summary = [this] { return summary; };
        backup.hasEngine = [this] { return hasEngine; };
        backup.syncNow = [this] { calls.push_back("syncNow"); };
        backup.configurationChanged = [this] { calls.push_back("configurationChanged"); };
        backup.testConnection = [this](const ObjectStorageConfig& config,
                                       std::function<void(LorvanCore::ConnectionTest::Result)> done) {
            calls.push_back("test " + config.bucket);
            // Keeping the callback instead of answering at once holds the card in its testing
            // state until the test decides the outcome.
            pendingTest = std::move(done);
        };
        backup.changed = &backupChanged;
        StorageSettingsModel::Keys keys;
        keys.read = [this](const std::string& account) -> std::optional<std::string> {
            const auto found = keyring.find(account);
            return found == keyring.end() ? std::nullopt : std::optional(found->second);
        };
        keys.save = [this](const std::optional<std::string>& value, const std::string& account) {
            // Throws before the write, so a refused save leaves the old value in the keyring. Only
            // the named account refuses; the other can still be saved.
            if (refuseSaveOf == account) throw LorvanCore::CredentialStore::StoreError(refusal);
            keyring[account] = value.value_or("");
        };
        return std::make_unique<StorageSettingsModel>(settings, std::move(backup), std::move(keys));
    }
    // Writes the settings directly, past the card, so nothing lands in calls.
    void configure() {
        settings.setStorageEndpoint("https://objects.example.com");
        settings.setStorageRegion("eu01");
        settings.setStorageBucket("team-meetings");
        settings.setStoragePrefix("miravo");
    }

    // Declaration order counts: the defaults live in the folder and the settings are built on the
    // defaults, so each is destroyed before what it uses.
    platform::testing::ScratchFolder folder{"storage-settings"};
    platform::UserDefaults defaults{"app.miravo.tests", folder.path()};
    LorvanCore::AppSettings settings{defaults, false};
    platform::Signal<> backupChanged;
    bool syncing = false;
    std::optional<std::string> summary;
    bool hasEngine = true;
    std::vector<std::string> calls;
    std::function<void(LorvanCore::ConnectionTest::Result)> pendingTest;
    std::map<std::string, std::string> keyring;
    std::string refuseSaveOf;
    int refusal = platform::KeychainStatus::interactionNotAllowed;
};

TEST_F(StorageSettingsTests, EveryEditOfTheBucketWritesAtOnceClearsTheTestAndTellsTheBackup) {
    configure();
    keyring = {{accessAccount, "KEY"}, {secretAccount, "secret"}};
    auto card = make();
    card->loadKeys();
    struct Edit {
        const char* name;
        std::function<void()> apply;
        std::function<bool()> stored;
    };
    const Edit edits[] = {
        {"endpoint", [&] { card->setEndpoint("https://objects.example.org "); },
         [&] { return settings.storageEndpoint() == "https://objects.example.org "; }},
        {"region", [&] { card->setRegion("eu02"); }, [&] { return settings.storageRegion() == "eu02"; }},
        {"bucket", [&] { card->setBucket("team-notes"); }, [&] { return settings.storageBucket() == "team-notes"; }},
        {"folder", [&] { card->setFolder(" Team notes/"); }, [&] { return settings.storagePrefix() == " Team notes/"; }},
        {"path style", [&] { card->setPathStyle(false); }, [&] { return !settings.storagePathStyle(); }},
    };
    // Each edit first gets a successful test, since a result that is already empty could not show
    // that the edit clears it. Emptying calls afterwards drops the test's own entry, so only the
    // edit's request is compared.
    for (const auto& edit : edits) {
        card->test();
        pendingTest(std::string("Connected."));
        ASSERT_EQ(card->testResult(), "Connected.") << edit.name;
        calls.clear();
        edit.apply();
        EXPECT_TRUE(edit.stored()) << edit.name;  // stored as typed, nothing trimmed
        EXPECT_EQ(card->testResult(), "") << edit.name;
        EXPECT_EQ(calls, std::vector<std::string>{"configurationChanged"}) << edit.name;
    }
    // The same text again is no change; a retention choice is read by the next pass only.
    calls.clear();
    card->setRegion("eu02");
    card->setRetentionDays(7);
    EXPECT_EQ(settings.recordingRetentionDays(), 7);
    EXPECT_TRUE(calls.empty());
    card->setUploadsRecordings(false);
    EXPECT_EQ(calls, std::vector<std::string>{"configurationChanged"});
}

TEST_F(StorageSettingsTests, TheBackupSwitchTellsTheBackupAndStartsAPassOnlyWhenTurnedOn) {
    configure();
    auto card = make();
    card->setEnabled(true);
    EXPECT_TRUE(settings.storageEnabled());
    // The order is part of the check: the backup hears of the new setting before a pass is asked
    // for, so the pass need not start from the old one.
    EXPECT_EQ(calls, (std::vector<std::string>{"configurationChanged", "syncNow"}));
    calls.clear();
    card->setEnabled(false);
    EXPECT_EQ(calls, std::vector<std::string>{"configurationChanged"});
}

TEST_F(StorageSettingsTests, TheProblemShowsOnceTheEndpointHoldsTextAndTheTestNeedsSavedKeys) {
    auto card = make();
    EXPECT_EQ(card->problem(), "");  // nothing typed: nothing pointed out
    EXPECT_FALSE(card->canTest());
    card->setEndpoint("   ");
    // Blanks count as typed text, so a problem shows, but not as an endpoint: the message is the
    // one for a missing URL.
    EXPECT_EQ(card->problem(), "Enter the storage endpoint URL.");
    // Replaces the endpoint behind the open card. The next message is about the bucket, so the
    // card must read the settings anew and not a copy taken earlier.
    configure();
    // Four characters are long enough; the capital T is what breaks the rule.
    card->setBucket("Team");
    EXPECT_EQ(card->problem(), "Bucket names are 3–63 lowercase letters, digits, dots and hyphens.");
    card->setBucket("team-meetings");
    EXPECT_EQ(card->problem(), "");
    EXPECT_FALSE(card->canTest());  // keys typed but not saved do not count
    card->setAccessKey("KEY");
    card->setSecret("secret");
    EXPECT_FALSE(card->canTest());
    card->saveKeys();
    EXPECT_TRUE(card->canTest());
    card->test();
    EXPECT_TRUE(card->testing());
    EXPECT_FALSE(card->canTest());
    EXPECT_EQ(card->texts()["testing"], "Testing…");
}

TEST_F(StorageSettingsTests, KeysGoToTheKeyringTrimmedAndTheSecretIsNeverReadBack) {
    struct Case {
        const char* access;
        const char* secret;
        bool saved;
        bool canSave;
    };
    // After trimming, the access key must hold text, and so must the secret unless one is already
    // saved. So "KEY" with a blank secret is refused on an empty keyring but accepted over saved
    // keys, while a blank access key is refused even then.
    const Case cases[] = {
        {"", "", false, false},         {"   ", "secret", false, false}, {"KEY", "", false, false},
        {"KEY", " \t", false, false},   {"KEY", "secret", false, true},  {"KEY", "", true, true},
        {"KEY", " \t", true, true},     {"\t", "", true, false},
    };
    for (const auto& c : cases) {
        keyring = c.saved ? std::map<std::string, std::string>{{accessAccount, "OLD"}, {secretAccount, "kept"}}
                          : std::map<std::string, std::string>{};
        auto card = make();
        card->loadKeys();
        EXPECT_EQ(card->keysSaved(), c.saved);
        card->setAccessKey(c.access);
        card->setSecret(c.secret);
        EXPECT_EQ(card->canSaveKeys(), c.canSave) << "'" << c.access << "' '" << c.secret << "' " << c.saved;
    }

    keyring = {{accessAccount, "OLD"}, {secretAccount, "kept secret"}};
    auto card = make();
    card->loadKeys();
    EXPECT_EQ(card->accessKey(), "OLD");
    EXPECT_EQ(card->secret(), "");
    EXPECT_EQ(card->secretPlaceholder(), "saved — type to replace");
    // The access key alone is replaced; the stored secret stays.
    card->setAccessKey("  NEWKEY \n");
    // An empty secret field means that the saved secret is kept. Passing the field on would
    // overwrite "kept secret" with an empty string.
    card->saveKeys();
    EXPECT_EQ(keyring[accessAccount], "NEWKEY");
    EXPECT_EQ(keyring[secretAccount], "kept secret");
    EXPECT_EQ(card->accessKey(), "  NEWKEY \n");
    EXPECT_EQ(card->keyStatus(), "Keys saved in the keyring.");
    EXPECT_FALSE(card->keyStatusFailed());
    EXPECT_EQ(calls, std::vector<std::string>{"configurationChanged"});

    card->setSecret(" new secret\n");
    card->saveKeys();
    EXPECT_EQ(keyring[secretAccount], "new secret");
    // After a successful save the secret leaves the card as well, unlike the access key, which
    // stays in its field as typed.
    EXPECT_EQ(card->secret(), "");
    // Nothing of it reached the settings file.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
        if (!entry.is_regular_file()) continue;
        // Looks for the trimmed text, which would also be found inside the typed form with its
        // blanks.
        EXPECT_EQ(platform::readFileContents(entry.path()).value_or("").find("new secret"), std::string::npos)
            << entry.path();
    }

    // A refusing keyring: its reason shows as a warning about the keys (not a token), the typed keys stay.
    const struct {
        int status;
        std::string shown;
    } refusals[] = {
        {platform::KeychainStatus::interactionNotAllowed,
         "Could not save the keys in the keyring: The keyring is locked; unlock it and try again."},
        {platform::KeychainStatus::notAvailable,
         "Could not save the keys in the keyring: No secret service is running. Start the desktop's keyring (for "
         "example GNOME Keyring) and try again."},
    };
    // The status decides the part of the message after the colon. Both rows use the same card: the
    // save throws, so the stored value remains "new secret" and "third" stays in the field.
    for (const auto& r : refusals) {
        refuseSaveOf = secretAccount;
        refusal = r.status;
        card->setSecret("third");
        card->saveKeys();
        EXPECT_EQ(card->keyStatus().toStdString(), r.shown);
        EXPECT_TRUE(card->keyStatusFailed());
        EXPECT_EQ(card->secret(), "third");
        EXPECT_EQ(keyring[secretAccount], "new secret");
    }
    // Saved at last: the line is the plain outcome again.
    refuseSaveOf.clear();
    // Nothing is typed again: the card still holds "third" from the loop and saves that. The
    // outcome must replace both the text and the failed flag.
    card->saveKeys();
    EXPECT_EQ(card->keyStatus(), "Keys saved in the keyring.");
    EXPECT_FALSE(card->keyStatusFailed());
}

TEST_F(StorageSettingsTests, ATestsOutcomeShowsAndASuccessStartsAPassOnlyWithTheBackupOn) {
    configure();
    keyring = {{accessAccount, "KEY"}, {secretAccount, "secret"}};
    auto card = make();
    card->loadKeys();
    card->test();
    EXPECT_EQ(calls, std::vector<std::string>{"test team-meetings"});
    pendingTest(std::string("Connected. Miravo can read and write team-meetings/miravo/."));
    EXPECT_FALSE(card->testing());
    EXPECT_TRUE(card->testSucceeded());
    EXPECT_EQ(calls.size(), 1u);  // the backup is off

    // Set on the settings and not through the card, whose switch would itself add requests to
    // calls.
    settings.setStorageEnabled(true);
    calls.clear();
    card->test();
    // An error as the result means failure. Only its message is shown, not the 403 or the error
    // code, and no pass starts although the backup is on.
    pendingTest(LorvanCore::ObjectStorageError(403, "SignatureDoesNotMatch", "The secret key does not match the access key."));
    EXPECT_FALSE(card->testSucceeded());
    EXPECT_EQ(card->testResult(), "The secret key does not match the access key.");
    EXPECT_EQ(calls, std::vector<std::string>{"test team-meetings"});
    card->test();
    pendingTest(std::string("Connected."));
    EXPECT_EQ(calls.back(), "syncNow");
}

TEST_F(StorageSettingsTests, TheSyncRowAndRetentionMenuFollowTheBackup) {
    configure();
    settings.setStorageEnabled(true);
    auto card = make();
    card->loadKeys();
    // The keyring is empty here, yet a pass can be asked for: unlike the connection test, it does
    // not wait for saved keys.
    EXPECT_TRUE(card->canSyncNow());
    int changes = 0;
    QObject::connect(card.get(), &StorageSettingsModel::changed, [&] { ++changes; });
    syncing = true;
    // Setting the flag sends nothing by itself; the backup's signal makes the card announce a
    // change, and exactly once.
    backupChanged.emit();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(card->canSyncNow());
    syncing = false;
    summary = "All 2 meetings are in the bucket.";
    EXPECT_EQ(card->summary(), "All 2 meetings are in the bucket.");
    hasEngine = false;
    card->loadKeys();
    // Syncing is false again by now, so a pass is refused because of the missing engine alone.
    EXPECT_FALSE(card->canSyncNow());

    struct Case {
        int days;
        const char* title;
        const char* detailStart;
    };
    // -1 has a meaning of its own, while another negative such as -5 reads as "Always", like 0. A
    // positive number needs no menu entry: 3 is not among the choices below and still gets "3
    // days".
    const Case cases[] = {
        {0, "Always", "The bucket is a backup"}, {-5, "Always", "The bucket is a backup"},
        {-1, "Until uploaded", "Recordings live in the bucket only."}, {3, "3 days", "After this, "},
        {90, "90 days", "After this, "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StorageSettingsModel::retentionTitle(c.days), c.title) << c.days;
        EXPECT_TRUE(StorageSettingsModel::retentionDetail(c.days).startsWith(c.detailStart)) << c.days;
    }
    QStringList titles;
    for (const auto& choice : StorageSettingsModel::retentionChoices()) titles << choice.toMap()["title"].toString();
    EXPECT_EQ(titles, (QStringList{"Always", "Until uploaded", "7 days", "14 days", "30 days", "90 days"}));
}

}  // namespace
