/*
 * Lists audio devices and application streams, and opens capture and playback streams, through the
 * PipeWire daemon. A PipeWire thread loop delivers events that keep objects_ and the default
 * device names up to date; public calls lock that loop, connect if needed, make a round trip so
 * that earlier events have arrived, and then read the mirrored state. Methods ending in Locked
 * expect the loop lock to be held, and the on... callbacks run on the loop thread, which holds it
 * too. A broken connection is torn down and built again by the next call that needs it.
 */
#include "platform/audio/PipeWireAudioBackend.h"

#include <spa/param/route.h>
#include <spa/pod/parser.h>
#include <spa/utils/result.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/audio/PipeWireInternals.h"

namespace platform {

namespace {

Props toProps(const spa_dict* dict) {
    Props props;
    if (!dict) return props;
    const spa_dict_item* item;
    spa_dict_for_each(item, dict) {
        if (item->key && item->value) props[item->key] = item->value;
    }
    return props;
}

std::string get(const Props& props, const std::string& key) {
    auto it = props.find(key);
    return it == props.end() ? std::string() : it->second;
}

// The text must be a decimal integer to its last character: "42" gives 42, while "42x", an empty
// text and a value too large for long long give nothing.
std::optional<int64_t> number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') return std::nullopt;
    return v;
}

// The "name" of a default-device metadata value: {"name":"alsa_output.…"}.
std::string metadataName(const char* json) {
    if (!json) return {};
    std::string value(json);
    auto key = value.find("\"name\"");
    if (key == std::string::npos) return {};
    // In {"name":"x"} the key is found at 1, the colon at 7 and the value's quotes at 8 and 10,
    // which gives x.
    auto open = value.find('"', value.find(':', key) + 1);
    if (open == std::string::npos) return {};
    auto close = value.find('"', open + 1);
    if (close == std::string::npos) return {};
    return value.substr(open + 1, close - open - 1);
}

}  // namespace

// PipeWire reports failures as negative errno values. Denied access gets a kind of its own, so
// that callers can tell it from other failures.
AudioBackendError refusal(int res, const std::string& what) {
    std::string reason = what + ": " + spa_strerror(res);
    if (res == -EPERM || res == -EACCES)
        return AudioBackendError(AudioBackendError::Kind::permissionDenied, reason, res);
    return AudioBackendError(AudioBackendError::Kind::failed, reason, res);
}

// Does not throw when PipeWire cannot be set up: without a loop the object stays with loop_ null,
// and without a context ensureConnectedLocked() returns false. The context is made before the loop
// starts, so no lock is needed here. The daemon itself is contacted later, on first use.
PipeWireAudioBackend::PipeWireAudioBackend() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
    loop_ = pw_thread_loop_new("miravo-pipewire", nullptr);
    if (!loop_) return;
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
    pw_thread_loop_start(loop_);
}

// The order matters: proxies and listeners go while the loop is locked, then the lock is released,
// because stopping joins the loop thread and that thread needs the lock to finish. The context
// goes before the loop it runs on.
PipeWireAudioBackend::~PipeWireAudioBackend() {
    if (!loop_) return;
    {
        Loop lock(loop_);
        disconnectLocked();
    }
    pw_thread_loop_stop(loop_);
    if (context_) pw_context_destroy(context_);
    pw_thread_loop_destroy(loop_);
}

std::shared_ptr<PwConnection> PwConnection::connect(pw_thread_loop* loop, pw_context* context) {
    std::shared_ptr<PwConnection> connection(new PwConnection(loop));
    connection->core_ = pw_context_connect(context, nullptr, 0);
    if (!connection->core_) return nullptr;
    // Static because PipeWire keeps the pointer to an event table instead of copying it, so the
    // table must outlive the listener. The other event tables here are static for the same reason.
    static const pw_core_events events = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.done = &PwConnection::onDone;
        e.error = &PwConnection::onError;
        return e;
    }();
    pw_core_add_listener(connection->core_, &connection->listener_, &events, connection.get());
    return connection;
}

// The hook is a member of this object, so it is unlinked before the core goes; a connection that
// never got a core has neither.
PwConnection::~PwConnection() {
    if (!core_) return;
    spa_hook_remove(&listener_);
    pw_core_disconnect(core_);
}

// Waiting gives up the loop lock, so the loop thread can run callbacks meanwhile; state read
// before the wait may have changed after it. False means that the time ran out or the wait failed.
bool PwConnection::waitLocked(Deadline deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    timespec until{};
    pw_thread_loop_get_time(loop_, &until, left.count());
    return pw_thread_loop_timed_wait_full(loop_, &until) == 0;
}

// Asks the daemon to echo a sequence number. It handles requests in order, so once the echo is
// back, the events caused by earlier requests have been delivered. If the sync gets number 7, the
// loop ends when onDone() stores 7. A trip left unanswered by an earlier timeout makes this return
// false at once, until its late answer arrives, so a stalled daemon does not cost a full wait on
// each call.
bool PwConnection::roundTripLocked(Deadline deadline) {
    if (broken_ || doneSeq_ != pendingSeq_) return false;
    pendingSeq_ = pw_core_sync(core_, PW_ID_CORE, pendingSeq_);
    while (doneSeq_ != pendingSeq_ && !broken_) {
        // Other signals on the loop can end the wait early, so only the passed deadline gives up;
        // otherwise the condition is tested again.
        if (!waitLocked(deadline) && std::chrono::steady_clock::now() >= deadline) return false;
    }
    return !broken_;
}

