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
#include <map>
#include <memory>
#include <optional>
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
    bool checked = false;
    bool focused = false;
    bool showing = false;  // on screen: Qt also lists the items it hides
    bool enabled = false;
    bool active = false;  // a window: the one the toolkit sends typed keys to
    int depth = 0;  // 1 for the application's windows
    // Where the application serves it: its bus name and object path.
    std::string bus;
    std::string path;
    // The interfaces a reader learned when it first met it; none when read afresh.
    std::optional<std::vector<std::string>> kept;
};

// Joins the accessibility bus, once per process.
inline bool joinAccessibilityBus() {
    static const bool joined = atspi_init() >= 0;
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
    Message request;  // none: nothing asked, no answer
    Call() = default;
    Call(const std::string& service, const std::string& path, const char* interface, const char* method)
        : request(dbus_message_new_method_call(service.c_str(), path.c_str(), interface, method)) {}
    // Properties.Get of one accessibility property.
    static Call property(const std::string& service, const std::string& path, const char* interface, const char* name) {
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
// of one round trip each; an error or a missing answer gives none. Each may take 30 s: on a loaded machine
// the sanitizer build answers late, and a reply given up on too soon read as an empty name, or as a press
// that failed although the application carried it out (pressed again, it toggled a control back).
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
        if (!dbus_message_iter_next(&field) || dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_OBJECT_PATH)
            continue;
        dbus_message_iter_get_basic(&field, &path);
        out.emplace_back(service, path);
    }
    return out;
}

inline const char* const accessible = "org.a11y.atspi.Accessible";

}  // namespace bus

// What a reader learned of each object's interfaces when it first met it, by bus name and object path,
// kept as long as the reader runs: libatspi keeps them so, and Qt offers no screen box for a control
// while it has no size on screen, so a control first met hidden keeps none unless it becomes a new object.
inline std::map<std::pair<std::string, std::string>, std::vector<std::string>>& learnedInterfaces() {
    static std::map<std::pair<std::string, std::string>, std::vector<std::string>> learned;
    return learned;
}

