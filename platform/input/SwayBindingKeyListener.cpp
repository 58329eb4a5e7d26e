#include "platform/input/SwayBindingKeyListener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/desktop/SwayIpc.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "platform/input/ListenerRun.h"
#include "platform/input/SwayConfigBindings.h"
#include "platform/process/ProcessTable.h"

namespace platform {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// sway answers in a millisecond; a compositor that takes this long is stuck.
constexpr auto answerWait = 1s;
// How often the listener's thread looks up from its wait to see whether it was stopped.
constexpr auto eventStep = 100ms;
// How often a compositor in another binding mode than its default is asked again.
constexpr auto modeStep = 500ms;

std::string sessionVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// xkb numbers the keys as X does: the Linux code plus 8.
std::string xkbCode(std::uint32_t code) {
    return std::to_string(code + 8);
}

// The names the key has in the layouts we know, as a configuration's bindsym may name it.
std::vector<std::string> keysyms(std::uint32_t code) {
    switch (code) {
        case keycode::rightAlt:
            return {"Alt_R", "ISO_Level3_Shift"};
        case keycode::rightControl:
            return {"Control_R"};
        case keycode::rightMeta:
            return {"Super_R"};
        case keycode::fn:
            return {"XF86Fn"};
        default:
            return {};
    }
}

// The modifiers sway sees held while the key is down: Right Alt is Alt on some layouts and AltGr on others.
std::vector<std::string> heldModifiers(std::uint32_t code) {
    switch (code) {
        case keycode::rightAlt:
            return {"Mod1", "Mod5"};
        case keycode::rightControl:
            return {"Ctrl"};
        case keycode::rightMeta:
            return {"Mod4"};
        default:
            return {};
    }
}

// The printable keys of a keyboard (xkb codes): the digits' row, the three letter rows with their punctuation,
// the space bar and the extra key beside the left Shift.
std::vector<int> printableKeys() {
    std::vector<int> codes;
    for (int code = 10; code <= 21; ++code) codes.push_back(code);
    for (int code = 24; code <= 35; ++code) codes.push_back(code);
    for (int code = 38; code <= 49; ++code) codes.push_back(code);
    for (int code = 51; code <= 61; ++code) codes.push_back(code);
    codes.push_back(65);
    codes.push_back(94);
    return codes;
}

struct Commands {
    std::string bind;
    std::string unbind;
};

// The key's own press and release.
std::vector<Commands> ownBindings(std::uint32_t code) {
    const auto key = xkbCode(code);
    return {{"bindcode --no-repeat " + key + " " + SwayBindingKeyListener::pressCommand, "unbindcode " + key},
            {"bindcode --release " + key + " " + SwayBindingKeyListener::releaseCommand,
             "unbindcode --release " + key}};
}

// The modifier keys (xkb codes): Ctrl, Shift, Alt, Super of either hand, and Caps Lock.
constexpr int modifierKeys[] = {37, 50, 62, 64, 66, 105, 108, 133, 134};

// A key typed, or another modifier pressed, with the key held: sway forgets the key's release after either.
// Released with the key's modifier held, it runs one of these (the release of a modifier is matched without
// its own modifier); a printable key typed with Shift held as well runs the Shift variant.
std::vector<Commands> typingBindings(std::uint32_t code) {
    std::vector<Commands> out;
    const auto own = static_cast<int>(code + 8);
    for (const auto& modifier : heldModifiers(code)) {
        auto add = [&](const std::string& combination) {
            out.push_back({"bindcode --release " + combination + " " + SwayBindingKeyListener::typingCommand,
                           "unbindcode --release " + combination});
        };
        for (int key : printableKeys()) {
            add(modifier + "+" + std::to_string(key));
            add(modifier + "+Shift+" + std::to_string(key));
        }
        for (int key : modifierKeys) {
            if (key != own) add(modifier + "+" + std::to_string(key));
        }
    }
    return out;
}

std::string joined(const std::vector<Commands>& commands, std::string Commands::*which) {
    std::string out;
    for (const auto& command : commands) out += (out.empty() ? "" : "; ") + command.*which;
    return out;
}

// The process that serves this session's Wayland display, as the kernel says.
std::optional<pid_t> waylandCompositor() {
    std::string display = sessionVariable("WAYLAND_DISPLAY");
    if (display.empty()) display = "wayland-0";
    const std::string path = display[0] == '/' ? display : sessionVariable("XDG_RUNTIME_DIR") + "/" + display;
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    std::optional<pid_t> pid;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0)
        pid = credentials.pid;
    ::close(fd);
    return pid;
}