void PwConnection::onDone(void* data, uint32_t id, int seq) {
    auto* self = static_cast<PwConnection*>(data);
    if (id != PW_ID_CORE) return;
    self->doneSeq_ = seq;
    pw_thread_loop_signal(self->loop_, false);
}

void PwConnection::onError(void* data, uint32_t id, int, int res, const char*) {
    auto* self = static_cast<PwConnection*>(data);
    // An error on the core itself (the daemon went away) ends this connection; errors of other
    // proxies reach their own listeners.
    if (id == PW_ID_CORE && res == -EPIPE) {
        self->broken_ = true;
        pw_thread_loop_signal(self->loop_, false);
    }
}

// Undoes ensureConnectedLocked() and forgets what this connection reported. Listeners are removed
// before their proxies are destroyed, and proxies before objects_ is cleared, because the hooks
// live inside those objects. Our share of the connection goes after that, since the proxies belong
// to its core. Safe to repeat: each part is skipped when absent.
void PipeWireAudioBackend::disconnectLocked() {
    for (auto& [id, object] : objects_) {
        if (object->proxy) {
            spa_hook_remove(&object->objectListener);
            pw_proxy_destroy(object->proxy);
        }
    }
    objects_.clear();
    if (ownClient_) {
        // Only the hook is removed; the client proxy belongs to the core and is not destroyed
        // here.
        spa_hook_remove(&ownClientListener_);
        ownClient_ = nullptr;
    }
    withholds_ = false;
    if (registry_) {
        spa_hook_remove(&registryListener_);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        registry_ = nullptr;
    }
    // Streams made on this connection keep it until they are destroyed themselves.
    connection_.reset();
    removalWatch_.clear();
    defaultSink_.clear();
    defaultSource_.clear();
}

// A connection that is not known to be broken is returned without contacting the daemon, so
// callers that need fresh state make a round trip of their own. A broken one is dropped first,
// because its ids and defaults mean nothing to a restarted daemon. Both trips of a new connection
// share the one deadline, and failure leaves nothing half connected.
bool PipeWireAudioBackend::ensureConnectedLocked(Deadline deadline) {
    if (!context_) return false;
    if (connection_ && !connection_->broken()) return true;
    if (connection_) disconnectLocked();
    connection_ = PwConnection::connect(loop_, context_);
    if (!connection_) return false;
    registry_ = pw_core_get_registry(connection_->core(), PW_VERSION_REGISTRY, 0);
    static const pw_registry_events registryEvents = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = &PipeWireAudioBackend::onGlobal;
        e.global_remove = &PipeWireAudioBackend::onGlobalRemove;
        return e;
    }();
    pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
    // Our own client, whose permission table says what the server keeps from us; the core owns it.
    ownClient_ = pw_core_get_client(connection_->core());
    static const pw_client_events clientEvents = [] {
        pw_client_events e{};
        e.version = PW_VERSION_CLIENT_EVENTS;
        e.permissions = &PipeWireAudioBackend::onOwnPermissions;
        return e;
    }();
    if (ownClient_) pw_client_add_listener(ownClient_, &ownClientListener_, &clientEvents, this);
    // The first trip lists the globals and binds them; the second brings their properties.
    if (!connection_->roundTripLocked(deadline) || !connection_->roundTripLocked(deadline)) {
        disconnectLocked();
        return false;
    }
    return true;
}

bool PipeWireAudioBackend::roundTripLocked(Deadline deadline) {
    return connection_ && connection_->roundTripLocked(deadline);
}

// For the open calls, which throw instead of returning nothing. The extra round trip shows that an
// existing connection still answers, and brings the registry up to date before a target is looked
// up in it.
void PipeWireAudioBackend::requireAnswerLocked() {
    const auto deadline = deadlineIn(kAnswerTime);
    if (!ensureConnectedLocked(deadline))
        throw AudioBackendError(AudioBackendError::Kind::unavailable, "The PipeWire daemon cannot be reached.");
    if (!roundTripLocked(deadline)) throwUnansweredLocked("The PipeWire daemon is not answering.");
}

void PipeWireAudioBackend::throwUnansweredLocked(const std::string& what) {
    // A daemon that went away meanwhile is gone; one still connected was only slow.
    if (!connection_ || connection_->broken())
        throw AudioBackendError(AudioBackendError::Kind::unavailable, "The PipeWire daemon cannot be reached.");
    throw AudioBackendError(AudioBackendError::Kind::notAnswering, what);
}

