/*
 * Builds and reads the portal's D-Bus arguments and carries its calls and signals over one libdbus
 * connection. Outgoing calls pass through send(), which also learns the portal's unique name from
 * the first successful reply. Until that name is known, receive() drops the signals it pops, so a
 * call must have succeeded before signals can be read. pump() moves bytes between socket and
 * queue, receive() filters the queue, and next() hands signals to the caller. request() runs the
 * same pump and receive loop itself and parks the signals it was not waiting for in held_, which
 * next() empties first.
 */
#include "platform/input/PortalBus.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>

namespace platform::portal {

namespace {
constexpr const char* requestInterface = "org.freedesktop.portal.Request";
constexpr const char* busName = "org.freedesktop.DBus";
// When 256 signals are already held, the next one pushes out the oldest, so the newest 256 remain.
constexpr std::size_t heldLimit = 256;

// The signature of the one value the iterator stands on, not of the whole message. libdbus
// allocates the text, so it is copied and freed here. A failed allocation gives an empty string,
// which matches none of the signatures compared against, so the argument is turned down.
std::string signatureOf(DBusMessageIter* iter) {
    char* signature = dbus_message_iter_get_signature(iter);
    std::string out = signature ? signature : "";
    dbus_free(signature);
    return out;
}

// Goes through appendOptions so that each text is wrapped in a variant, as a{sv} demands. This
// closes a circle (appendOptions, appendShortcuts, appendTexts, appendOptions) that ends here,
// because these options hold nothing but strings.
void appendTexts(DBusMessageIter* args, const std::map<std::string, std::string>& texts) {
    Options options;
    for (const auto& [key, text] : texts) options[key] = text;
    appendOptions(args, options);
}


// The texts of a shortcut's a{sv}: its string values; others are skipped.
std::map<std::string, std::string> readTexts(DBusMessageIter* dict) {
    // Checking the type of each value is still needed after the outer signature was checked: a{sv}
    // says nothing about what is inside a variant.
    std::map<std::string, std::string> out;
    forEachEntry(dict, [&](const char* key, DBusMessageIter* value) {
        if (dbus_message_iter_get_arg_type(value) != DBUS_TYPE_STRING) return;
        const char* text = nullptr;
        dbus_message_iter_get_basic(value, &text);
        out[key] = text;
    });
    return out;
}

// An a(sa{sv}) whose signature was checked.
Shortcuts readShortcuts(DBusMessageIter* list) {
    Shortcuts out;
    DBusMessageIter items;
    dbus_message_iter_recurse(list, &items);
    for (; dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&items)) {
        DBusMessageIter fields;
        dbus_message_iter_recurse(&items, &fields);
        Shortcut shortcut;
        const char* id = nullptr;
        dbus_message_iter_get_basic(&fields, &id);
        shortcut.id = id;
        dbus_message_iter_next(&fields);
        shortcut.texts = readTexts(&fields);
        out.push_back(std::move(shortcut));
    }
    return out;
}
}  // namespace

// Calls `visit` in message order, with the iterator already inside the variant, so its type is
// that of the content. The key points into the message's memory: copy it if it must outlive the
// message. An empty dictionary makes no call, and a key sent twice is visited twice, so with the
// readers here the later value wins.
void forEachEntry(DBusMessageIter* dict, const std::function<void(const char* key, DBusMessageIter* value)>& visit) {
    DBusMessageIter entries;
    dbus_message_iter_recurse(dict, &entries);
    for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&entries)) {
        DBusMessageIter entry, variant;
        dbus_message_iter_recurse(&entries, &entry);
        const char* key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        dbus_message_iter_next(&entry);
        dbus_message_iter_recurse(&entry, &variant);
        visit(key, &variant);
    }
}