// Whether every command of a run_command reply succeeded; the first error otherwise.
std::optional<std::string> failure(const std::string& reply) {
    const auto answers = nlohmann::json::parse(reply, nullptr, false);
    if (!answers.is_array()) return std::string("an answer that is not sway's");
    for (const auto& answer : answers) {
        if (answer.is_object() && answer.value("success", false)) continue;
        return answer.is_object() ? answer.value("error", std::string("no reason given")) : "no reason given";
    }
    return std::nullopt;
}

// What a copy of ours bound, written down before it binds: the compositor, the copy, and how to unbind.
struct Record {
    pid_t compositor = 0;
    pid_t owner = 0;
    std::uint64_t ownerStart = 0;
    std::vector<std::string> unbind;

    static std::optional<Record> read(const fs::path& path) {
        auto text = readFileContents(path);
        if (!text) return std::nullopt;
        const auto json = nlohmann::json::parse(*text, nullptr, false);
        if (!json.is_object()) return std::nullopt;
        Record record;
        record.compositor = json.value("compositor", 0);
        record.owner = json.value("owner", 0);
        record.ownerStart = json.value("ownerStart", std::uint64_t{0});
        const auto unbind = json.find("unbind");
        if (unbind == json.end() || !unbind->is_array()) return std::nullopt;
        for (const auto& command : *unbind) {
            // Only what our own copies write: never a command a file planted here could make us run.
            if (!command.is_string()) return std::nullopt;
            const std::string text = command.get<std::string>();
            if (text.rfind("unbindcode ", 0) != 0 || text.find_first_of(";,\n") != std::string::npos)
                return std::nullopt;
            record.unbind.push_back(text);
        }
        return record;
    }
    void write(const fs::path& path) const {
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        ::chmod(path.parent_path().c_str(), 0700);
        const nlohmann::json json{
            {"compositor", compositor}, {"owner", owner}, {"ownerStart", ownerStart}, {"unbind", unbind}};
        writeFileAtomically(path, json.dump());
    }
    bool ownerAlive() const {
        const auto start = ProcessTable::startTime(owner);
        return start && *start == ownerStart && ProcessTable::isAlive(owner);
    }
};

}  // namespace

// Its mutex is held while bindings change too: once stop() returns nothing of ours is bound.
struct SwayBindingKeyListener::Run : ListenerRun {
    std::uint32_t watched = 0;
    std::string socket;
    fs::path record;
    std::unique_ptr<SwayIpc> commands;
    std::vector<std::string> bound;   // how to unbind the key's own bindings
    std::vector<std::string> typing;  // how to unbind the typing bindings while the key is held
    bool down = false;

    // Ended, with nothing of ours left bound. Under the mutex.
    void endUnbound(const std::string& reason, bool offered) {
        if (!live()) return;
        unbindAll();
        endLocked(reason, offered);
    }
    void end(const std::string& reason, bool offered) {
        std::lock_guard lock(mutex);
        endUnbound(reason, offered);
    }
    void lose(const std::string& reason) {
        std::lock_guard lock(mutex);
        // The compositor is gone or going: its bindings with it.
        bound.clear();
        typing.clear();
        loseLocked(reason);
    }
    // Under the mutex.
    void run(const std::string& commandsText) {
        if (!commands || commandsText.empty()) return;
        try {
            commands->request(SwayIpc::Request::runCommand, commandsText, answerWait);
        } catch (const SwayIpc::Error&) {
            // The compositor is gone: nothing of ours is bound in it any more.
        }
    }
    void unbindTyping() {
        std::string text;
        for (const auto& command : typing) text += (text.empty() ? "" : "; ") + command;
        typing.clear();
        run(text);
    }
    void unbindAll() {
        unbindTyping();
        std::string text;
        for (const auto& command : bound) text += (text.empty() ? "" : "; ") + command;
        bound.clear();
        run(text);
        std::error_code ignored;
        if (!record.empty()) fs::remove(record, ignored);
    }

