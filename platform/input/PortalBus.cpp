#include "platform/input/PortalBus.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace platform::portal {

namespace {
constexpr const char* requestInterface = "org.freedesktop.portal.Request";
constexpr int callTimeout = 5000;
}  // namespace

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
        } else {
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "u", &variant);
            const dbus_uint32_t u = std::get<std::uint32_t>(value);
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, &u);
        }
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&dict, &entry);
    }
    dbus_message_iter_close_container(args, &dict);
}

void appendPath(DBusMessageIter* args, const std::string& objectPath) {
    const char* p = objectPath.c_str();
    dbus_message_iter_append_basic(args, DBUS_TYPE_OBJECT_PATH, &p);
}

void appendString(DBusMessageIter* args, const std::string& text) {
    const char* s = text.c_str();
    dbus_message_iter_append_basic(args, DBUS_TYPE_STRING, &s);
}

Options readOptions(DBusMessageIter* args) {
    Options out;
    if (dbus_message_iter_get_arg_type(args) != DBUS_TYPE_ARRAY) return out;
    DBusMessageIter dict;
    dbus_message_iter_recurse(args, &dict);
    for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
        DBusMessageIter entry, variant;
        dbus_message_iter_recurse(&dict, &entry);
        const char* key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        dbus_message_iter_next(&entry);
        dbus_message_iter_recurse(&entry, &variant);
        const int type = dbus_message_iter_get_arg_type(&variant);
        if (type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH) {
            const char* s = nullptr;
            dbus_message_iter_get_basic(&variant, &s);
            out[key] = std::string(s);
        } else if (type == DBUS_TYPE_UINT32) {
            dbus_uint32_t u = 0;
            dbus_message_iter_get_basic(&variant, &u);
            out[key] = static_cast<std::uint32_t>(u);
        }
    }
    return out;
}

std::string stringOf(const Options& options, const std::string& key) {
    auto found = options.find(key);
    if (found == options.end()) return {};
    const auto* text = std::get_if<std::string>(&found->second);
    return text ? *text : std::string();
}

std::string nextToken() {
    static std::atomic<unsigned> count{0};
    return "miravo" + std::to_string(::getpid()) + "_" + std::to_string(++count);
}

Bus::Bus() {
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    connection_ = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    if (connection_) dbus_connection_set_exit_on_disconnect(connection_, false);
}

Bus::~Bus() {
    if (!connection_) return;
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
}

bool Bus::connected() const {
    return connection_ && dbus_connection_get_is_connected(connection_);
}

namespace {
Message send(DBusConnection* connection, DBusMessage* request) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, request, callTimeout, &error);
    dbus_message_unref(request);
    dbus_error_free(&error);
    return Message(reply);
}
bool returned(const Message& reply) {
    return reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
}
}  // namespace

std::optional<std::uint32_t> Bus::version(const char* interface) const {
    if (!connected()) return std::nullopt;
    DBusMessage* get = dbus_message_new_method_call(name, path, "org.freedesktop.DBus.Properties", "Get");
    const char* property = "version";
    dbus_message_append_args(get, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    auto reply = send(connection_, get);
    if (!returned(reply)) return std::nullopt;
    DBusMessageIter args, variant;
    dbus_message_iter_init(reply.get(), &args);
    if (dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_VARIANT) return std::nullopt;
    dbus_message_iter_recurse(&args, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_UINT32) return std::nullopt;
    dbus_uint32_t value = 0;
    dbus_message_iter_get_basic(&variant, &value);
    return value;
}

std::optional<Answer> Bus::request(const char* interface, const char* method, const Arguments& before, Options options,
                                   std::chrono::milliseconds wait, const std::function<bool()>& cancelled) const {
    if (!connected()) return std::nullopt;
    const std::string token = nextToken();
    options["handle_token"] = token;
    // Subscribed before the call: the answer may come before the reply that names the request object.
    std::string sender = dbus_bus_get_unique_name(connection_);
    sender = sender.substr(1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    const std::string expected = std::string(path) + "/request/" + sender + "/" + token;
    const std::string rule =
        "type='signal',interface='" + std::string(requestInterface) + "',member='Response',path='" + expected + "'";
    dbus_bus_add_match(connection_, rule.c_str(), nullptr);

    DBusMessage* message = dbus_message_new_method_call(name, path, interface, method);
    DBusMessageIter args;
    dbus_message_iter_init_append(message, &args);
    if (before) before(&args);
    appendOptions(&args, options);
    auto reply = send(connection_, message);
    std::optional<Answer> answer;
    if (returned(reply)) {
        const char* handle = nullptr;
        dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID);
        const std::string request = handle ? handle : expected;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (!answer && std::chrono::steady_clock::now() < deadline && !(cancelled && cancelled()) &&
               pump(std::chrono::milliseconds(200))) {
            while (auto m = next()) {
                if (!dbus_message_is_signal(m.get(), requestInterface, "Response")) continue;
                const char* from = dbus_message_get_path(m.get());
                if (!from || request != from) continue;
                DBusMessageIter results;
                dbus_message_iter_init(m.get(), &results);
                Answer got;
                if (dbus_message_iter_get_arg_type(&results) == DBUS_TYPE_UINT32) {
                    dbus_uint32_t code = 2;
                    dbus_message_iter_get_basic(&results, &code);
                    got.code = code;
                }
                dbus_message_iter_next(&results);
                got.results = readOptions(&results);
                answer = got;
                break;
            }
        }
    }
    dbus_bus_remove_match(connection_, rule.c_str(), nullptr);
    return answer;
}

bool Bus::call(const char* interface, const char* method, const Arguments& arguments) const {
    if (!connected()) return false;
    DBusMessage* message = dbus_message_new_method_call(name, path, interface, method);
    DBusMessageIter args;
    dbus_message_iter_init_append(message, &args);
    if (arguments) arguments(&args);
    return returned(send(connection_, message));
}

void Bus::subscribe(const std::string& rule) const {
    if (connected()) dbus_bus_add_match(connection_, rule.c_str(), nullptr);
}

bool Bus::pump(std::chrono::milliseconds wait) const {
    return connected() && dbus_connection_read_write(connection_, static_cast<int>(std::max<long>(1, wait.count())));
}

Message Bus::next() const {
    return Message(connected() ? dbus_connection_pop_message(connection_) : nullptr);
}

}  // namespace platform::portal