// Writes an a{sv} even when there are no options, because the empty array still counts in the
// call's signature. A variant must be told its content's signature on opening, hence one branch
// per alternative of Value; a new alternative needs its own branch here, as the last one takes
// whatever is neither text nor number. Containers are closed innermost first, and the parent
// iterator must not be appended to while a child is open.
void appendOptions(DBusMessageIter* args, const Options& options) {
    DBusMessageIter dict;
    dbus_message_iter_open_container(args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    for (const auto& [key, value] : options) {
        DBusMessageIter entry, variant;
        dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        const char* k = key.c_str();
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &k);
        if (const auto* text = std::get_if<std::string>(&value)) {
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &variant);
            const char* s = text->c_str();
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &s);
        } else if (const auto* number = std::get_if<std::uint32_t>(&value)) {
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "u", &variant);
            const dbus_uint32_t u = *number;
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, &u);
        } else {
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "a(sa{sv})", &variant);
            appendShortcuts(&variant, std::get<Shortcuts>(value));
        }
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&dict, &entry);
    }
    dbus_message_iter_close_container(args, &dict);
}

void appendShortcuts(DBusMessageIter* args, const Shortcuts& shortcuts) {
    DBusMessageIter list;
    dbus_message_iter_open_container(args, DBUS_TYPE_ARRAY, "(sa{sv})", &list);
    for (const auto& shortcut : shortcuts) {
        DBusMessageIter entry;
        dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &entry);
        // The fields must go in the order of (sa{sv}): the id, then the texts.
        appendString(&entry, shortcut.id);
        appendTexts(&entry, shortcut.texts);
        dbus_message_iter_close_container(&list, &entry);
    }
    dbus_message_iter_close_container(args, &list);
}

void appendPath(DBusMessageIter* args, const std::string& objectPath) {
    const char* p = objectPath.c_str();
    dbus_message_iter_append_basic(args, DBUS_TYPE_OBJECT_PATH, &p);
}

// libdbus takes the address of the char pointer, not the pointer itself, hence the local; it
// copies the bytes, so `text` need not outlive the call. It must be valid UTF-8.
void appendString(DBusMessageIter* args, const std::string& text) {
    const char* s = text.c_str();
    dbus_message_iter_append_basic(args, DBUS_TYPE_STRING, &s);
}

// Adds to `out` without clearing it, and overwrites keys already there. `failure` is set only when
// false is returned.
bool readOptions(DBusMessageIter* args, Options& out, std::string& failure) {
    const std::string signature = signatureOf(args);
    if (signature != "a{sv}") {
        failure = "an a{sv} was expected, not \"" + signature + "\"";
        return false;
    }
    forEachEntry(args, [&](const char* key, DBusMessageIter* value) {
        const int type = dbus_message_iter_get_arg_type(value);
        // Object paths are kept as plain strings, so stringOf() finds a handle whichever of the
        // two types the portal used.
        if (type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH) {
            const char* s = nullptr;
            dbus_message_iter_get_basic(value, &s);
            out[key] = std::string(s);
        } else if (type == DBUS_TYPE_UINT32) {
            dbus_uint32_t u = 0;
            dbus_message_iter_get_basic(value, &u);
            out[key] = static_cast<std::uint32_t>(u);
        } else if (signatureOf(value) == "a(sa{sv})") {
            out[key] = readShortcuts(value);
        }
    });
    return true;
}

// `out` is replaced as a whole on success and left as it was on false.
bool readShortcutList(DBusMessageIter* args, Shortcuts& out) {
    if (signatureOf(args) != "a(sa{sv})") return false;
    out = readShortcuts(args);
    return true;
}

// A missing key, a value of another type and an empty text all come back as an empty string; a
// caller that must tell them apart has to look in the options itself.
std::string stringOf(const Options& options, const std::string& key) {
    auto found = options.find(key);
    if (found == options.end()) return {};
    const auto* text = std::get_if<std::string>(&found->second);
    return text ? *text : std::string();
}