    void pressed() {
        std::lock_guard lock(mutex);
        if (!live()) return;
        // A press while the key is down: its release went unseen.
        if (down) eventLocked(KeyEvent::Kind::release, watched);
        down = true;
        eventLocked(KeyEvent::Kind::press, watched);
        const auto more = typingBindings(watched);
        for (const auto& command : more) typing.push_back(command.unbind);
        run(joined(more, &Commands::bind));
    }
    void released() {
        std::lock_guard lock(mutex);
        if (!live() || !down) return;
        down = false;
        eventLocked(KeyEvent::Kind::release, watched);
        unbindTyping();
    }
    void typed() {
        std::lock_guard lock(mutex);
        if (!live() || !down) return;
        // Which key it was is nobody's business: a key that no keyboard has stands for it.
        eventLocked(KeyEvent::Kind::press, 0);
        eventLocked(KeyEvent::Kind::release, 0);
        down = false;
        eventLocked(KeyEvent::Kind::release, watched);
        unbindTyping();
    }
};

namespace {

using BindingRun = SwayBindingKeyListener::Run;

// The binding event's run, sorted: ours, another binding of our key alone (another program's over ours), or
// someone else's.
void handleBindingRun(BindingRun& run, const std::string& payload) {
    const auto event = nlohmann::json::parse(payload, nullptr, false);
    if (!event.is_object() || event.value("change", "") != "run") return;
    const auto binding = event.find("binding");
    if (binding == event.end() || !binding->is_object()) return;
    const std::string command = binding->value("command", "");
    if (command == SwayBindingKeyListener::pressCommand) return run.pressed();
    if (command == SwayBindingKeyListener::releaseCommand) return run.released();
    if (command == SwayBindingKeyListener::typingCommand) return run.typed();
    const auto mask = binding->find("event_state_mask");
    const bool alone = mask == binding->end() || (mask->is_array() && mask->empty());
    const auto code = binding->value("input_code", 0);
    if (alone && code > 0 && std::to_string(code) == xkbCode(run.watched)) {
        // Another program bound the key over ours: its binding is its own, and stays. Which of ours it replaced
        // sway does not say, but when it ran does: with the key up, at a press; with the key down, at the release.
        {
            std::lock_guard lock(run.mutex);
            const auto own = ownBindings(run.watched);
            std::erase(run.bound, run.down ? own[1].unbind : own[0].unbind);
        }
        run.end("another program took the key's binding in sway (" + command + ")", true);
    }
}

// The user's own binding of the key alone in sway's configuration, as a line of it; empty when there is none.
std::string configBinding(SwayIpc& ipc, std::uint32_t code) {
    const auto reply = nlohmann::json::parse(ipc.request(SwayIpc::Request::getConfig, "", answerWait), nullptr, false);
    const std::string config = reply.is_object() ? reply.value("config", "") : "";
    std::string home = sessionVariable("XDG_CONFIG_HOME");
    if (home.empty()) home = sessionVariable("HOME") + "/.config";
    const auto bindings = SwayConfigBindings::parse(config, fs::path(home) / "sway", [](const fs::path& path) {
        return readFileContents(path);
    });
    const auto found = SwayConfigBindings::of(bindings, code, keysyms(code));
    return found ? found->line : std::string();
}

// Binds the key, under the run's mutex: at start, and again after sway reloaded its configuration (which drops
// every binding made at run time). False when the road ended.
bool bindKey(BindingRun& run, pid_t compositor) {
    if (const auto line = configBinding(*run.commands, run.watched); !line.empty()) {
        run.endUnbound("sway's configuration binds the key already (" + line + ")", true);
        return false;
    }
    const auto own = ownBindings(run.watched);
    Record record;
    record.compositor = compositor;
    record.owner = ::getpid();
    record.ownerStart = ProcessTable::startTime(::getpid()).value_or(0);
    for (const auto& command : own) record.unbind.push_back(command.unbind);
    for (const auto& command : typingBindings(run.watched)) record.unbind.push_back(command.unbind);
    try {
        if (!run.record.empty()) record.write(run.record);
    } catch (const std::exception&) {
        // Without the record only a crash leaves the bindings behind, until sway restarts.
    }
    const auto refused =
        failure(run.commands->request(SwayIpc::Request::runCommand, joined(own, &Commands::bind), answerWait));
    run.bound.clear();
    for (const auto& command : own) run.bound.push_back(command.unbind);
    if (!refused) return true;
    run.endUnbound("sway refused the key's binding (" + *refused + ")", true);
    return false;
}

// A workspace event of the change "reload": sway read its configuration again.
bool isReload(const SwayIpc::Message& event) {
    if (!event.is(SwayIpc::Event::workspace)) return false;
    const auto json = nlohmann::json::parse(event.payload, nullptr, false);
    return json.is_object() && json.value("change", "") == "reload";
}

void serveBindings(BindingRun& run) {
    std::unique_ptr<SwayIpc> events;
    pid_t compositor = 0;
    try {
        auto commands = std::make_unique<SwayIpc>(run.socket);
        events = std::make_unique<SwayIpc>(run.socket);
        // Only the compositor's own socket: anyone may name a socket in SWAYSOCK.
        const auto served = waylandCompositor();
        if (!served || commands->peer().pid != *served || commands->peer().uid != ::getuid() ||
            events->peer().pid != *served)
            return run.end("the socket named by SWAYSOCK is not served by this session's compositor", true);
        compositor = *served;
        // A binding made now would go into the mode the user is in (resize, say), and leave with it.
        while (!run.stopping) {
            const auto mode = nlohmann::json::parse(
                commands->request(SwayIpc::Request::getBindingState, "", answerWait), nullptr, false);
            if (mode.is_object() && mode.value("name", "") == "default") break;
            std::this_thread::sleep_for(modeStep);
        }
        if (!events->subscribe({"binding", "workspace", "shutdown"}, answerWait))
            return run.end("sway refused to report its key bindings", true);

        std::lock_guard lock(run.mutex);
        if (!run.live()) return;
        // What a copy of ours that died left bound in this compositor.
        if (auto left = Record::read(run.record); left && left->compositor == compositor) {
            if (left->owner != ::getpid() && left->ownerAlive())
                return run.endLocked("another copy of Miravo holds the key's bindings in sway", true);
            std::string text;
            for (const auto& command : left->unbind) text += (text.empty() ? "" : "; ") + command;
            commands->request(SwayIpc::Request::runCommand, text, answerWait);
        }
        run.commands = std::move(commands);
        if (!bindKey(run, compositor)) return;
    } catch (const SwayIpc::Error& error) {
        if (error.kind() == SwayIpc::Error::Kind::unavailable)
            return run.end(std::string("sway's control socket does not answer (") + error.what() + ")", true);
        return run.lose(error.what());
    }
    while (!run.stopping) {
        try {
            auto event = events->nextEvent(eventStep);
            if (!event) continue;
            if (event->is(SwayIpc::Event::shutdown)) return run.lose("sway is quitting");
            if (event->is(SwayIpc::Event::binding)) handleBindingRun(run, event->payload);
            if (isReload(*event)) {
                std::lock_guard lock(run.mutex);
                if (!run.live()) return;
                // The typing bindings went with the rest; the key's release binding comes back.
                run.typing.clear();
                if (!bindKey(run, compositor)) return;
            }
        } catch (const SwayIpc::Error& error) {
            return run.lose(error.what());
        }
    }
}

}  // namespace

