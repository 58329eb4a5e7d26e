#include "platform/clipboard/WaylandSelection.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "platform/clipboard/DataControlRoad.h"
#include "platform/clipboard/FocusWindowRoad.h"
#include "platform/clipboard/Pasteboard.h"
#include "platform/wayland/WaylandClient.h"

namespace platform {

std::unique_ptr<SelectionRoad> makeSelectionRoad(WaylandConnection& connection, SelectionRoad::Listener& listener) {
    if (auto road = makeDataControlRoad(connection, listener)) return road;
    return makeFocusWindowRoad(connection, listener);
}

namespace {

using Clock = std::chrono::steady_clock;
// A selection's contents by type; shared with the transfers that serve it, so a reader costs no copy.
using Data = std::map<std::string, std::shared_ptr<const std::string>>;
constexpr SelectionKind kinds[] = {SelectionKind::clipboard, SelectionKind::primary};
// Of a generation's requests, how many of the latest generations are remembered.
constexpr std::size_t generationsKept = 8;

std::size_t index(SelectionKind which) {
    return static_cast<std::size_t>(which);
}

bool isItemType(const std::string& type) {
    // Names without a slash are the X selection's own (TARGETS, UTF8_STRING, …): the MIME types carry the data.
    return type.find('/') != std::string::npos && !Pasteboard::isQtInternal(type);
}

Data textData(const std::string& text) {
    auto shared = std::make_shared<const std::string>(text);
    Data data;
    for (const auto& type : WaylandSelection::textTypes()) data[type] = shared;
    return data;
}

// The types a selection is offered as: its own, and for a text the X names XWayland's clients ask for.
std::vector<std::string> offeredTypes(Data& data) {
    // textTypes() lists the two MIME names of text, then its X names.
    const auto& text = WaylandSelection::textTypes();
    for (std::size_t t = 0; t < 2; ++t) {
        auto found = data.find(text[t]);
        if (found == data.end()) continue;
        for (std::size_t alias = 2; alias < text.size(); ++alias) data.emplace(text[alias], found->second);
        break;
    }
    std::vector<std::string> types;
    for (const auto& [type, bytes] : data) types.push_back(type);
    return types;
}

// The order the user's types are read in: text first (what a paste most likely wants back, and small), then the
// others as their program offered them.
std::vector<std::string> readingOrder(const std::vector<std::string>& offered) {
    std::vector<std::string> order;
    for (const auto& type : WaylandSelection::textTypes()) {
        if (std::find(offered.begin(), offered.end(), type) != offered.end() && isItemType(type)) order.push_back(type);
    }
    for (const auto& type : offered) {
        if (type.starts_with("text/") && isItemType(type) &&
            std::find(order.begin(), order.end(), type) == order.end())
            order.push_back(type);
    }
    for (const auto& type : offered) {
        if (isItemType(type) && std::find(order.begin(), order.end(), type) == order.end()) order.push_back(type);
    }
    return order;
}

// Reads what the owner writes into `fd` for one type: nothing when it has not begun by `answer`, not ended by
// `deadline`, or grows past `limit`.
enum class Drained { whole, unanswered, tooSlow, tooLarge };
Drained drain(int fd, Clock::time_point answer, Clock::time_point deadline, std::size_t limit, std::string& out) {
    bool begun = false;
    std::string buffer(std::size_t(1) << 20, '\0');
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, remainingMs(begun ? deadline : std::min(answer, deadline)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return begun ? Drained::tooSlow : Drained::unanswered;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n == 0) return Drained::whole;
        if (n < 0) return begun ? Drained::tooSlow : Drained::unanswered;
        begun = true;
        if (out.size() + static_cast<std::size_t>(n) > limit) return Drained::tooLarge;
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

// One reader's pipe, written as the reader takes the data.
struct Transfer {
    Transfer(int fd, std::shared_ptr<const std::string> data) : fd(fd), data(std::move(data)) {}
    ~Transfer() { ::close(fd); }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    // Writes what the pipe takes now; true once there is nothing more to do (all written, or the reader gone).
    bool writeSome() {
        while (done < data->size()) {
            const ssize_t n = ::write(fd, data->data() + done, data->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return false;
            if (n <= 0) return true;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    int fd;
    std::shared_ptr<const std::string> data;
    std::size_t done = 0;
};

}  // namespace

const std::vector<std::string>& WaylandSelection::textTypes() {
    static const std::vector<std::string> types{"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING",
                                                "TEXT"};
    return types;
}

// Everything but the requests' log is used on the client's thread only.
class WaylandSelection::State final : public SelectionRoad::Listener {
public:
    // What one selection holds of ours now.
    struct Held {
        std::uint64_t source = 0;
        Generation generation = 0;
        Data data;
        // A text of ours, rather than what the user had, put back or left for them.
        bool dictation = false;
        Clock::time_point since;
    };

    WaylandClient* client = nullptr;
    std::unique_ptr<SelectionRoad> road;
    std::optional<Held> held[2];
    // What the user had in each selection before the texts of ours there now; nothing where it could not be read.
    std::optional<Data> saved[2];
    std::atomic<Generation> lastGeneration{0};
    std::string roadName;
    mutable std::mutex mutex;

    void connected(WaylandConnection& connection) {
        connection_ = &connection;
        road = makeSelectionRoad(connection, *this);
        std::lock_guard lock(mutex);
        roadName = road ? road->name() : std::string();
    }
    void lost() {
        for (auto kind : kinds) release(kind);
        for (auto& s : saved) s.reset();
        live_.clear();
        road.reset();
        connection_ = nullptr;
    }

    // --- the requests of each generation, read from other threads

    std::vector<Request> requests(Generation generation) const {
        std::lock_guard lock(mutex);
        auto found = logs_.find(generation);
        return found == logs_.end() ? std::vector<Request>{} : found->second.requests;
    }
    std::vector<Request> waitForRequests(Generation generation, std::size_t after, std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex);
        changed_.wait_for(lock, bound, [&] {
            auto found = logs_.find(generation);
            return found == logs_.end() || !found->second.held || found->second.requests.size() > after;
        });
        auto found = logs_.find(generation);
        return found == logs_.end() ? std::vector<Request>{} : found->second.requests;
    }
    void whenRequested(Generation generation, std::size_t after, std::function<void()> then) {
        {
            std::lock_guard lock(mutex);
            auto found = logs_.find(generation);
            if (found == logs_.end() || !found->second.held) return;
            if (found->second.requests.size() <= after) {
                found->second.waiting.emplace_back(after, std::move(then));
                return;
            }
        }
        then();
    }
    bool holds(Generation generation) const {
        std::lock_guard lock(mutex);
        auto found = logs_.find(generation);
        return found != logs_.end() && found->second.held;
    }

    // --- on the client's thread

    Placed set(const std::string& text, Generation generation, Clock::time_point deadline) {
        Placed placed;
        if (!road) return placed;
        std::optional<Data> previous[2];
        const bool done = road->access(deadline, [&] {
            for (auto kind : available()) {
                previous[index(kind)] = whatTheUserHas(kind, deadline, placed.skipped);
                put(kind, textData(text), generation, true);
            }
        });
        if (!done || !held[0] || held[0]->generation != generation) return placed;
        for (auto kind : available()) saved[index(kind)] = std::move(previous[index(kind)]);
        placed.generation = generation;
        placed.saved = saved[0].has_value();
        return placed;
    }

    bool leave(const std::string& text, Clock::time_point deadline) {
        if (!road) return false;
        const Generation none = 0;
        const bool done = road->access(deadline, [&] {
            for (auto kind : available()) put(kind, textData(text), none, false);
        });
        for (auto& s : saved) s.reset();
        return done && held[0] && held[0]->source != 0;
    }

    Restoration restore(Generation generation, Clock::time_point deadline) {
        Restoration outcome;
        if (!road || !connection_) return outcome;
        // A copy another program made a moment ago is told by now: what it cancelled is known before we look.
        if (!connection_->roundtrip(deadline)) return outcome;
        // What became of the selection, or nothing while what the user had is still to be put back.
        const auto found = [&](SelectionKind kind) -> std::optional<Restored> {
            const auto& h = held[index(kind)];
            if (!h) return Restored::changed;
            if (h->generation != generation) return h->generation > generation ? Restored::superseded : Restored::changed;
            if (!h->dictation) return Restored::putBack;
            if (!saved[index(kind)]) return Restored::unknown;
            return std::nullopt;
        };
        const auto result = [&](SelectionKind kind) -> Restored& {
            return kind == SelectionKind::clipboard ? outcome.clipboard : outcome.primary;
        };
        std::vector<SelectionKind> due;
        for (auto kind : kinds) {
            if (const auto known = found(kind)) {
                result(kind) = *known;
            } else {
                due.push_back(kind);
            }
        }
        if (due.empty()) return outcome;
        // The focus road takes the focus only where something is to be put back.
        bool putBack[2] = {false, false};
        const bool done = road->access(deadline, [&] {
            for (auto kind : due) {
                if (found(kind)) continue;
                put(kind, *saved[index(kind)], generation, false);
                putBack[index(kind)] = true;
            }
        });
        for (auto kind : due) {
            // A selection that was empty is empty again: nothing of ours is there to tell it by.
            result(kind) = putBack[index(kind)] ? (done ? Restored::putBack : Restored::failed)
                                                : found(kind).value_or(Restored::failed);
            if (result(kind) == Restored::putBack) saved[index(kind)].reset();
        }
        return outcome;
    }

    // --- what the road tells

    void requested(std::uint64_t source, const std::string& type, int fd) override {
        for (auto kind : kinds) {
            auto& h = held[index(kind)];
            if (!h || h->source != source) continue;
            auto found = h->data.find(type);
            if (found == h->data.end()) break;
            if (h->dictation) record(h->generation, {std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          Clock::now() - h->since),
                                                      type, kind == SelectionKind::primary});
            serve(fd, found->second);
            return;
        }
        // Replaced here, but not yet by the compositor (which may refuse the replacement): still served.
        if (auto live = live_.find(source); live != live_.end()) {
            if (auto found = live->second.find(type); found != live->second.end()) {
                serve(fd, found->second);
                return;
            }
        }
        ::close(fd);
    }

    void cancelled(std::uint64_t source) override {
        live_.erase(source);
        for (auto kind : kinds) {
            if (held[index(kind)] && held[index(kind)]->source == source) release(kind);
        }
    }

private:
    std::vector<SelectionKind> available() const {
        if (road->hasPrimary()) return {SelectionKind::clipboard, SelectionKind::primary};
        return {SelectionKind::clipboard};
    }

    // Within access(): what the user has in the selection now, from memory where it is ours.
    std::optional<Data> whatTheUserHas(SelectionKind kind, Clock::time_point deadline,
                                       std::vector<std::string>& skipped) {
        if (const auto& h = held[index(kind)]) return h->dictation ? saved[index(kind)] : h->data;
        Data data;
        std::size_t total = 0;
        for (const auto& type : readingOrder(road->offered(kind))) {
            int pipe[2];
            if (pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
            road->receive(kind, type, pipe[1]);
            ::close(pipe[1]);
            if (!connection_->flush(deadline)) {
                ::close(pipe[0]);
                return std::nullopt;
            }
            std::string bytes;
            const auto drained =
                drain(pipe[0], Clock::now() + answerBound, deadline, std::min(largestType, largestSelection - total), bytes);
            ::close(pipe[0]);
            if (drained == Drained::whole) {
                total += bytes.size();
                data[type] = std::make_shared<const std::string>(std::move(bytes));
                continue;
            }
            skipped.push_back(type);
            // A program that does not answer one type is not waited for again.
            if (drained == Drained::unanswered) {
                if (data.empty()) return std::nullopt;
                break;
            }
            if (Clock::now() >= deadline) break;
        }
        return data;
    }

    void put(SelectionKind kind, Data data, Generation generation, bool dictation) {
        release(kind);
        const auto source = road->put(kind, data.empty() ? std::vector<std::string>{} : offeredTypes(data));
        if (source == 0) return;
        live_[source] = data;
        held[index(kind)] = Held{source, generation, std::move(data), dictation, Clock::now()};
        if (dictation && kind == SelectionKind::clipboard) {
            std::lock_guard lock(mutex);
            logs_[generation].held = true;
            while (logs_.size() > generationsKept) logs_.erase(logs_.begin());
        }
    }

    // The selection is no longer ours (or no longer this generation's): whoever waits on its requests is let go.
    void release(SelectionKind kind) {
        auto& h = held[index(kind)];
        if (!h) return;
        const auto generation = h->generation;
        const bool dictation = h->dictation;
        h.reset();
        if (!dictation || kind != SelectionKind::clipboard) return;
        {
            std::lock_guard lock(mutex);
            auto found = logs_.find(generation);
            if (found == logs_.end()) return;
            found->second.held = false;
            found->second.waiting.clear();
        }
        changed_.notify_all();
    }

    void record(Generation generation, Request request) {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mutex);
            auto& log = logs_[generation];
            log.requests.push_back(std::move(request));
            auto& waiting = log.waiting;
            for (auto it = waiting.begin(); it != waiting.end();) {
                if (log.requests.size() > it->first) {
                    due.push_back(std::move(it->second));
                    it = waiting.erase(it);
                } else {
                    ++it;
                }
            }
        }
        changed_.notify_all();
        for (auto& then : due) then();
    }

    // Writes what the reader takes at once, the rest as its pipe takes more; a reader that takes nothing for a
    // while is given up.
    void serve(int fd, std::shared_ptr<const std::string> data) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        auto transfer = std::make_shared<Transfer>(fd, std::move(data));
        if (transfer->writeSome()) return;
        client->watch(fd, POLLOUT, Clock::now() + stalledReader,
                      [transfer](short revents) -> std::optional<Clock::time_point> {
                          if (!(revents & POLLOUT) || transfer->writeSome()) return std::nullopt;
                          return Clock::now() + stalledReader;
                      });
    }