// Every node of the accessible application of `pid`, freshly read, or as a screen reader holds it: a
// reader learns once which interfaces an object has (where it is drawn among them) and keeps that, and
// reads the rest anew (libatspi holds no more than that of a Qt application).
// Read straight from the application, a level of the tree at a time with every question of the level
// asked at once: asked one by one through the library, a read of a few hundred nodes took most of a
// second of the sanitizer build's time, and the session cases read the tree hundreds of times.
class Tree {
public:
    enum class Reading { afresh, asAReaderKeepsIt };
    // Only the windows that `within` takes are read below themselves: a look at one small window stays
    // quick while the application's other windows hold hundreds of nodes.
    explicit Tree(pid_t pid, Reading reading = Reading::afresh, std::function<bool(const Node&)> within = {}) {
        const bool keeps = reading == Reading::asAReaderKeepsIt;
        struct Read {
            Node node;
            std::vector<std::size_t> children;
        };
        std::vector<Read> read;
        std::vector<std::size_t> level;
        for (const auto& [service, path] : applications(pid)) {
            level.push_back(read.size());
            read.push_back({Node{.depth = 0, .bus = service, .path = path}, {}});
        }
        const std::vector<std::size_t> tops = level;
        auto& learned = learnedInterfaces();
        while (!level.empty()) {
            constexpr std::size_t asked = 6;
            std::vector<bus::Call> calls;
            for (const std::size_t index : level) {
                const Node& node = read[index].node;
                calls.push_back(bus::Call::property(node.bus, node.path, bus::accessible, "Name"));
                calls.push_back(bus::Call::property(node.bus, node.path, bus::accessible, "Description"));
                calls.push_back(bus::Call(node.bus, node.path, bus::accessible, "GetRole"));
                calls.push_back(bus::Call(node.bus, node.path, bus::accessible, "GetState"));
                calls.push_back(bus::Call(node.bus, node.path, bus::accessible, "GetChildren"));
                // Learned as it is met, hidden or not.
                calls.push_back(keeps && !learned.contains({node.bus, node.path})
                                    ? bus::Call(node.bus, node.path, bus::accessible, "GetInterfaces")
                                    : bus::Call());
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
                node.checked = has(ATSPI_STATE_CHECKED);
                node.focused = has(ATSPI_STATE_FOCUSED);
                node.showing = has(ATSPI_STATE_SHOWING);
                node.enabled = has(ATSPI_STATE_ENABLED);
                node.active = has(ATSPI_STATE_ACTIVE);
                const std::pair key{node.bus, node.path};
                if (!keeps) learned.erase(key);  // as clearing the library's cache of the object forgets them
                else if (reply[5]) learned[key] = bus::strings(reply[5].get());
                if (const auto known = learned.find(key); keeps && known != learned.end()) node.kept = known->second;
                const int depth = node.depth;  // `read` grows below: the reference does not outlive it
                if (depth >= 40 || (depth == 1 && within && !within(node))) continue;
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
        return find([&](const Node& node) { return node.name == name && node.role == ATSPI_ROLE_PAGE_TAB; });
    }
    // The window that holds the first node of that name (none: an empty node).
    friend Node windowOfNode(const Tree& tree, const std::string& name) {
        Node window;
        for (const auto& node : tree.nodes_) {
            if (node.depth == 1) window = node;
            if (node.name == name) return window;
        }
        return {};
    }
    // The innermost focused node: focus scopes around it (a scrolling pane) report the focus too.
    const Node* focused() const {
        const Node* innermost = nullptr;
        for (const auto& node : nodes_)
            if (node.focused) innermost = &node;
        return innermost;
    }

private:
    // The accessible applications the process of `pid` serves, (bus name, root object path) each.
    static std::vector<std::pair<std::string, std::string>> applications(pid_t pid) {
        const auto listed =
            bus::references(bus::one(bus::Call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                               bus::accessible, "GetChildren"))
                                .get());
        std::vector<bus::Call> owners;
        for (const auto& [service, path] : listed)
            owners.push_back(
                bus::Call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetConnectionUnixProcessID")
                    .with(DBUS_TYPE_STRING, &service));
        const auto replies = bus::all(std::move(owners));
        std::vector<std::pair<std::string, std::string>> out;
        for (std::size_t i = 0; i < listed.size(); ++i)
            if (bus::number<std::uint32_t>(replies[i].get(), DBUS_TYPE_UINT32, 0) == static_cast<std::uint32_t>(pid))
                out.push_back(listed[i]);
        return out;
    }

    std::vector<Node> nodes_;
};

// Whether the node offers that interface: as the reader learned it, or as the application says now.
inline bool offers(const Node& node, const char* interface) {
    if (node.kept) return std::ranges::find(*node.kept, interface) != node.kept->end();
    const auto names = bus::strings(bus::one(bus::Call(node.bus, node.path, bus::accessible, "GetInterfaces")).get());
    return std::ranges::find(names, interface) != names.end();
}

// The node's "Press" action, as a screen reader's activate command runs it.
inline bool press(const Node& node) {
    const char* action = "org.a11y.atspi.Action";
    if (!offers(node, action)) return false;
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

// Where the node lies on the screen, as {x, y, width, height}; all zero when it has no place.
struct ScreenBox {
    int x = 0, y = 0, width = 0, height = 0;
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
    bool operator==(const ScreenBox&) const = default;
};
inline ScreenBox screenBox(const Node& node) {
    const char* component = "org.a11y.atspi.Component";
    if (!offers(node, component)) return {};
    const std::uint32_t screen = ATSPI_COORD_TYPE_SCREEN;
    const auto reply =
        bus::one(bus::Call(node.bus, node.path, component, "GetExtents").with(DBUS_TYPE_UINT32, &screen));
    DBusMessageIter value, field;
    if (!bus::first(reply.get(), value) || dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_STRUCT) return {};
    dbus_message_iter_recurse(&value, &field);
    std::int32_t numbers[4] = {};
    for (auto& number : numbers) {
        if (dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_INT32) return {};
        dbus_message_iter_get_basic(&field, &number);
        dbus_message_iter_next(&field);
    }
    return {numbers[0], numbers[1], numbers[2], numbers[3]};
}

// The whole text a text control holds, as a screen reader reads it; empty for a node without text.
inline std::string textOf(const Node& node) {
    const char* textInterface = "org.a11y.atspi.Text";
    if (!offers(node, textInterface)) return {};
    const std::int32_t length = bus::number<std::int32_t>(
        bus::one(bus::Call::property(node.bus, node.path, textInterface, "CharacterCount")).get(), DBUS_TYPE_INT32, 0);
    const std::int32_t start = 0;
    return bus::string(bus::one(bus::Call(node.bus, node.path, textInterface, "GetText")
                                    .with(DBUS_TYPE_INT32, &start)
                                    .with(DBUS_TYPE_INT32, &length))
                           .get());
}

// How many children the application lists for the node now.
inline int childCount(const Node& node) {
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

// Whether the X server sends typed keys to `window` now: it or a window inside it holds the input focus.
// A toolkit can call a control focused before the window manager has given its window the keyboard.
inline bool holdsInputFocus(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    Window at = 0;
    int revert = 0;
    XGetInputFocus(display, &at, &revert);
    bool holds = false;
    // 0 and 1 are None and PointerRoot: the keys go to no window or to the one under the pointer.
    while (at > 1 && !holds) {
        holds = at == window;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, at, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        at = at == root ? 0 : parent;
    }
    XCloseDisplay(display);
    return holds;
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
        XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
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