// Records a new object of the server and binds it where later details are needed. Nodes, devices,
// clients and the "default" metadata get a listener, while ports are kept with the properties
// announced here. Other types are dropped on return.
void PipeWireAudioBackend::onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t,
                                    const spa_dict* props) {
    auto* self = static_cast<PipeWireAudioBackend*>(data);
    auto object = std::make_unique<PwObject>();
    object->owner = self;
    object->id = id;
    object->type = type ? type : "";
    object->props = toProps(props);
    bool relevant = false;
    if (object->type == PW_TYPE_INTERFACE_Node) {
        static const pw_node_events events = [] {
            pw_node_events e{};
            e.version = PW_VERSION_NODE_EVENTS;
            e.info = &PipeWireAudioBackend::onNodeInfo;
            return e;
        }();
        object->proxy = static_cast<pw_proxy*>(pw_registry_bind(self->registry_, id, type, PW_VERSION_NODE, 0));
        // The listener gets the address of the heap object, which stays the same when the
        // unique_ptr is moved into objects_ below.
        if (object->proxy) pw_proxy_add_object_listener(object->proxy, &object->objectListener, &events, object.get());
        relevant = announced(object->props);
    } else if (object->type == PW_TYPE_INTERFACE_Device) {
        static const pw_device_events events = [] {
            pw_device_events e{};
            e.version = PW_VERSION_DEVICE_EVENTS;
            e.info = &PipeWireAudioBackend::onDeviceInfo;
            e.param = &PipeWireAudioBackend::onDeviceParam;
            return e;
        }();
        object->proxy = static_cast<pw_proxy*>(pw_registry_bind(self->registry_, id, type, PW_VERSION_DEVICE, 0));
        if (object->proxy) {
            pw_proxy_add_object_listener(object->proxy, &object->objectListener, &events, object.get());
            uint32_t ids[] = {SPA_PARAM_Route};
            // Subscribing makes the device send its routes now and again when they change; they
            // arrive in onDeviceParam().
            pw_device_subscribe_params(reinterpret_cast<pw_device*>(object->proxy), ids, 1);
        }
    } else if (object->type == PW_TYPE_INTERFACE_Client) {
        static const pw_client_events events = [] {
            pw_client_events e{};
            e.version = PW_VERSION_CLIENT_EVENTS;
            e.info = &PipeWireAudioBackend::onClientInfo;
            return e;
        }();
        object->proxy = static_cast<pw_proxy*>(pw_registry_bind(self->registry_, id, type, PW_VERSION_CLIENT, 0));
        if (object->proxy) pw_proxy_add_object_listener(object->proxy, &object->objectListener, &events, object.get());
    } else if (object->type == PW_TYPE_INTERFACE_Metadata) {
        // Other metadata objects exist too, but the default sink and source are published in this
        // one.
        if (get(object->props, PW_KEY_METADATA_NAME) != "default") return;
        static const pw_metadata_events events = [] {
            pw_metadata_events e{};
            e.version = PW_VERSION_METADATA_EVENTS;
            e.property = &PipeWireAudioBackend::onMetadataProperty;
            return e;
        }();
        object->proxy = static_cast<pw_proxy*>(pw_registry_bind(self->registry_, id, type, PW_VERSION_METADATA, 0));
        if (object->proxy) pw_proxy_add_object_listener(object->proxy, &object->objectListener, &events, object.get());
    } else if (object->type != PW_TYPE_INTERFACE_Port) {
        return;
    }
    self->objects_[id] = std::move(object);
    if (relevant) self->notifyChange();
}

void PipeWireAudioBackend::onOwnPermissions(void* data, uint32_t index, uint32_t count,
                                            const pw_permission* permissions) {
    auto* self = static_cast<PipeWireAudioBackend*>(data);
    // The table may come in parts; the first starts a new answer. Its entries are the default
    // (PW_ID_ANY) and the objects given permissions of their own.
    if (index == 0) self->withholds_ = false;
    // One entry without the read bit is enough, whether it is the default or a single object,
    // because what a client may not read is hidden from it.
    for (uint32_t i = 0; i < count; ++i)
        if (!(permissions[i].permissions & PW_PERM_R)) self->withholds_ = true;
}

// Frees the record of an object that left the server and tells the streams attached to it. An id
// that was never recorded is ignored. Relevance is worked out first, because the properties are
// gone after the erase.
void PipeWireAudioBackend::onGlobalRemove(void* data, uint32_t id) {
    auto* self = static_cast<PipeWireAudioBackend*>(data);
    auto it = self->objects_.find(id);
    if (it == self->objects_.end()) return;
    bool relevant = announced(it->second->props);
    if (it->second->proxy) {
        spa_hook_remove(&it->second->objectListener);
        pw_proxy_destroy(it->second->proxy);
    }
    self->objects_.erase(it);
    if (auto watch = self->removalWatch_.find(id); watch != self->removalWatch_.end()) {
        // The list is copied and its entry erased before any stream is called, so changes to
        // removalWatch_ made during the calls cannot disturb this loop.
        auto streams = watch->second;
        self->removalWatch_.erase(watch);
        for (PipeWireStream* stream : streams) stream->interrupted("the device was removed");
    }
    if (relevant) self->notifyChange();
}

// Decides which objects are worth a change notice: audio devices, whose class starts with
// "Audio/", and application streams that record or play audio. Video nodes, ports and clients come
// and go without one.
bool PipeWireAudioBackend::announced(const Props& props) {
    const std::string mediaClass = get(props, PW_KEY_MEDIA_CLASS);
    return mediaClass.starts_with("Audio/") || mediaClass.starts_with("Stream/Input/Audio") ||
           mediaClass.starts_with("Stream/Output/Audio");
}

