#include "platform/input/GlobalShortcutsPortal.h"

#include <chrono>
#include <thread>

#include "platform/input/ListenerRun.h"
#include "platform/input/PortalBus.h"

namespace platform {

namespace {
constexpr const char* shortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* sessionInterface = "org.freedesktop.portal.Session";
constexpr auto createWait = std::chrono::seconds(10);
// Some backends never answer it; asked only where CreateSession did not list the shortcut.
constexpr auto listWait = std::chrono::seconds(5);
// The user picks the key in the desktop's own dialog.
constexpr auto bindingWait = std::chrono::minutes(2);
// The run before this one closes its session first: KDE drops the shortcut of a session that closes, also
// when a newer one has just bound it.
constexpr auto previousWait = std::chrono::seconds(20);
constexpr auto shortcutsStep = std::chrono::milliseconds(100);

const portal::Shortcut* ours(const portal::Shortcuts& list) {
    for (const auto& shortcut : list) {
        if (shortcut.id == GlobalShortcutsKeyListener::shortcutID) return &shortcut;
    }
    return nullptr;
}
}  // namespace

struct GlobalShortcutsKeyListener::Binding {
    mutable std::mutex mutex;
    std::optional<std::string> key;
};

struct GlobalShortcutsKeyListener::Run : ListenerRun {
    std::uint32_t watched = 0;
    portal::InterfaceOffer offer;
    std::shared_ptr<Binding> binding;
    std::shared_ptr<Run> previous;
    std::atomic<bool> asked{false};

    explicit Run(portal::InterfaceOffer o) : offer(std::move(o)) {}