    struct Log {
        std::vector<Request> requests;
        std::vector<std::pair<std::size_t, std::function<void()>>> waiting;
        bool held = false;
    };
    WaylandConnection* connection_ = nullptr;
    // What each source of ours the compositor has not cancelled offers: one replaced here stays the selection
    // until the compositor has taken its replacement.
    std::map<std::uint64_t, Data> live_;
    std::map<Generation, Log> logs_;
    std::condition_variable changed_;
};

WaylandSelection::WaylandSelection(std::string display) : state_(std::make_shared<State>()) {
    auto* state = state_.get();
    client_ = std::make_unique<WaylandClient>(
        std::move(display), WaylandClient::Handlers{[state](WaylandConnection& c) { state->connected(c); },
                                                    [state] { state->lost(); }});
    state_->client = client_.get();
}

WaylandSelection::~WaylandSelection() {
    // The thread goes first; the transfers it still serves end with it.
    client_.reset();
}

FocuslessClipboard::Placed WaylandSelection::set(const std::string& text, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    const Generation generation = ++state_->lastGeneration;
    auto placed = std::make_shared<Placed>();
    auto state = state_;
    if (!client_->call(
            [state, placed, text, generation, deadline](WaylandConnection&) {
                *placed = state->set(text, generation, deadline);
                return placed->generation != 0;
            },
            deadline))
        return {};
    return *placed;
}

bool WaylandSelection::leave(const std::string& text, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    auto state = state_;
    return client_->call([state, text, deadline](WaylandConnection&) { return state->leave(text, deadline); },
                         deadline);
}

FocuslessClipboard::Restoration WaylandSelection::restore(Generation generation, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    auto outcome = std::make_shared<Restoration>();
    auto state = state_;
    if (!client_->call(
            [state, outcome, generation, deadline](WaylandConnection&) {
                *outcome = state->restore(generation, deadline);
                return true;
            },
            deadline))
        return {};
    return *outcome;
}

std::vector<FocuslessClipboard::Request> WaylandSelection::requests(Generation generation) const {
    return state_->requests(generation);
}

std::vector<FocuslessClipboard::Request> WaylandSelection::waitForRequests(Generation generation, std::size_t after,
                                                                           std::chrono::milliseconds bound) {
    return state_->waitForRequests(generation, after, bound);
}

void WaylandSelection::whenRequested(Generation generation, std::size_t after, std::function<void()> then) {
    state_->whenRequested(generation, after, std::move(then));
}

bool WaylandSelection::holds(Generation generation) const {
    return state_->holds(generation);
}

std::string WaylandSelection::roadName() const {
    std::lock_guard lock(state_->mutex);
    return state_->roadName;
}

}  // namespace platform
