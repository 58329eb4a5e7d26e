#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/foundation/UUID.h"
#include "platform/keychain/Keychain.h"

using namespace platform;
using namespace std::string_literals;

namespace {

// Each test uses a service of its own, so runs in parallel never meet.
std::string uniqueService() { return "app.miravo.test." + UUID::random().lowercaseString(); }

TEST(Keychain, AddReadUpdateRemove) {
    auto& keychain = Keychain::system();
    auto service = uniqueService();
    EXPECT_EQ(keychain.read(service, "acct", false).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.update(service, "acct", "x"), KeychainStatus::itemNotFound);

    ASSERT_EQ(keychain.add(service, "acct", "tök\0en"s, "Miravo: acct"), KeychainStatus::success);
    auto read = keychain.read(service, "acct", false);
    EXPECT_EQ(read.status, KeychainStatus::success);
    EXPECT_EQ(read.data, "tök\0en"s);
    EXPECT_EQ(keychain.read(service, "other", false).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.read(uniqueService(), "acct", false).status, KeychainStatus::itemNotFound);

    EXPECT_EQ(keychain.update(service, "acct", "second"), KeychainStatus::success);
    EXPECT_EQ(keychain.read(service, "acct", false).data, "second");

    EXPECT_EQ(keychain.remove(service, "acct"), KeychainStatus::success);
    EXPECT_EQ(keychain.read(service, "acct", false).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.remove(service, "acct"), KeychainStatus::itemNotFound);
}

TEST(Keychain, EveryStatusItUsesHasAMessage) {
    for (int status : {KeychainStatus::success, KeychainStatus::userCanceled, KeychainStatus::internalComponent,
                       KeychainStatus::notAvailable, KeychainStatus::authFailed, KeychainStatus::itemNotFound,
                       KeychainStatus::interactionNotAllowed}) {
        EXPECT_TRUE(KeychainStatus::message(status).has_value()) << status;
    }
    EXPECT_FALSE(KeychainStatus::message(12345).has_value());
}

}  // namespace

namespace {

TEST(Keychain, WithoutASecretServiceCallsFailClearly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a fresh process, so no connection made by another test is reused.
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/miravo-test-bus", 1);
            ::unsetenv("DISPLAY");
            auto& keychain = Keychain::system();
            bool clear = keychain.add("app.miravo.test", "a", "x", "l") == KeychainStatus::notAvailable &&
                         keychain.read("app.miravo.test", "a", false).status == KeychainStatus::notAvailable;
            std::exit(clear ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