    void learn(const std::optional<portal::Shortcuts>& list) {
        const auto* shortcut = list ? ours(*list) : nullptr;
        std::string key;
        if (shortcut) {
            auto found = shortcut->texts.find("trigger_description");
            if (found != shortcut->texts.end()) key = found->second;
        }
        {
            std::lock_guard lock(binding->mutex);
            if (binding->key == key) return;
            binding->key = key;
        }
        std::lock_guard lock(mutex);
        if (live() && handlers.changed) handlers.changed();
    }
};

namespace {

using Run = GlobalShortcutsKeyListener::Run;

portal::Outcome bind(const portal::Bus& bus, const std::string& session, const portal::Shortcuts& list,
                     const std::function<bool()>& cancelled) {
    return bus.request(
        shortcuts, "BindShortcuts",
        [&](DBusMessageIter* args) {
            portal::appendPath(args, session);
            portal::appendShortcuts(args, list);
            portal::appendString(args, "");
        },
        {}, bindingWait, cancelled);
}

std::string withFailure(std::string what, const portal::Outcome& outcome) {
    if (!outcome.failure.empty()) what += " (" + outcome.failure + ")";
    return what;
}

// One key event, or the end of the session; anything else in the message is ignored. False when the road
// ended.
bool handle(Run& run, DBusMessage* message, const std::string& session, bool& down) {
    if (dbus_message_is_signal(message, sessionInterface, "Closed")) {
        const char* from = dbus_message_get_path(message);
        if (!from || session != from) return true;
        run.end("the desktop closed the global shortcuts session", true);
        return false;
    }
    if (dbus_message_is_signal(message, shortcuts, "ShortcutsChanged")) {
        DBusMessageIter args;
        if (!dbus_message_has_signature(message, "oa(sa{sv})") || !dbus_message_iter_init(message, &args)) return true;
        const char* from = nullptr;
        dbus_message_iter_get_basic(&args, &from);
        if (session != from) return true;
        dbus_message_iter_next(&args);
        portal::Shortcuts list;
        if (portal::readShortcutList(&args, list)) run.learn(list);
        return true;
    }
    const bool activated = dbus_message_is_signal(message, shortcuts, "Activated");
    if (!activated && !dbus_message_is_signal(message, shortcuts, "Deactivated")) return true;
    if (!dbus_message_has_signature(message, "osta{sv}")) return true;
    const char* from = nullptr;
    const char* id = nullptr;
    dbus_message_get_args(message, nullptr, DBUS_TYPE_OBJECT_PATH, &from, DBUS_TYPE_STRING, &id, DBUS_TYPE_INVALID);
    if (!from || !id || session != from || std::string(id) != GlobalShortcutsKeyListener::shortcutID) return true;
    // The desktop repeats Activated while a key that repeats is held.
    run.event(activated ? KeyEvent::Kind::press : KeyEvent::Kind::release, run.watched, activated && down);
    down = activated;
    return true;
}

void serve(Run& run) {
    if (run.previous) {
        run.previous->waitDone(previousWait, run.stopping);
        run.previous.reset();
    }
    const auto offerDeadline = std::chrono::steady_clock::now() + portal::InterfaceOffer::startWait;
    while (!run.stopping && !run.offer.offered() && std::chrono::steady_clock::now() < offerDeadline) {
        run.offer.version(shortcutsStep);
    }
    if (run.stopping) return;
    const auto offered = run.offer.offered();
    if (!offered) return run.end("the desktop portal did not answer within 30 s", true);
    if (!*offered) return run.end("no desktop portal with global shortcuts answers", false);

    const portal::Bus bus;
    const std::function<bool()> cancelled = [&run] { return run.stopping.load(); };
    const portal::Shortcuts wanted{{GlobalShortcutsKeyListener::shortcutID,
                                    {{"description", GlobalShortcutsKeyListener::description}}}};
    // The same token at every start: the desktop keeps the key under it.
    auto created = bus.request(
        shortcuts, "CreateSession", nullptr,
        {{"session_handle_token", std::string(GlobalShortcutsKeyListener::sessionToken)}, {"shortcuts", wanted}},
        createWait, cancelled);
    if (run.stopping) return;
    const std::string session = created.granted() ? portal::stringOf(created->results, "session_handle") : "";
    if (session.empty()) return run.end(withFailure("the desktop portal opened no global shortcuts session", created), true);
    // Subscribed before binding: a key pressed at once is not missed.
    bus.subscribe(shortcuts, portal::path);
    bus.subscribe(sessionInterface, session, "Closed");

    auto listed = portal::shortcutsOf(created->results, "shortcuts");
    if (!listed || !ours(*listed)) {
        auto known = bus.request(
            shortcuts, "ListShortcuts", [&](DBusMessageIter* args) { portal::appendPath(args, session); }, {},
            listWait, cancelled);
        if (run.stopping) return;
        if (known.granted()) listed = portal::shortcutsOf(known->results, "shortcuts");
    }
    if (!listed || !ours(*listed)) {
        auto bound = bind(bus, session, wanted, cancelled);
        if (run.stopping) return;
        if (!bound.granted()) {
            return run.end(bound && bound->code == 1
                               ? "the desktop refused the push-to-talk shortcut"
                               : withFailure("the desktop did not bind the push-to-talk shortcut", bound),
                           true);
        }
        listed = portal::shortcutsOf(bound->results, "shortcuts");
    }
    run.learn(listed);

    bool down = false;
    while (!run.stopping) {
        if (run.asked.exchange(false)) {
            // KDE 5.27 answers at once with nothing bound and opens its settings; the key chosen there comes
            // as ShortcutsChanged. A question the user turns down leaves the key as it was.
            auto bound = bind(bus, session, wanted, cancelled);
            if (bound.granted()) {
                if (auto list = portal::shortcutsOf(bound->results, "shortcuts"); list && ours(*list)) run.learn(list);
            }
        }
        if (!bus.pump(shortcutsStep)) return run.end(bus.closedReason(), true);
        while (auto message = bus.next()) {
            if (!handle(run, message.get(), session, down)) return;
        }
    }
}

}  // namespace

GlobalShortcutsKeyListener::GlobalShortcutsKeyListener(portal::InterfaceOffer offer)
    : offer_(std::move(offer)), binding_(std::make_shared<Binding>()) {}

GlobalShortcutsKeyListener::~GlobalShortcutsKeyListener() {
    stop();
}

bool GlobalShortcutsKeyListener::isAvailable() const {
    return offer_.offered().value_or(false);
}

std::optional<std::string> GlobalShortcutsKeyListener::boundKey() const {
    std::lock_guard lock(binding_->mutex);
    return binding_->key;
}

void GlobalShortcutsKeyListener::start(Handlers handlers) {
    std::lock_guard lock(mutex_);
    auto run = std::make_shared<Run>(offer_);
    run->handlers = std::move(handlers);
    run->watched = watched_.load();
    run->binding = binding_;
    if (run_) {
        std::lock_guard stopping(run_->mutex);
        run_->stopped = true;
        run_->stopping = true;
        run->previous = std::move(run_);
    }
    run_ = run;
    std::thread([run] {
        serve(*run);
        run->finish();
    }).detach();
}

void GlobalShortcutsKeyListener::stop() {
    stopRun(mutex_, run_);
}

void GlobalShortcutsKeyListener::askDesktop() {
    std::lock_guard lock(mutex_);
    if (run_) run_->asked = true;
}

}  // namespace platform