// An empty list that is present is returned as an empty list, which differs from nothing.
std::optional<Shortcuts> shortcutsOf(const Options& options, const std::string& key) {
    auto found = options.find(key);
    if (found == options.end()) return std::nullopt;
    const auto* list = std::get_if<Shortcuts>(&found->second);
    return list ? std::optional<Shortcuts>(*list) : std::nullopt;
}

// The generator is shared by the whole process, so the lock is needed when several threads, each
// with its own Bus, ask at once.
std::string nextToken() {
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    std::uint64_t value = 0;
    {
        std::lock_guard lock(mutex);
        value = generator();
    }
    // Seven characters of prefix, 16 hex digits and the closing zero make exactly 24 bytes; a
    // longer prefix needs a larger buffer, or snprintf cuts digits off the token.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "miravo_%016llx", static_cast<unsigned long long>(value));
    return buffer;
}

// Threading is set up before the connection is made, as other threads may use libdbus too. On
// failure connection_ stays null, and connected() reports false from then on.
Bus::Bus() {
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    connection_ = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    if (!connection_) return;
    // By default libdbus ends the whole process when a bus connection obtained this way drops;
    // here a drop should only turn connected() false.
    dbus_connection_set_exit_on_disconnect(connection_, false);
    // The bus itself tells when the portal's connection goes: its sessions go with it, and no Closed comes.
    const std::string rule = std::string("type='signal',sender='") + busName + "',interface='" + busName +
                             "',member='NameOwnerChanged',arg0='" + name + "'";
    dbus_bus_add_match(connection_, rule.c_str(), nullptr);
}

// A private connection must be closed before its last reference is given up; unref alone does not
// close it.
Bus::~Bus() {
    if (!connection_) return;
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
}

// Once ownerLeft_ is set nothing clears it, so even a restarted portal is reached only through a
// new Bus.
bool Bus::connected() const {
    return connection_ && dbus_connection_get_is_connected(connection_) && !ownerLeft_;
}

// The portal's departure is looked at first; the other text also covers a connection that was
// never made.
std::string Bus::closedReason() const {
    if (ownerLeft_) return "the desktop portal left the session bus";
    return "the session bus closed";
}

// Compares unique names such as \":1.42\", which the bus itself writes into each message. False
// for everything while owner_ is empty.
bool Bus::fromPortal(DBusMessage* message) const {
    const char* sender = dbus_message_get_sender(message);
    return sender && !owner_.empty() && owner_ == sender;
}

// Takes over `request` and releases it, so callers must not touch it afterwards. They must have
// checked connected() first, as connection_ is used without a check. Blocks for up to `wait`; a
// null Message means the call failed. Signals arriving meanwhile stay in libdbus's queue for
// receive().
Message Bus::send(DBusMessage* request, std::chrono::milliseconds wait) const {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(connection_, request, static_cast<int>(wait.count()), &error);
    dbus_message_unref(request);
    dbus_error_free(&error);
    if (reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN && owner_.empty()) {
        // Only the connection that owns the name can reply to a call sent to it.
        if (const char* sender = dbus_message_get_sender(reply)) owner_ = sender;
    }
    return Message(reply);
}

namespace {
// A null reply counts as not returned. The signature check is what allows callers to read the
// arguments without testing each type.
bool returned(const Message& reply, const char* signature) {
    return reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
           dbus_message_has_signature(reply.get(), signature);
}
}  // namespace

std::optional<std::uint32_t> Bus::version(const char* interface, std::chrono::milliseconds wait) const {
    if (!connected()) return std::nullopt;
    DBusMessage* get = dbus_message_new_method_call(name, path, "org.freedesktop.DBus.Properties", "Get");
    const char* property = "version";
    dbus_message_append_args(get, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    auto reply = send(get, wait);
    if (!returned(reply, "v")) return std::nullopt;
    DBusMessageIter args, variant;
    dbus_message_iter_init(reply.get(), &args);
    dbus_message_iter_recurse(&args, &variant);
    // The signature \"v\" leaves the content open, so its type is checked before it is read as a
    // number.
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_UINT32) return std::nullopt;
    dbus_uint32_t value = 0;
    dbus_message_iter_get_basic(&variant, &value);
    return value;
}

