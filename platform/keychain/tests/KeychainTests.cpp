/*
 * Takes the system keychain through the life of an item, checks the status messages, and checks
 * how GLib errors become keychain statuses. The life-cycle test talks to the secret service of the
 * running session, so it needs one that answers and lets items be added without a prompt. The
 * error table needs no service, because it builds its GError values by hand. The last test moves
 * to a child process with a bus address that leads nowhere and learns the outcome from the exit
 * code.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/foundation/UUID.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/SecretServiceStatus.h"

using namespace platform;
using namespace std::string_literals;

namespace {

// Each test uses a service of its own, so runs in parallel never meet.
std::string uniqueService() {
    // The random part also keeps a run apart from items that an earlier, aborted run left in the
    // keyring.
    return "app.miravo.test." + UUID::random().lowercaseString();
}

TEST(Keychain, AddReadUpdateRemove) {
    auto& keychain = Keychain::system();
    auto service = uniqueService();
    // Before the add, the update must fail rather than create the item.
    EXPECT_EQ(keychain.read(service, "acct", false).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.update(service, "acct", "x"), KeychainStatus::itemNotFound);

    // The s suffix makes a std::string that keeps the zero byte and the "en" after it; a plain
    // literal would end at "tök". Later steps need this item, hence ASSERT. The checks after it
    // are EXPECT, so a failed one still lets the test reach remove.
    ASSERT_EQ(keychain.add(service, "acct", "tök\0en"s, "Miravo: acct"), KeychainStatus::success);
    auto read = keychain.read(service, "acct", false);
    EXPECT_EQ(read.status, KeychainStatus::success);
    EXPECT_EQ(read.data, "tök\0en"s);
    // Service and account must both match: first only the account differs, then only the service.
    EXPECT_EQ(keychain.read(service, "other", false).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.read(uniqueService(), "acct", false).status, KeychainStatus::itemNotFound);

    EXPECT_EQ(keychain.update(service, "acct", "second"), KeychainStatus::success);
    EXPECT_EQ(keychain.read(service, "acct", false).data, "second");

    EXPECT_EQ(keychain.remove(service, "acct"), KeychainStatus::success);
    EXPECT_EQ(keychain.read(service, "acct", false).status, KeychainStatus::itemNotFound);
    // The second remove finds nothing, which shows that the first one really deleted the item.
    EXPECT_EQ(keychain.remove(service, "acct"), KeychainStatus::itemNotFound);
}

TEST(Keychain, EveryStatusItUsesHasAMessage) {
    for (int status : {KeychainStatus::success, KeychainStatus::userCanceled, KeychainStatus::internalComponent,
                       KeychainStatus::notAvailable, KeychainStatus::authFailed, KeychainStatus::itemNotFound,
                       KeychainStatus::interactionNotAllowed, KeychainStatus::noDefaultKeychain}) {
        EXPECT_TRUE(KeychainStatus::message(status).has_value()) << status;
    }
    // An unknown code gives no text at all. In the comparison that follows, both optionals are
    // known from the loop to hold a message, so it is the texts that must differ.
    EXPECT_FALSE(KeychainStatus::message(12345).has_value());
    // Each condition names its own cause.
    EXPECT_NE(KeychainStatus::message(KeychainStatus::noDefaultKeychain),
              KeychainStatus::message(KeychainStatus::notAvailable));
}

TEST(Keychain, OnlyAServiceThatNobodyAnswersIsNotAvailable) {
    struct Case {
        GQuark domain;
        int code;
        int status;
    };
    // Error codes are numbered separately within each domain, so a row needs the domain and the
    // code together.
    const Case cases[] = {
        {G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, KeychainStatus::notAvailable},
        {G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER, KeychainStatus::notAvailable},
        {G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND, KeychainStatus::notAvailable},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, KeychainStatus::notAvailable},
        {G_IO_ERROR, G_IO_ERROR_CLOSED, KeychainStatus::notAvailable},
        // A service that answered: refused, failed or too slow.
        {G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, KeychainStatus::internalComponent},
        {G_DBUS_ERROR, G_DBUS_ERROR_FAILED, KeychainStatus::internalComponent},
        {G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY, KeychainStatus::internalComponent},
        {G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, KeychainStatus::internalComponent},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, KeychainStatus::internalComponent},
        {G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, KeychainStatus::internalComponent},
    };
    for (const auto& c : cases) {
        GError* error = g_error_new_literal(c.domain, c.code, "test");
        EXPECT_EQ(keychainStatusOf(error), c.status) << g_quark_to_string(c.domain) << " " << c.code;
        // The error made for each row belongs to the test. A failed EXPECT does not leave the loop
        // body, so the error is freed either way.
        g_error_free(error);
    }
}

}  // namespace

namespace {

TEST(Keychain, WithoutASecretServiceCallsFailClearly) {
    // This style starts the test binary again for the child, whereas the fast style only forks and
    // would inherit what earlier tests left in memory. The environment changes stay in the child.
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