// Node info carries more properties than the registry announced, so they are merged into the
// record: new values replace old ones and keys not mentioned stay.
void PipeWireAudioBackend::onNodeInfo(void* data, const pw_node_info* info) {
    auto* object = static_cast<PwObject*>(data);
    if (info->change_mask & PW_NODE_CHANGE_MASK_PROPS) {
        for (auto& [k, v] : toProps(info->props)) object->props[k] = v;
    }
    if (info->change_mask & PW_NODE_CHANGE_MASK_STATE) {
        // Only entering or leaving the running state counts. A change from idle to suspended
        // leaves the flag false and notifies nobody.
        const bool running = info->state == PW_NODE_STATE_RUNNING;
        if (running != object->running) {
            object->running = running;
            // Call detection learns here that a microphone or a call's stream started or stopped.
            if (announced(object->props)) object->owner->notifyChange();
        }
    }
}

void PipeWireAudioBackend::onDeviceInfo(void* data, const pw_device_info* info) {
    auto* object = static_cast<PwObject*>(data);
    if (info->change_mask & PW_DEVICE_CHANGE_MASK_PROPS) {
        for (auto& [k, v] : toProps(info->props)) object->props[k] = v;
    }
    // The old routes may no longer hold once the parameters change; the subscription made in
    // onGlobal() brings the current ones.
    if (info->change_mask & PW_DEVICE_CHANGE_MASK_PARAMS) object->routes.clear();
}

// Reads one active route of a sound card. Direction, device and name are required, and a parameter
// without them is ignored; the info part is optional and is searched for the port type.
void PipeWireAudioBackend::onDeviceParam(void* data, int, uint32_t id, uint32_t, uint32_t, const spa_pod* param) {
    auto* object = static_cast<PwObject*>(data);
    if (id != SPA_PARAM_Route || !param) return;
    uint32_t direction = 0;
    int32_t device = -1;
    const char* name = nullptr;
    const spa_pod* info = nullptr;
    if (spa_pod_parse_object(param, SPA_TYPE_OBJECT_ParamRoute, nullptr, SPA_PARAM_ROUTE_direction,
                             SPA_POD_Id(&direction), SPA_PARAM_ROUTE_device, SPA_POD_Int(&device), SPA_PARAM_ROUTE_name,
                             SPA_POD_String(&name), SPA_PARAM_ROUTE_info, SPA_POD_OPT_Pod(&info)) < 0)
        return;
    PwObject::Route route;
    route.device = device;
    route.name = name ? name : "";
    if (info) {
        spa_pod_parser parser;
        spa_pod_frame frame;
        spa_pod_parser_pod(&parser, info);
        // The info struct holds a count followed by that many key and value strings: 2,
        // "port.type", "headset", and one more pair. A pair that cannot be parsed ends the search
        // but keeps the route.
        int32_t count = 0;
        if (spa_pod_parser_push_struct(&parser, &frame) == 0 && spa_pod_parser_get_int(&parser, &count) == 0) {
            for (int32_t i = 0; i < count; ++i) {
                const char* key = nullptr;
                const char* value = nullptr;
                if (spa_pod_parser_get(&parser, SPA_POD_String(&key), SPA_POD_String(&value), nullptr) < 0) break;
                if (key && value && std::strcmp(key, "port.type") == 0) route.portType = value;
            }
        }
    }
    // A route replaces the earlier one with the same direction and device, so there is at most one
    // for each such pair.
    std::erase_if(object->routes, [&](const auto& r) { return r.first == direction && r.second.device == device; });
    object->routes.emplace_back(direction, std::move(route));
}

void PipeWireAudioBackend::onClientInfo(void* data, const pw_client_info* info) {
    auto* object = static_cast<PwObject*>(data);
    if (info->change_mask & PW_CLIENT_CHANGE_MASK_PROPS) {
        for (auto& [k, v] : toProps(info->props)) object->props[k] = v;
    }
}

// Follows the default devices, which are stored as node names and turned into ids only when asked
// for. A null key means that all properties of the subject were removed, so both names are
// cleared; a null value clears one name, since metadataName() then returns an empty text.
int PipeWireAudioBackend::onMetadataProperty(void* data, uint32_t subject, const char* key, const char*,
                                             const char* value) {
    auto* object = static_cast<PwObject*>(data);
    auto* self = object->owner;
    if (subject != PW_ID_CORE) return 0;
    if (key == nullptr) {
        self->defaultSink_.clear();
        self->defaultSource_.clear();
    } else if (std::strcmp(key, "default.audio.sink") == 0) {
        self->defaultSink_ = metadataName(value);
    } else if (std::strcmp(key, "default.audio.source") == 0) {
        self->defaultSource_ = metadataName(value);
    } else {
        return 0;
    }
    self->notifyChange();
    return 0;
}

// Posted rather than called here, because the PipeWire callbacks that report changes hold the loop
// lock. The observers are copied under their mutex and called after it is released, so an observer
// may add or remove observers.
void PipeWireAudioBackend::notifyChange() {
    post([this] {
        std::vector<std::function<void()>> observers;
        {
            std::lock_guard lock(observersMutex_);
            for (auto& [_, o] : observers_) observers.push_back(o);
        }
        for (auto& o : observers) o();
    });
}

