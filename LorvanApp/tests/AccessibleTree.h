#pragma once
// The running application's accessibility tree read over the accessibility bus as screen readers read
// it, and the X server's picture of a window, for the session tests that drive the binary. Include it
// after every other header: X11's macros (None, Status, Bool) clash with their names.
#include <QImage>
#include <QString>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace shell_session {

// One node of the application's accessibility tree, with the few things the tests ask of it.
struct Node {
    std::string name;
    std::string description;
    AtspiRole role = ATSPI_ROLE_INVALID;
    bool selected = false;
    bool focused = false;
    bool showing = false;  // on screen: Qt also lists the items it hides
    bool enabled = false;
    int depth = 0;  // 1 for the application's windows
    // Read as a reader keeps it: the library's object, owned by the walk's holder. Read afresh: none,
    // and the application's bus name and object path say where it is served.
    AtspiAccessible* object = nullptr;
    std::string bus;
    std::string path;
};

// Joins the accessibility bus, once per process. Once it has known an application for 15 s, libatspi
// gives up on each of its replies after 0.8 s and reads on as if there were nothing: on a loaded machine
// the sanitizer build answers later than that, so names came back empty, and a press the application
// had carried out was reported failed and pressed again, which toggled a control back.
inline bool joinAccessibilityBus() {
    static const bool joined = [] {
        if (atspi_init() < 0) return false;
        atspi_set_timeout(10'000, 30'000);
        return true;
    }();
    return joined;
}

inline std::string text(gchar* value) {
    std::string out = value ? value : "";
    g_free(value);
    return out;
}