SwayBindingKeyListener::SwayBindingKeyListener(std::string socket, fs::path record)
    : socket_(std::move(socket)), record_(std::move(record)) {}

SwayBindingKeyListener::~SwayBindingKeyListener() {
    stop();
}

std::string SwayBindingKeyListener::defaultSocket() {
    return SwayIpc::sessionSocket();
}

fs::path SwayBindingKeyListener::defaultRecord() {
    const std::string runtime = sessionVariable("XDG_RUNTIME_DIR");
    if (runtime.empty() || runtime[0] != '/') return {};
    return fs::path(runtime) / "Miravo" / "sway-bindings.json";
}

bool SwayBindingKeyListener::isAvailable() const {
    std::error_code error;
    return !socket_.empty() && fs::is_socket(socket_, error);
}

std::string SwayBindingKeyListener::unheardReason(std::uint32_t code) const {
    if (!reports(code)) return KeyListener::unheardReason(code);
    try {
        SwayIpc ipc(socket_);
        if (const auto line = configBinding(ipc, code); !line.empty())
            return "sway's configuration binds it already (" + line + ")";
    } catch (const SwayIpc::Error&) {
        // Not reached now: start() says why.
    }
    return {};
}

void SwayBindingKeyListener::start(Handlers handlers) {
    stop();
    auto run = std::make_shared<Run>();
    run->handlers = std::move(handlers);
    run->watched = watched_.load();
    run->socket = socket_;
    run->record = record_;
    {
        std::lock_guard lock(mutex_);
        run_ = run;
    }
    std::thread([run] { serveBindings(*run); }).detach();
}

void SwayBindingKeyListener::stop() {
    const auto run = stopRun(mutex_, run_);
    if (!run) return;
    std::lock_guard lock(run->mutex);
    run->unbindAll();
}

}  // namespace platform
