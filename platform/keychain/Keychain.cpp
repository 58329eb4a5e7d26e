/*
 * Reads, updates, adds and removes secrets in the desktop's secret service through libsecret, each
 * found by its service and account. Every operation opens its own connection and either searches
 * for items or, when adding, goes to the default collection; nothing is kept between calls.
 * Failures come back as KeychainStatus numbers: GLib errors are translated by `keychainStatusOf`,
 * and `message` turns a number into text for the user. The libsecret calls are synchronous, so the
 * calling thread waits for the service, and possibly for the user at an unlock prompt.
 */
#include "platform/keychain/Keychain.h"

#include <libsecret/secret.h>

#include <memory>

#include "platform/keychain/SecretServiceStatus.h"

namespace platform {

// Gives nullopt for a status it has no text for, which leaves the wording of unknown numbers to
// the caller.
std::optional<std::string> KeychainStatus::message(int status) {
    switch (status) {
        case success:
            return "No error.";
        case userCanceled:
            return "The user canceled the operation.";
        case internalComponent:
            return "The secret service could not complete the request.";
        case notAvailable:
            return "No secret service is running. Start the desktop's keyring (for example GNOME Keyring) and try "
                   "again.";
        case authFailed:
            return "The user name or passphrase you entered is not correct.";
        case noDefaultKeychain:
            return "The secret service has no default keyring. Create one in the desktop's password manager and try "
                   "again.";
        case itemNotFound:
            return "The specified item could not be found in the keychain.";
        case interactionNotAllowed:
            return "The keyring is locked; unlock it and try again.";
        default:
            return std::nullopt;
    }
}

namespace {

// Not matching the schema name means a search compares only the attributes, so an item stored
// under another schema with the same service and account is found too. The entry with the null
// name ends the attribute list. The schema is static, so the pointer stays valid for the life of
// the program.
const SecretSchema* schema() {
    static const SecretSchema s = {"app.miravo.GenericPassword",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// These deleters let unique_ptr release GLib and libsecret objects on every return path.
// unique_ptr skips its deleter for a null pointer, so none of them has to check for null.
struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct HashUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
// Frees the list nodes and also drops the reference the list holds on each item, so an item taken
// from the list must not be used after it.
struct ItemListFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};

int statusOf(const GError* error) {
    return keychainStatusOf(error);
}

class SecretServiceKeychain : public Keychain {
public:
    ReadResult read(const std::string& service, const std::string& account, bool allowInteraction) override {
        // Secrets are loaded as part of the search, since the item is asked for its secret right
        // after. Unlocking, which may show the user a prompt, is requested only when interaction
        // is allowed.
        int flags = SECRET_SEARCH_LOAD_SECRETS | (allowInteraction ? SECRET_SEARCH_UNLOCK : 0);
        GList* found = nullptr;
        if (int status = search(service, account, static_cast<SecretSearchFlags>(flags), &found); status != 0)
            return {status, {}};
        std::unique_ptr<GList, ItemListFree> items(found);
        // A successful search has at least one item, so the head of the list can be dereferenced.
        // The secret comes back as a reference of its own, or null if it was not loaded.
        std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(SECRET_ITEM(items->data)));
        if (!value) {
            // The item sits behind a locked collection and was not (or could not be) unlocked.
            return {allowInteraction ? KeychainStatus::userCanceled : KeychainStatus::interactionNotAllowed, {}};
        }
        // The length comes from the service's value, not from a terminator, so a secret with zero
        // bytes inside keeps them. The bytes belong to `value` and are copied into the result
        // before it is released.
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return {KeychainStatus::success, std::string(bytes, length)};
    }

    // Replaces the secret of the first item found and never creates one: with no match the caller
    // gets itemNotFound and can turn to `add`.
    int update(const std::string& service, const std::string& account, const std::string& data) override {
        GList* found = nullptr;
        if (int status = search(service, account, SECRET_SEARCH_NONE, &found); status != 0) return status;
        std::unique_ptr<GList, ItemListFree> items(found);
        SecretItem* item = SECRET_ITEM(items->data);
        // A locked item is refused here, so an update does not go on to a write that would need
        // the keyring unlocked.
        if (secret_item_get_locked(item)) return KeychainStatus::interactionNotAllowed;
        std::unique_ptr<SecretValue, ValueUnref> value(
            secret_value_new(data.data(), static_cast<gssize>(data.size()), "text/plain"));
        GError* error = nullptr;
        if (!secret_item_set_secret_sync(item, value.get(), nullptr, &error)) {
            std::unique_ptr<GError, GErrorFree> owned(error);
            // The status is worked out before `owned` goes out of scope and frees the error.
            return statusOf(error);
        }
        return KeychainStatus::success;
    }

    // Stores the secret in the default collection under the given label. An existing item with the
    // same attributes is replaced, so adding the same service and account twice succeeds and
    // leaves one item instead of two.
    int add(const std::string& service, const std::string& account, const std::string& data,
            const std::string& label) override {
        std::unique_ptr<SecretService, GObjectUnref> secrets;
        if (int status = connect(secrets); status != 0) return status;
        GError* error = nullptr;
        std::unique_ptr<SecretCollection, GObjectUnref> collection(secret_collection_for_alias_sync(
            secrets.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
        // The error is checked before the collection, because null without an error means
        // something else: the service answered, but no default collection is set.
        if (error) {
            std::unique_ptr<GError, GErrorFree> owned(error);
            return statusOf(error);
        }
        // Without a default keyring, creating one would ask the user for a password.
        if (!collection) return KeychainStatus::noDefaultKeychain;
        if (secret_collection_get_locked(collection.get())) return KeychainStatus::interactionNotAllowed;
        auto attributes = attributesFor(service, account);
        std::unique_ptr<SecretValue, ValueUnref> value(
            secret_value_new(data.data(), static_cast<gssize>(data.size()), "text/plain"));
        std::unique_ptr<SecretItem, GObjectUnref> item(
            secret_item_create_sync(collection.get(), schema(), attributes.get(), label.c_str(), value.get(),
                                    SECRET_ITEM_CREATE_REPLACE, nullptr, &error));
        if (!item) {
            std::unique_ptr<GError, GErrorFree> owned(error);
            // A failure may come without an error, and `keychainStatusOf` dereferences its
            // argument, so null gets a status of its own.
            return error ? statusOf(error) : KeychainStatus::internalComponent;
        }
        return KeychainStatus::success;
    }

    int remove(const std::string& service, const std::string& account) override {
        GList* found = nullptr;
        // Asks for all matches, because an ordinary search returns just one and would leave
        // duplicates behind.
        if (int status = search(service, account, SECRET_SEARCH_ALL, &found); status != 0) return status;
        std::unique_ptr<GList, ItemListFree> items(found);
        // Stops at the first failure and undoes nothing: if the second of three items cannot be
        // deleted, the first is gone and the other two remain.
        for (GList* l = items.get(); l; l = l->next) {
            // Declared inside the loop so that each call starts with a null error, as GLib
            // requires.
            GError* error = nullptr;
            if (!secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, &error)) {
                std::unique_ptr<GError, GErrorFree> owned(error);
                return error ? statusOf(error) : KeychainStatus::internalComponent;
            }
        }
        return KeychainStatus::success;
    }

private:
    // Fills `out` only on success. Every failure becomes notAvailable, whatever the error says.
    static int connect(std::unique_ptr<SecretService, GObjectUnref>& out) {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (!service) {
            // No session bus to reach, so no secret service can answer.
            std::unique_ptr<GError, GErrorFree> owned(error);
            return KeychainStatus::notAvailable;
        }
        out.reset(service);
        return KeychainStatus::success;
    }

    static std::unique_ptr<GHashTable, HashUnref> attributesFor(const std::string& service,
                                                                const std::string& account) {
        // The table frees its keys and values with g_free, so both must be heap copies made by
        // g_strdup. The key names have to match those in the schema.
        std::unique_ptr<GHashTable, HashUnref> table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
        g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(service.c_str()));
        g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(account.c_str()));
        return table;
    }