namespace bus {

struct Unref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, Unref>;

// One method call to an object on the accessibility bus, its arguments appended by the caller.
struct Call {
    Message request;
    Call(const std::string& service, const std::string& path, const char* interface, const char* method)
        : request(dbus_message_new_method_call(service.c_str(), path.c_str(), interface, method)) {}
    // Properties.Get of one accessibility property.
    static Call property(const std::string& service, const std::string& path, const char* interface,
                         const char* name) {
        Call call(service, path, DBUS_INTERFACE_PROPERTIES, "Get");
        dbus_message_append_args(call.request.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                                 DBUS_TYPE_INVALID);
        return call;
    }
    Call&& with(int type, const void* value) && {
        DBusMessageIter in;
        dbus_message_iter_init_append(request.get(), &in);
        dbus_message_iter_append_basic(&in, type, value);
        return std::move(*this);
    }
};

// Sends every call before waiting for any answer, so the application answers them back to back instead
// of one round trip each; an error or a missing answer gives none.
inline std::vector<Message> all(std::vector<Call> calls) {
    DBusConnection* connection = atspi_get_a11y_bus();
    std::vector<DBusPendingCall*> pending(calls.size(), nullptr);
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (connection && calls[i].request)
            dbus_connection_send_with_reply(connection, calls[i].request.get(), &pending[i], 30'000);
    if (connection) dbus_connection_flush(connection);
    std::vector<Message> replies;
    replies.reserve(pending.size());
    for (DBusPendingCall* call : pending) {
        DBusMessage* reply = nullptr;
        if (call) {
            dbus_pending_call_block(call);
            reply = dbus_pending_call_steal_reply(call);
            dbus_pending_call_unref(call);
        }
        if (reply && dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            dbus_message_unref(reply);
            reply = nullptr;
        }
        replies.emplace_back(reply);
    }
    return replies;
}
inline Message one(Call call) {
    std::vector<Call> calls;
    calls.push_back(std::move(call));
    return std::move(all(std::move(calls)).front());
}

// The reply's first value, looking through a variant (a property's value).
inline bool first(DBusMessage* reply, DBusMessageIter& value) {
    if (!reply || !dbus_message_iter_init(reply, &value)) return false;
    if (dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_VARIANT) {
        DBusMessageIter inner;
        dbus_message_iter_recurse(&value, &inner);
        value = inner;
    }
    return true;
}
inline std::string string(DBusMessage* reply) {
    DBusMessageIter value;
    if (!first(reply, value) || dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_STRING) return {};
    const char* text = nullptr;
    dbus_message_iter_get_basic(&value, &text);
    return text ? text : "";
}
template <class Number>
Number number(DBusMessage* reply, int type, Number otherwise) {
    DBusMessageIter value;
    if (!first(reply, value) || dbus_message_iter_get_arg_type(&value) != type) return otherwise;
    Number out{};
    dbus_message_iter_get_basic(&value, &out);
    return out;
}
// The members of an array reply of basic values (the state words, the interface names).
template <class Value>
std::vector<Value> array(DBusMessage* reply, int type) {
    std::vector<Value> out;
    DBusMessageIter value, item;
    if (!first(reply, value) || dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_ARRAY) return out;
    for (dbus_message_iter_recurse(&value, &item); dbus_message_iter_get_arg_type(&item) == type;
         dbus_message_iter_next(&item)) {
        Value member{};
        dbus_message_iter_get_basic(&item, &member);
        out.push_back(member);
    }
    return out;
}
inline std::vector<std::string> strings(DBusMessage* reply) {
    std::vector<std::string> out;
    for (const char* text : array<const char*>(reply, DBUS_TYPE_STRING)) out.emplace_back(text ? text : "");
    return out;
}
// An array of object references, (bus name, object path) each: an object's children.
inline std::vector<std::pair<std::string, std::string>> references(DBusMessage* reply) {
    std::vector<std::pair<std::string, std::string>> out;
    DBusMessageIter value, item;
    if (!first(reply, value) || dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_ARRAY) return out;
    for (dbus_message_iter_recurse(&value, &item); dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_STRUCT;
         dbus_message_iter_next(&item)) {
        DBusMessageIter field;
        dbus_message_iter_recurse(&item, &field);
        const char* service = nullptr;
        const char* path = nullptr;
        if (dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_STRING) continue;
        dbus_message_iter_get_basic(&field, &service);
        if (!dbus_message_iter_next(&field) || dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_OBJECT_PATH) continue;
        dbus_message_iter_get_basic(&field, &path);
        out.emplace_back(service, path);
    }
    return out;
}

inline const char* const accessible = "org.a11y.atspi.Accessible";

}  // namespace bus

// Every node of the accessible application of `pid`, freshly read (no cached states), or as a screen
// reader holds it: a reader learns once which interfaces an object has (where it is drawn among them)
// and keeps that, while the application's events keep the rest of what it holds current.
class Tree {
public:
    enum class Reading { afresh, asAReaderKeepsIt };
    explicit Tree(pid_t pid, Reading reading = Reading::afresh) {
        if (reading == Reading::afresh) {
            readAfresh(pid);
            return;
        }
        AtspiAccessible* desktop = atspi_get_desktop(0);
        const int apps = atspi_accessible_get_child_count(desktop, nullptr);
        for (int i = 0; i < apps; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (!app) continue;
            held_.push_back(app);
            if (atspi_accessible_get_process_id(app, nullptr) != static_cast<guint>(pid)) continue;
            atspi_accessible_clear_cache(app);
            walk(app, 0);
        }
        g_object_unref(desktop);
    }
    ~Tree() {
        for (auto* object : held_) g_object_unref(object);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    const std::vector<Node>& nodes() const { return nodes_; }
    const Node* find(const std::function<bool(const Node&)>& match) const {
        for (const auto& node : nodes_)
            if (match(node)) return &node;
        return nullptr;
    }
    const Node* named(const std::string& name) const {
        return find([&](const Node& node) { return node.name == name; });
    }
    // A node of that name on screen.
    const Node* shown(const std::string& name) const {
        return find([&](const Node& node) { return node.name == name && node.showing; });
    }
    // A button of that name (the sidebar's sections and the panes' tabs are buttons that carry the
    // selected state).
    const Node* tab(const std::string& name) const {
        return find([&](const Node& node) { return node.name == name && node.role == ATSPI_ROLE_PUSH_BUTTON; });
    }
    // The innermost focused node: focus scopes around it (a scrolling pane) report the focus too.
    const Node* focused() const {
        const Node* innermost = nullptr;
        for (const auto& node : nodes_)
            if (node.focused) innermost = &node;
        return innermost;
    }

private:
    // Straight from the application, a level of the tree at a time with every question of the level asked
    // at once: asked one by one through the library, a read of a few hundred nodes took most of a second
    // of the sanitizer build's time, and the session cases read the tree hundreds of times.
    void readAfresh(pid_t pid) {
        const std::string registry = "org.a11y.atspi.Registry";
        const std::string root = "/org/a11y/atspi/accessible/root";
        std::vector<std::pair<std::string, std::string>> applications;
        {
            auto listed = bus::references(bus::one(bus::Call(registry, root, bus::accessible, "GetChildren")).get());
            std::vector<bus::Call> owners;
            for (const auto& [service, path] : listed)
                owners.push_back(bus::Call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                           "GetConnectionUnixProcessID")
                                     .with(DBUS_TYPE_STRING, &service));
            const auto replies = bus::all(std::move(owners));
            for (std::size_t i = 0; i < listed.size(); ++i)
                if (bus::number<std::uint32_t>(replies[i].get(), DBUS_TYPE_UINT32, 0) == static_cast<std::uint32_t>(pid))
                    applications.push_back(listed[i]);
        }
        struct Read {
            Node node;
            std::vector<std::size_t> children;
        };
        std::vector<Read> read;
        std::vector<std::size_t> level;
        for (const auto& [service, path] : applications) {
            level.push_back(read.size());
            read.push_back({Node{.depth = 0, .bus = service, .path = path}, {}});
        }
        std::vector<std::size_t> tops = level;
        while (!level.empty()) {
            constexpr std::size_t asked = 5;
            std::vector<bus::Call> calls;
            for (const std::size_t index : level) {
                const Node& node = read[index].node;
                calls.push_back(bus::Call::property(node.bus, node.path, bus::accessible, "Name"));
                calls.push_back(bus::Call::property(node.bus, node.path, bus::accessible, "Description"));
                calls.push_back(bus::Call(node.bus, node.path, bus::accessible, "GetRole"));
                calls.push_back(bus::Call(node.bus, node.path, bus::accessible, "GetState"));
                calls.push_back(bus::Call(node.bus, node.path, bus::accessible, "GetChildren"));
            }
            const auto replies = bus::all(std::move(calls));
            std::vector<std::size_t> next;
            for (std::size_t i = 0; i < level.size(); ++i) {
                const auto* reply = &replies[i * asked];
                Node& node = read[level[i]].node;
                node.name = bus::string(reply[0].get());
                node.description = bus::string(reply[1].get());
                node.role = static_cast<AtspiRole>(
                    bus::number<std::uint32_t>(reply[2].get(), DBUS_TYPE_UINT32, ATSPI_ROLE_INVALID));
                const auto words = bus::array<std::uint32_t>(reply[3].get(), DBUS_TYPE_UINT32);
                const auto has = [&](AtspiStateType state) {
                    const auto word = static_cast<std::size_t>(state) / 32;
                    return word < words.size() && (words[word] >> (static_cast<unsigned>(state) % 32) & 1u);
                };
                node.selected = has(ATSPI_STATE_SELECTED);
                node.focused = has(ATSPI_STATE_FOCUSED);
                node.showing = has(ATSPI_STATE_SHOWING);
                node.enabled = has(ATSPI_STATE_ENABLED);
                const int depth = node.depth;  // `read` grows below: the reference does not outlive it
                if (depth >= 40) continue;
                for (const auto& [service, path] : bus::references(reply[4].get())) {
                    read[level[i]].children.push_back(read.size());
                    next.push_back(read.size());
                    read.push_back({Node{.depth = depth + 1, .bus = service, .path = path}, {}});
                }
            }
            level = std::move(next);
        }
        // In the order a walk meets them, parents before their children: the finders rely on it.
        std::vector<std::size_t> stack(tops.rbegin(), tops.rend());
        while (!stack.empty()) {
            const std::size_t index = stack.back();
            stack.pop_back();
            nodes_.push_back(std::move(read[index].node));
            const auto& children = read[index].children;
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
    }

    void walk(AtspiAccessible* object, int depth) {
        if (depth > 40) return;
        // The library keeps which interfaces an object has, and clearing the application reaches only
        // the objects it listed: Qt offers no screen box for a control while it has no size on screen.
        if (GArray* interfaces = atspi_accessible_get_interfaces(object)) {
            // Learned as it is met, hidden or not.
            for (guint i = 0; i < interfaces->len; ++i) g_free(g_array_index(interfaces, gchar*, i));
            g_array_free(interfaces, TRUE);
        }
        Node node;
        node.object = object;
        node.depth = depth;
        node.name = text(atspi_accessible_get_name(object, nullptr));
        node.description = text(atspi_accessible_get_description(object, nullptr));
        node.role = atspi_accessible_get_role(object, nullptr);
        if (AtspiStateSet* states = atspi_accessible_get_state_set(object)) {
            node.selected = atspi_state_set_contains(states, ATSPI_STATE_SELECTED);
            node.focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
            node.showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
            node.enabled = atspi_state_set_contains(states, ATSPI_STATE_ENABLED);
            g_object_unref(states);
        }
        nodes_.push_back(node);
        const int children = atspi_accessible_get_child_count(object, nullptr);
        for (int i = 0; i < children; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
            if (!child) continue;
            held_.push_back(child);
            walk(child, depth + 1);
        }
    }

    std::vector<AtspiAccessible*> held_;
    std::vector<Node> nodes_;
};

// Whether the application offers that interface for the node now.
inline bool offers(const Node& node, const char* interface) {
    const auto names = bus::strings(bus::one(bus::Call(node.bus, node.path, bus::accessible, "GetInterfaces")).get());
    return std::ranges::find(names, interface) != names.end();
}

// The node's "Press" action, as a screen reader's activate command runs it.
inline bool press(const Node& node) {
    if (!node.object) {
        const char* action = "org.a11y.atspi.Action";
        const int count = bus::number<std::int32_t>(
            bus::one(bus::Call::property(node.bus, node.path, action, "NActions")).get(), DBUS_TYPE_INT32, 0);
        for (std::int32_t i = 0; i < count; ++i) {
            if (bus::string(bus::one(bus::Call(node.bus, node.path, action, "GetName").with(DBUS_TYPE_INT32, &i)).get()) !=
                "Press")
                continue;
            return bus::number<dbus_bool_t>(
                       bus::one(bus::Call(node.bus, node.path, action, "DoAction").with(DBUS_TYPE_INT32, &i)).get(),
                       DBUS_TYPE_BOOLEAN, FALSE) != FALSE;
        }
        return false;
    }
    AtspiAction* action = atspi_accessible_get_action_iface(node.object);
    if (!action) return false;
    bool pressed = false;
    const int count = atspi_action_get_n_actions(action, nullptr);
    for (int i = 0; i < count && !pressed; ++i) {
        if (text(atspi_action_get_action_name(action, i, nullptr)) == "Press")
            pressed = atspi_action_do_action(action, i, nullptr);
    }
    g_object_unref(action);
    return pressed;
}

// Where the node lies on the screen, as {x, y, width, height}; all zero when it has no place.
struct ScreenBox {
    int x = 0, y = 0, width = 0, height = 0;
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};
inline ScreenBox screenBox(const Node& node) {
    ScreenBox box;
    if (!node.object) {
        const char* component = "org.a11y.atspi.Component";
        if (!offers(node, component)) return box;
        const std::uint32_t screen = ATSPI_COORD_TYPE_SCREEN;
        const auto reply = bus::one(bus::Call(node.bus, node.path, component, "GetExtents").with(DBUS_TYPE_UINT32, &screen));
        DBusMessageIter value, field;
        if (!bus::first(reply.get(), value) || dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_STRUCT) return box;
        dbus_message_iter_recurse(&value, &field);
        std::int32_t numbers[4] = {};
        for (auto& number : numbers) {
            if (dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_INT32) return {};
            dbus_message_iter_get_basic(&field, &number);
            dbus_message_iter_next(&field);
        }
        return {numbers[0], numbers[1], numbers[2], numbers[3]};
    }
    AtspiComponent* component = atspi_accessible_get_component_iface(node.object);
    if (!component) return box;
    if (AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
        box = {rect->x, rect->y, rect->width, rect->height};
        g_free(rect);
    }
    g_object_unref(component);
    return box;
}

// The whole text a text control holds, as a screen reader reads it; empty for a node without text.
inline std::string textOf(const Node& node) {
    if (!node.object) {
        const char* textInterface = "org.a11y.atspi.Text";
        const std::int32_t length = bus::number<std::int32_t>(
            bus::one(bus::Call::property(node.bus, node.path, textInterface, "CharacterCount")).get(), DBUS_TYPE_INT32,
            0);
        const std::int32_t start = 0;
        return bus::string(bus::one(bus::Call(node.bus, node.path, textInterface, "GetText")
                                        .with(DBUS_TYPE_INT32, &start)
                                        .with(DBUS_TYPE_INT32, &length))
                               .get());
    }
    AtspiText* field = atspi_accessible_get_text_iface(node.object);
    if (!field) return {};
    const int length = atspi_text_get_character_count(field, nullptr);
    std::string out = text(atspi_text_get_text(field, 0, length, nullptr));
    g_object_unref(field);
    return out;
}

// How many children the application lists for the node now.
inline int childCount(const Node& node) {
    if (node.object) return atspi_accessible_get_child_count(node.object, nullptr);
    return bus::number<std::int32_t>(
        bus::one(bus::Call::property(node.bus, node.path, bus::accessible, "ChildCount")).get(), DBUS_TYPE_INT32, -1);
}

// Runs a program with its arguments (no shell) and waits for it.
inline int command(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    std::vector<std::string> copy = words;
    for (auto& word : copy) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The window's picture as the X server has it; null when it cannot be read. The root window's is the
// whole screen, in the coordinates screenBox() gives.
inline QImage picture(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    if (window == 0) window = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    QImage out;
    if (XGetWindowAttributes(display, window, &attributes)) {
        XImage* image =
            XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (image) {
            out = QImage(attributes.width, attributes.height, QImage::Format_RGB32);
            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                    out.setPixel(x, y, static_cast<QRgb>(XGetPixel(image, x, y)) | 0xff000000u);
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return out;
}

// The window's picture as the X server has it, as PNG.
inline bool grab(unsigned long window, const std::filesystem::path& file) {
    const QImage image = picture(window);
    return !image.isNull() && image.save(QString::fromStdString(file.string()), "PNG");
}

}  // namespace shell_session