// Makes the call, then waits for the Response signal on the request object's path. `wait` covers
// that second part alone; the call itself has the default limit of send(). Each way out after
// subscribing passes the removal of the match rule at the end.
Outcome Bus::request(const char* interface, const char* method, const Arguments& before, Options options,
                     std::chrono::milliseconds wait, const std::function<bool()>& cancelled) const {
    Outcome outcome;
    if (!connected()) {
        outcome.failure = closedReason();
        return outcome;
    }
    const std::string token = nextToken();
    // Replaces any handle_token the caller put in, since the path below is computed from this one.
    options["handle_token"] = token;
    // Subscribed before the call: the answer may come before the reply that names the request object.
    std::string sender = dbus_bus_get_unique_name(connection_);
    // The path uses the unique name without its colon and with dots as underscores: \":1.42\"
    // becomes \"1_42\", giving /org/freedesktop/portal/desktop/request/1_42/ followed by the
    // token.
    sender = sender.substr(1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    const std::string expected = std::string(path) + "/request/" + sender + "/" + token;
    const std::string rule = std::string("type='signal',sender='") + name + "',interface='" + requestInterface +
                             "',member='Response',path='" + expected + "'";
    // With no error argument this does not wait for the bus to confirm. The order still holds,
    // because the rule leaves on the same connection ahead of the call.
    dbus_bus_add_match(connection_, rule.c_str(), nullptr);

    DBusMessage* message = dbus_message_new_method_call(name, path, interface, method);
    DBusMessageIter args;
    dbus_message_iter_init_append(message, &args);
    if (before) before(&args);
    appendOptions(&args, options);
    auto reply = send(message);
    const std::string call = std::string(method);
    if (!returned(reply, "o")) {
        outcome.failure = !reply ? "the desktop portal did not answer " + call
                          : dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR
                              ? "the desktop portal refused " + call + " (" + dbus_message_get_error_name(reply.get()) +
                                    ")"
                              : "the desktop portal's reply to " + call + " had the signature \"" +
                                    dbus_message_get_signature(reply.get()) + "\"";
    } else {
        const char* handle = nullptr;
        dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID);
        // The handle in the reply decides which Response counts, not the computed path.
        const std::string request = handle ? handle : expected;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        // Slices of up to 200 ms let the deadline and `cancelled` be looked at again while the
        // portal is silent. If receive() sees the portal leave, the next pump() returns false and
        // ends the wait.
        while (!outcome.answer && outcome.failure.empty() && std::chrono::steady_clock::now() < deadline &&
               !(cancelled && cancelled()) && pump(std::chrono::milliseconds(200))) {
            while (auto m = receive()) {
                const char* from = dbus_message_get_path(m.get());
                if (!dbus_message_is_signal(m.get(), requestInterface, "Response") || !from || request != from) {
                    // Bounded: a portal that floods us while we wait loses its oldest signals, not our memory.
                    if (held_.size() == heldLimit) held_.pop_front();
                    held_.push_back(std::move(m));
                    continue;
                }
                // Checked before any argument is read. The failure text also ends the outer loop,
                // so a malformed answer is not waited past.
                if (!dbus_message_has_signature(m.get(), "ua{sv}")) {
                    outcome.failure = "the desktop portal's answer to " + call + " had the signature \"" +
                                      dbus_message_get_signature(m.get()) + "\"";
                    break;
                }
                DBusMessageIter results;
                dbus_message_iter_init(m.get(), &results);
                Answer got;
                dbus_uint32_t code = 2;
                dbus_message_iter_get_basic(&results, &code);
                got.code = code;
                dbus_message_iter_next(&results);
                std::string failure;
                // The result can be ignored: the signature checked above guarantees an a{sv} here.
                readOptions(&results, got.results, failure);
                outcome.answer = std::move(got);
                break;
            }
        }
        // A lost connection is named before a cancellation, and that before a timeout. `cancelled`
        // is asked again here, so it should stay true once it has turned true. The time is cut to
        // whole seconds: 1500 ms reads as 1 s.
        if (!outcome.answer && outcome.failure.empty()) {
            outcome.failure = !connected() ? closedReason()
                              : (cancelled && cancelled())
                                  ? "stopped while waiting for the answer to " + call
                                  : "no answer to " + call + " within " +
                                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) +
                                        " s";
        }
    }
    // Without this each request would leave one more rule on the bus for the life of the
    // connection.
    dbus_bus_remove_match(connection_, rule.c_str(), nullptr);
    return outcome;
}

