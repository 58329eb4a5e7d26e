#pragma once
// The running application's accessibility tree read with libatspi, as screen readers read it, and the
// X server's picture of a window, for the session tests that drive the binary. Include it after every
// other header: X11's macros (None, Status, Bool) clash with their names.
#include <QImage>
#include <QString>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <atspi/atspi.h>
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
    AtspiAccessible* object = nullptr;  // owned by the walk's holder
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

// Every node of the accessible application of `pid`, freshly read (no cached states), or as a screen
// reader holds it: a reader learns once which interfaces an object has (where it is drawn among them)
// and keeps that, while the application's events keep the rest of what it holds current.
class Tree {
public:
    enum class Reading { afresh, asAReaderKeepsIt };
    explicit Tree(pid_t pid, Reading reading = Reading::afresh) : reading_(reading) {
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
    void walk(AtspiAccessible* object, int depth) {
        if (depth > 40) return;
        // The library keeps which interfaces an object has, and clearing the application reaches only
        // the objects it listed: Qt offers no screen box for a control while it has no size on screen.
        if (reading_ == Reading::afresh)
            atspi_accessible_clear_cache(object);
        else if (GArray* interfaces = atspi_accessible_get_interfaces(object)) {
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

    Reading reading_;
    std::vector<AtspiAccessible*> held_;
    std::vector<Node> nodes_;
};

// The node's "Press" action, as a screen reader's activate command runs it.
inline bool press(const Node& node) {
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
    AtspiComponent* component = atspi_accessible_get_component_iface(node.object);
    if (!component) return box;
    if (AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
        box = {rect->x, rect->y, rect->width, rect->height};
        g_free(rect);
    }
    g_object_unref(component);
    return box;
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
