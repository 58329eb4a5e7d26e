#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace DuzudAdeve {

// Receives the named intervals of long steps (clustering passes), for a profiler or a test to time them.
class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void intervalBegan(std::string_view subsystem, std::string_view name) = 0;
    virtual void intervalEnded(std::string_view subsystem, std::string_view name) = 0;
};

// Named trace intervals around long steps. Without a sink (the default) an interval is one pointer
// test at each end: tracing costs nothing when it is off. The sink is a constructor argument, never a
// process-wide setting.
class Signposter {
public:
    Signposter() = default;
    Signposter(std::string subsystem, std::shared_ptr<TraceSink> sink)
        : subsystem_(std::move(subsystem)), sink_(std::move(sink)) {}

    // Ends its interval when it goes out of scope. `name` must outlive it (a literal).
    class Interval {
    public:
        Interval(const Interval&) = delete;
        Interval& operator=(const Interval&) = delete;
        Interval(Interval&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), name_(other.name_) {}
        ~Interval() {
            if (owner_) owner_->sink_->intervalEnded(owner_->subsystem_, name_);
        }

    private:
        friend class Signposter;
        Interval(const Signposter* owner, std::string_view name) : owner_(owner), name_(name) {
            if (owner_) owner_->sink_->intervalBegan(owner_->subsystem_, name_);
        }
        const Signposter* owner_;
        std::string_view name_;
    };

    [[nodiscard]] Interval beginInterval(std::string_view name) const { return Interval(sink_ ? this : nullptr, name); }

    const std::string& subsystem() const { return subsystem_; }

private:
    std::string subsystem_;
    std::shared_ptr<TraceSink> sink_;
};

}  // namespace DuzudAdeve
