/*
 * Keeps the focused window up to date on a background thread. run() connects, subscribes and reads
 * the tree, then reads it whole again after an event instead of working out the change from the
 * event. focusedInSwayTree() turns that JSON into a window, which current() hands out under the
 * mutex. A connection error clears the window and leads to a new attempt.
 */
#include "platform/desktop/SwayWindowFocus.h"

#include <unistd.h>

#include "platform/desktop/SwayIpc.h"
#include "platform/foundation/Json.h"

namespace platform {

namespace {

// Searches depth first, tiled children before floating ones. The result points into `node`'s tree,
// which must outlive it.
const nlohmann::json* focusedNode(const nlohmann::json& node) {
    if (!node.is_object()) return nullptr;
    if (node.value("focused", false)) return &node;
    for (const char* children : {"nodes", "floating_nodes"}) {
        auto found = node.find(children);
        if (found == node.end() || !found->is_array()) continue;
        for (const auto& child : *found) {
            if (const auto* focused = focusedNode(child)) return focused;
        }
    }
    return nullptr;
}

std::string stringAt(const nlohmann::json& node, const char* key) {
    auto found = node.find(key);
    return found != node.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::optional<FocusedWindow> focusedInSwayTree(const std::string& tree) {
    const auto parsed = nlohmann::json::parse(tree, nullptr, false);
    const auto* node = focusedNode(parsed);
    if (!node) return std::nullopt;
    const auto type = stringAt(*node, "type");
    // Focus on an empty workspace lands on a node of type "workspace", which is no window.
    if (type != "con" && type != "floating_con") return std::nullopt;
    auto id = node->find("id");
    if (id == node->end() || !id->is_number_integer()) return std::nullopt;
    FocusedWindow window;
    window.id = std::to_string(id->get<long long>());
    if (auto pid = node->find("pid"); pid != node->end() && pid->is_number_integer() && pid->get<long long>() > 0)
        window.pid = static_cast<std::int32_t>(pid->get<long long>());
    window.appId = stringAt(*node, "app_id");
    if (window.appId.empty()) {
        if (auto x = node->find("window_properties"); x != node->end() && x->is_object()) window.appId = stringAt(*x, "class");
    }
    return window;
}

SwayWindowFocus::SwayWindowFocus(std::string socket, std::optional<uid_t> owner)
    : socket_(std::move(socket)), owner_(owner.value_or(::getuid())) {
    // Started last, since run() uses the other members at once.
    thread_ = std::thread([this] { run(); });
}

SwayWindowFocus::~SwayWindowFocus() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

std::optional<FocusedWindow> SwayWindowFocus::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void SwayWindowFocus::run() {
    const auto tell = [this](std::optional<FocusedWindow> window, bool known) {
        std::lock_guard lock(mutex_);
        current_ = std::move(window);
        known_ = known;
    };
    while (!stopping_) {
        try {
            SwayIpc ipc(socket_);
            // Only the compositor of this user's session says where the focus is.
            if (ipc.peer().uid != owner_) return;
            // Subscribing comes before the first read, so a focus change in between arrives as an
            // event. A refusal ends the thread for good.
            if (!ipc.subscribe({"window", "workspace"}, answerWait)) return;
            tell(focusedInSwayTree(ipc.request(SwayIpc::Request::getTree, "", answerWait)), true);
            while (!stopping_) {
                // No event within 200 ms: look at stopping_ again.
                if (!ipc.nextEvent(stopCheck)) continue;
                tell(focusedInSwayTree(ipc.request(SwayIpc::Request::getTree, "", answerWait)), true);
            }
        } catch (const SwayIpc::Error&) {
            // A compositor that went away, or has not come yet: asked again in a moment.
            tell(std::nullopt, false);
        }
        // About a second between attempts, in 200 ms slices so that the destructor's join() is not
        // held up for all of it.
        for (int i = 0; i < 5 && !stopping_; ++i) std::this_thread::sleep_for(stopCheck);
    }
}

}  // namespace platform