// Blocks until the reply comes or the default limit of send() passes. The reply's arguments are
// not read, and `arguments` may be empty for a method that takes none.
bool Bus::call(const char* interface, const char* method, const Arguments& arguments) const {
    if (!connected()) return false;
    DBusMessage* message = dbus_message_new_method_call(name, path, interface, method);
    DBusMessageIter args;
    dbus_message_iter_init_append(message, &args);
    if (arguments) arguments(&args);
    auto reply = send(message);
    return reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
}

// Does nothing when not connected, and does not report it. Rules add up, and next() returns
// signals from all of them, so the caller must look at interface, path and member.
void Bus::subscribe(const std::string& interface, const std::string& objectPath, const std::string& member) const {
    if (!connected()) return;
    std::string rule = std::string("type='signal',sender='") + name + "',interface='" + interface + "',path='" +
                       objectPath + "'";
    if (!member.empty()) rule += ",member='" + member + "'";
    dbus_bus_add_match(connection_, rule.c_str(), nullptr);
}

bool Bus::pump(std::chrono::milliseconds wait) const {
    // At least 1 ms, because libdbus takes -1 as no limit. True means the connection still stands,
    // not that a message came.
    return connected() && dbus_connection_read_write(connection_, static_cast<int>(std::max<long>(1, wait.count())));
}

// Does not read from the socket: pump() has to run for new signals to show up. Held signals were
// popped earlier than anything still queued, so giving them first keeps the order.
Message Bus::next() const {
    if (!held_.empty()) {
        auto message = std::move(held_.front());
        held_.pop_front();
        return message;
    }
    return receive();
}

// Pops until a signal from the portal turns up or the queue is empty; what it passes over is
// released by Message.
Message Bus::receive() const {
    if (!connection_) return nullptr;
    while (Message message{dbus_connection_pop_message(connection_)}) {
        if (dbus_message_get_type(message.get()) != DBUS_MESSAGE_TYPE_SIGNAL) continue;
        if (dbus_message_is_signal(message.get(), busName, "NameOwnerChanged")) {
            const char* sender = dbus_message_get_sender(message.get());
            const char* owned = nullptr;
            const char* before = nullptr;
            const char* after = nullptr;
            // With owner_ \":1.42\", a new owner of \"\" or \":1.99\" means the portal is gone,
            // while \":1.42\" is the late news of the portal starting and changes nothing. While
            // owner_ is empty there is no portal to lose.
            if (sender && std::string(sender) == busName &&
                dbus_message_get_args(message.get(), nullptr, DBUS_TYPE_STRING, &owned, DBUS_TYPE_STRING, &before,
                                      DBUS_TYPE_STRING, &after, DBUS_TYPE_INVALID) &&
                std::string(owned) == name && !owner_.empty() && owner_ != after) {
                ownerLeft_ = true;
            }
            // Ownership news is used up here, whether or not it concerned the portal, and does not
            // reach callers.
            continue;
        }
        // Signals are sent to us by anyone who likes; a match rule's sender does not hold back one addressed
        // to us.
        if (fromPortal(message.get())) return message;
    }
    return nullptr;
}

}  // namespace platform::portal