    // Finds the items (the first, unlocked preferred, unless ALL is asked) into `out`; itemNotFound
    // when there are none.
    static int search(const std::string& service, const std::string& account, SecretSearchFlags flags, GList** out) {
        std::unique_ptr<SecretService, GObjectUnref> secrets;
        if (int status = connect(secrets); status != 0) return status;
        auto attributes = attributesFor(service, account);
        GError* error = nullptr;
        GList* items = secret_service_search_sync(secrets.get(), schema(), attributes.get(), flags, nullptr, &error);
        // The error decides, not the list. The list is released here as well, because `out` is not
        // set on this path and the caller would never see it.
        if (error) {
            std::unique_ptr<GError, GErrorFree> owned(error);
            g_list_free_full(items, g_object_unref);
            return statusOf(error);
        }
        // No error and no list means nothing matched. Success therefore promises a list with at
        // least one item, which the caller owns and must free.
        if (!items) return KeychainStatus::itemNotFound;
        *out = items;
        return KeychainStatus::success;
    }
};

}  // namespace

// Needs a non-null error. Codes have meaning only within their domain, so the domain is compared
// first; whatever matches no rule ends as internalComponent.
int keychainStatusOf(const GError* error) {
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        return KeychainStatus::interactionNotAllowed;
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            // Nobody owns the name, nothing can be started for it, or there is no bus at all.
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FORK_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
            case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
            case G_DBUS_ERROR_SPAWN_FILE_INVALID:
            case G_DBUS_ERROR_SPAWN_NO_MEMORY:
                return KeychainStatus::notAvailable;
            // The service may well be there but did not do what was asked: a call that gets no
            // reply (G_DBUS_ERROR_NO_REPLY), for example, lands here and not under notAvailable.
            default:
                return KeychainStatus::internalComponent;
        }
    }
    // Here the connection itself failed, below the level of D-Bus replies. A missing socket or a
    // closed pipe counts as no service, while a timeout (G_IO_ERROR_TIMED_OUT) counts as
    // internalComponent.
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_NOT_FOUND:
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_NOT_CONNECTED:
            case G_IO_ERROR_CLOSED:
            case G_IO_ERROR_BROKEN_PIPE:
                return KeychainStatus::notAvailable;
            default:
                return KeychainStatus::internalComponent;
        }
    }
    // A service that answered and refused, timed out or failed.
    return KeychainStatus::internalComponent;
}

Keychain& Keychain::system() {
    // Built on the first call and shared by all callers, who get a reference and do not own it.
    // C++ makes this initialisation happen once even if several threads call at the same time.
    static SecretServiceKeychain keychain;
    return keychain;
}

}  // namespace platform