// Connects first, since without a connection no event would ever arrive. The result is ignored:
// the observer is registered even when the daemon is away. The loop lock is released before the
// observers' mutex is taken, so the two are not held together here.
int PipeWireAudioBackend::addChangeObserver(std::function<void()> observer) {
    {
        Loop lock(loop_);
        ensureConnectedLocked(deadlineIn(kAnswerTime));
    }
    std::lock_guard lock(observersMutex_);
    observers_[nextObserver_] = std::move(observer);
    return nextObserver_++;
}

void PipeWireAudioBackend::removeChangeObserver(int token) {
    std::lock_guard lock(observersMutex_);
    observers_.erase(token);
}

void PipeWireAudioBackend::watchRemoval(uint32_t id, PipeWireStream* stream) {
    removalWatch_[id].push_back(stream);
}

// Searches all ids, because the caller passes only the stream, and drops lists that become empty.
void PipeWireAudioBackend::unwatchRemoval(PipeWireStream* stream) {
    for (auto it = removalWatch_.begin(); it != removalWatch_.end();) {
        std::erase(it->second, stream);
        it = it->second.empty() ? removalWatch_.erase(it) : std::next(it);
    }
}

bool PipeWireAudioBackend::readyForQueryLocked() {
    const auto deadline = deadlineIn(kAnswerTime);
    if (!ensureConnectedLocked(deadline)) return false;
    // A daemon that does not answer in time (stopped, overloaded) is described by what its registry
    // last said; one that went away is not described at all.
    roundTripLocked(deadline);
    return !connection_->broken();
}

// Ports name their node in a property, so the whole map is searched. The pointers belong to
// objects_ and hold only until the loop lock is released or waited on, as the port may be removed
// then.
std::vector<const PwObject*> PipeWireAudioBackend::portsOf(uint32_t node, std::string_view direction,
                                                           bool monitors) const {
    std::vector<const PwObject*> ports;
    for (auto& [id, object] : objects_) {
        if (object->type != PW_TYPE_INTERFACE_Port) continue;
        // A port with a missing or malformed node id gives an empty optional, which equals no
        // number, so it is skipped.
        if (number(get(object->props, PW_KEY_NODE_ID)) != int64_t(node)) continue;
        if (get(object->props, PW_KEY_PORT_DIRECTION) != direction) continue;
        if (!monitors && get(object->props, PW_KEY_PORT_MONITOR) == "true") continue;
        ports.push_back(object.get());
    }
    return ports;
}

// Gives nothing when the named node is not in the registry, for instance when the metadata still
// names an unplugged device.
std::optional<uint32_t> PipeWireAudioBackend::defaultNodeLocked(const std::string& name) const {
    if (name.empty()) return std::nullopt;
    for (auto& [id, object] : objects_) {
        if (object->type == PW_TYPE_INTERFACE_Node && get(object->props, PW_KEY_NODE_NAME) == name) return id;
    }
    return std::nullopt;
}

// No value means that the server could not be asked, while an empty list means that it answered
// and has no audio devices. microphoneAccess() depends on this difference.
std::optional<std::vector<AudioNode>> PipeWireAudioBackend::devices() {
    if (!loop_) return std::nullopt;
    Loop lock(loop_);
    if (!readyForQueryLocked()) return std::nullopt;
    std::vector<AudioNode> nodes;
    for (auto& [id, object] : objects_) {
        if (object->type != PW_TYPE_INTERFACE_Node) continue;
        const std::string mediaClass = get(object->props, PW_KEY_MEDIA_CLASS);
        // A duplex node counts as both source and sink here, but isSink below is then false, so it
        // is listed as an input.
        const bool source = mediaClass.starts_with("Audio/Source") || mediaClass == "Audio/Duplex";
        const bool sink = mediaClass.starts_with("Audio/Sink") || mediaClass == "Audio/Duplex";
        if (!source && !sink) continue;
        AudioNode node;
        node.id = id;
        node.uid = get(object->props, PW_KEY_NODE_NAME);
        node.name = get(object->props, PW_KEY_NODE_DESCRIPTION);
        if (node.name.empty()) node.name = get(object->props, PW_KEY_NODE_NICK);
        node.isSink = sink && !source;
        // A source offers what it records on its output ports, so their number is its channel
        // count. A duplex node's monitor ports only repeat what it plays and are not counted.
        if (source) node.inputChannels = uint32_t(portsOf(id, "out", mediaClass != "Audio/Duplex").size());
        node.properties = object->props;
        node.isRunning = object->running;
        // The device's properties and the active route on this node's side fill in what the node lacks.
        if (auto deviceID = number(get(object->props, PW_KEY_DEVICE_ID))) {
            if (const PwObject* device = lookup(uint32_t(*deviceID))) {
                // emplace does not replace existing keys, so a property of the node wins over the
                // same one of its device.
                for (auto& [k, v] : device->props) node.properties.emplace(k, v);
                const uint32_t direction = node.isSink ? SPA_DIRECTION_OUTPUT : SPA_DIRECTION_INPUT;
                auto cardDevice = number(get(object->props, "card.profile.device"));
                for (auto& [dir, route] : device->routes) {
                    // One card can have several devices, each with its own route. If the node says
                    // which one it uses, the others are skipped; if not, any route in the right
                    // direction is taken, and the last one wins.
                    if (dir != direction || (cardDevice && route.device != *cardDevice)) continue;
                    if (!route.portType.empty()) node.properties["port.type"] = route.portType;
                    node.properties["route.name"] = route.name;
                }
            }
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// Tells whether the server hides objects from this client, or gives nothing if it cannot be
// reached. The answer arrives in onOwnPermissions(), and the round trip waits for it.
std::optional<bool> PipeWireAudioBackend::withholdsObjects() {
    if (!loop_) return std::nullopt;
    Loop lock(loop_);
    if (!ensureConnectedLocked(deadlineIn(kAnswerTime)) || !ownClient_) return std::nullopt;
    // The server tells no client when its permissions change (what it hides just leaves the
    // registry), so the table is asked for anew; a daemon too slow to answer leaves the last one.
    pw_client_get_permissions(ownClient_, 0, UINT32_MAX);
    roundTripLocked(deadlineIn(kAnswerTime));
    if (connection_->broken()) return std::nullopt;
    return withholds_;
}

std::optional<uint32_t> PipeWireAudioBackend::defaultInput() {
    if (!loop_) return std::nullopt;
    Loop lock(loop_);
    if (!readyForQueryLocked()) return std::nullopt;
    return defaultNodeLocked(defaultSource_);
}

std::optional<uint32_t> PipeWireAudioBackend::defaultOutput() {
    if (!loop_) return std::nullopt;
    Loop lock(loop_);
    if (!readyForQueryLocked()) return std::nullopt;
    return defaultNodeLocked(defaultSink_);
}

// Lists the application streams that play or record audio, each with its process and application
// where known. As in devices(), no value means that the server could not be asked.
std::optional<std::vector<AudioProcessNode>> PipeWireAudioBackend::processNodes() {
    if (!loop_) return std::nullopt;
    Loop lock(loop_);
    if (!readyForQueryLocked()) return std::nullopt;
    std::vector<AudioProcessNode> nodes;
    for (auto& [id, object] : objects_) {
        if (object->type != PW_TYPE_INTERFACE_Node) continue;
        const std::string mediaClass = get(object->props, PW_KEY_MEDIA_CLASS);
        const bool plays = mediaClass.starts_with("Stream/Output/Audio");
        if (!plays && !mediaClass.starts_with("Stream/Input/Audio")) continue;
        // What the node says of its process, else what its client says, else the socket's peer.
        Props merged = object->props;
        if (auto client = number(get(object->props, PW_KEY_CLIENT_ID))) {
            // insert keeps keys that are already there, so the node's own statements win over its
            // client's.
            if (const PwObject* c = lookup(uint32_t(*client))) merged.insert(c->props.begin(), c->props.end());
        }
        AudioProcessNode node;
        node.id = id;
        node.plays = plays;
        node.isRunning = object->running;
        auto pid = number(get(merged, PW_KEY_APP_PROCESS_ID));
        if (!pid) pid = number(get(merged, PW_KEY_SEC_PID));
        // Only a positive id that fits 32 bits is kept; a missing, zero or oversized one becomes
        // -1.
        node.pid = pid && *pid > 0 && *pid <= INT32_MAX ? int32_t(*pid) : -1;
        // Ids are reused after an object is gone, while serials are not, so the serial tells a new
        // stream from an old one with the same id. 0 stands for none given.
        node.serial = uint64_t(number(get(object->props, PW_KEY_OBJECT_SERIAL)).value_or(0));
        // The id from the desktop portal comes first, then the one the application states;
        // bundleIdentifier falls back further, to the name of its binary.
        node.applicationId = get(merged, "pipewire.access.portal.app_id");
        if (node.applicationId.empty()) node.applicationId = get(merged, PW_KEY_APP_ID);
        node.bundleIdentifier = node.applicationId;
        if (node.bundleIdentifier.empty()) node.bundleIdentifier = get(merged, PW_KEY_APP_PROCESS_BINARY);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// Picks the node to record: the requested one, or the default source when none is given. The class
// is checked either way, so a requested sink, or an id now used by another kind of object, gives
// nothing instead of a wrong recording.
std::optional<uint32_t> PipeWireAudioBackend::sourceForLocked(std::optional<uint32_t> device) const {
    auto id = device ? device : defaultNodeLocked(defaultSource_);
    if (!id) return std::nullopt;
    const PwObject* node = lookup(*id);
    if (!node || node->type != PW_TYPE_INTERFACE_Node) return std::nullopt;
    const std::string mediaClass = get(node->props, PW_KEY_MEDIA_CLASS);
    if (!mediaClass.starts_with("Audio/Source") && mediaClass != "Audio/Duplex") return std::nullopt;
    return id;
}

std::unique_ptr<CaptureStream> PipeWireAudioBackend::openInput(std::optional<uint32_t> device,
                                                               CaptureHandlers handlers) {
    if (!loop_) throw AudioBackendError(AudioBackendError::Kind::unavailable, "PipeWire is not available.");
    // Declared before the lock, so that if a later step throws, the lock is released first and the
    // stream is destroyed after it.
    auto stream = std::make_unique<PipeWireStream>(*this, std::move(handlers));
    Loop lock(loop_);
    requireAnswerLocked();
    auto target = sourceForLocked(device);
    if (!target) throw AudioBackendError(AudioBackendError::Kind::notFound, "No audio input device is available.");
    // The target is passed by node name, which is copied here because the node's record may go
    // away once the loop lock is given up in a wait.
    const std::string targetName = get(lookup(*target)->props, PW_KEY_NODE_NAME);

    // Pinned: the session manager links it to this source only and never moves it elsewhere.
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                             PW_KEY_MEDIA_ROLE, "Communication", PW_KEY_TARGET_OBJECT,
                                             targetName.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;  // rate and channels: the source's own
    stream->connect("miravo-microphone", "Miravo microphone", props, info,
                    pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_DONT_RECONNECT));
    // Registered before waiting for the start, so a device unplugged during the wait is reported
    // to the stream as well.
    watchRemoval(*target, stream.get());
    stream->awaitStart(true);
    return stream;
}

std::unique_ptr<CaptureStream> PipeWireAudioBackend::openOutputMix(CaptureHandlers handlers) {
    if (!loop_) throw AudioBackendError(AudioBackendError::Kind::unavailable, "PipeWire is not available.");
    auto stream = std::make_unique<PipeWireStream>(*this, std::move(handlers));
    Loop lock(loop_);
    requireAnswerLocked();
    const auto target = defaultNodeLocked(defaultSink_);
    const PwObject* node = target ? lookup(*target) : nullptr;
    // The class must be exactly "Audio/Sink"; a default output of another class is refused as not
    // found.
    if (!node || get(node->props, PW_KEY_MEDIA_CLASS) != "Audio/Sink")
        throw AudioBackendError(AudioBackendError::Kind::notFound, "No audio output device is available.");
    const std::string targetName = get(node->props, PW_KEY_NODE_NAME);

    // The sink's monitor: what everything played to it adds up to, as the listener hears it.
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                             PW_KEY_TARGET_OBJECT, targetName.c_str(), PW_KEY_STREAM_CAPTURE_SINK,
                                             "true", PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;  // rate and channels: the output's own
    stream->connect("miravo-output-mix", "Miravo output probe", props, info,
                    pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_DONT_RECONNECT));
    watchRemoval(*target, stream.get());
    stream->awaitStart(true);
    return stream;
}

// Records the output of chosen application streams by linking their ports to a stereo stream of
// our own. It collects the source ports, starts the stream without automatic links, waits for its
// two input ports, and then creates the links itself. Nodes that are gone or do not play are
// skipped, as long as one port remains.
std::unique_ptr<CaptureStream> PipeWireAudioBackend::openTap(const std::vector<uint32_t>& processNodes,
                                                             CaptureHandlers handlers) {
    if (!loop_) throw AudioBackendError(AudioBackendError::Kind::unavailable, "PipeWire is not available.");
    auto stream = std::make_unique<PipeWireStream>(*this, std::move(handlers));
    Loop lock(loop_);
    requireAnswerLocked();

    // Holds copies, not object pointers, because the waits that follow release the loop lock and
    // ports may disappear meanwhile.
    struct Feed {
        uint32_t node, port;
        std::string channel;
    };
    std::vector<Feed> feeds;
    // A stream that just appeared may not have announced its ports yet: give it a moment.
    const auto portDeadline = deadlineIn(kStartTime);
    while (feeds.empty()) {
        bool anyNode = false;
        for (uint32_t id : processNodes) {
            const PwObject* node = lookup(id);
            if (!node || !get(node->props, PW_KEY_MEDIA_CLASS).starts_with("Stream/Output/Audio")) continue;
            anyNode = true;
            for (const PwObject* port : portsOf(id, "out"))
                feeds.push_back({id, port->id, get(port->props, PW_KEY_AUDIO_CHANNEL)});
        }
        // Stops at once when none of the nodes exists any more; waiting helps only if a playing
        // node is there but has no ports yet.
        if (!anyNode || !feeds.empty() || std::chrono::steady_clock::now() >= portDeadline) break;
        pauseLocked();
        if (!roundTripLocked(portDeadline)) break;
    }
    if (feeds.empty()) throw AudioBackendError(AudioBackendError::Kind::notFound, "The streams to record are gone.");

    // Autoconnect is off, so that the session manager does not link this stream to a microphone or
    // anything else; the links are made below. Passive links do not by themselves keep the
    // recorded nodes running.
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                             PW_KEY_NODE_AUTOCONNECT, "false", PW_KEY_NODE_PASSIVE, "true", nullptr);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = 48000;
    // Fixed at two channels, so two input ports are expected below whatever the sources have.
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    stream->connect("miravo-meeting-tap", "Miravo meeting audio", props, info, pw_stream_flags(0));
    stream->awaitStart(false);

    // Our input ports appear once the stream is connected.
    const uint32_t self = stream->nodeID();
    std::vector<const PwObject*> inputs;
    const auto inputDeadline = deadlineIn(kStartTime);
    while (roundTripLocked(inputDeadline)) {
        // Looked up anew after each round trip, because pointers from the previous pass may be
        // stale.
        inputs = portsOf(self, "in");
        if (inputs.size() >= 2 || std::chrono::steady_clock::now() >= inputDeadline) break;
        pauseLocked();
    }
    if (inputs.size() < 2) throwUnansweredLocked("The tap stream offered no input ports in time.");
    // Maps a source channel to the input ports it feeds. In 5.1 sound, FL and RL go left, FR and
    // RR go right, FC goes to both and LFE to none, which makes six links.
    auto inputFor = [&](const std::string& channel) -> std::vector<uint32_t> {
        uint32_t left = 0, right = 0;
        for (const PwObject* p : inputs) {
            auto c = get(p->props, PW_KEY_AUDIO_CHANNEL);
            if (c == "FL") left = p->id;
            if (c == "FR") right = p->id;
        }
        // If the ports are not labelled FL and FR, the first two found serve as left and right. 0
        // can mark "not found" here, since it is the id of the core and never of a port.
        if (!left || !right) {
            left = inputs[0]->id;
            right = inputs[1]->id;
        }
        if (channel == "LFE") return {};
        if (channel == "FL" || channel == "RL" || channel == "SL" || channel == "FLC") return {left};
        if (channel == "FR" || channel == "RR" || channel == "SR" || channel == "FRC") return {right};
        return {left, right};  // mono, centre and unnamed channels reach both sides
    };
    for (const Feed& feed : feeds)
        for (uint32_t port : inputFor(feed.channel)) stream->addLink(feed.node, feed.port, self, port);
    // Gives the daemon the chance to accept or refuse the new links before checkLinks() looks at
    // them.
    roundTripLocked(deadlineIn(kAnswerTime));
    stream->checkLinks();
    return stream;
}

std::unique_ptr<PlaybackStream> PipeWireAudioBackend::openOutput(std::optional<uint32_t> device, CaptureFormat format,
                                                                 PlaybackHandlers handlers) {
    if (!loop_) throw AudioBackendError(AudioBackendError::Kind::unavailable, "PipeWire is not available.");
    // Written as a negated range so that a NaN rate is refused too: each comparison with NaN is
    // false, and the negation makes the test succeed. The check comes before anything is created.
    if (!(format.sampleRate >= 1000 && format.sampleRate <= 768000) || format.channels == 0 || format.channels > 8)
        throw AudioBackendError(AudioBackendError::Kind::failed, "The playback format is not supported.");
    auto stream = std::make_unique<PipeWireOutputStream>(*this, format, std::move(handlers));
    Loop lock(loop_);
    requireAnswerLocked();
    // Stays empty when no device is requested, so connect() gets no particular target. A requested
    // device must still exist and be a sink, or the call fails instead of playing elsewhere.
    std::string target;
    if (device) {
        const PwObject* node = lookup(*device);
        if (!node || !get(node->props, PW_KEY_MEDIA_CLASS).starts_with("Audio/Sink"))
            throw AudioBackendError(AudioBackendError::Kind::notFound, "The audio output device is gone.");
        target = get(node->props, PW_KEY_NODE_NAME);
    }
    stream->connect(target);
    return stream;
}

std::unique_ptr<AudioBackend> makePipeWireAudioBackend() {
    return std::make_unique<PipeWireAudioBackend>();
}

// The base version, for backends that do not provide playback: they refuse with an exception, so
// callers never get a null stream.
std::unique_ptr<PlaybackStream> AudioBackend::openOutput(std::optional<uint32_t>, CaptureFormat, PlaybackHandlers) {
    throw AudioBackendError(AudioBackendError::Kind::unavailable, "This sound server cannot play audio.");
}

// Tells apart the reasons for having no microphone, from the outside in: no answer from the
// server, a usable source, then whether objects are being hidden. A source without channels does
// not count as usable.
MicrophoneAccess microphoneAccess(AudioBackend& backend) {
    const auto devices = backend.devices();
    if (!devices) return MicrophoneAccess::noServer;
    if (std::any_of(devices->begin(), devices->end(),
                    [](const AudioNode& node) { return !node.isSink && node.inputChannels > 0; }))
        return MicrophoneAccess::available;
    // An unknown answer counts as nothing withheld, so "refused" is reported only when the
    // server's permission table says so.
    return backend.withholdsObjects().value_or(false) ? MicrophoneAccess::refused : MicrophoneAccess::noDevice;
}

// Returns the text to show the user for each problem, and an empty one when a microphone is
// available.
std::string microphoneProblem(MicrophoneAccess access) {
    switch (access) {
        case MicrophoneAccess::noDevice:
            return "No microphone is connected.";
        case MicrophoneAccess::refused:
            return "The sound server keeps its microphones from this application.";
        case MicrophoneAccess::noServer:
            return "No sound server answered, so nothing can be recorded.";
        case MicrophoneAccess::available:
            break;
    }
    return {};
}

// Created by the first call and shared by the whole process; if several threads call first, one
// creates it and the others wait for it.
AudioBackend& AudioBackend::system() {
    // Never destroyed: streams may outlive static destruction order at exit.
    static AudioBackend* backend = makePipeWireAudioBackend().release();
    return *backend;
}

}  // namespace platform
