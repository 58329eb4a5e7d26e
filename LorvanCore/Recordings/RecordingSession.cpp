/*
 * Stores a recording's session data as a JSON file in its folder and reads it back. Saving
 * converts the session through to_json and then writes the file; loading reads the whole file,
 * parses it and goes through from_json. Start times are kept as seconds since 2001, and the two
 * date functions convert in opposite directions. Failures along the way surface as exceptions.
 */
#include "LorvanCore/Recordings/RecordingSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <stdexcept>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFields.h"
#include "platform/foundation/PlatformError.h"

namespace LorvanCore {

namespace {

using namespace std::chrono;

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr double referenceDateUnixSeconds = 978307200.0;

std::string readWholeFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw platform::PlatformError::fromErrno(errno, "open " + path.string());
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            // A signal can interrupt a read before any data arrives; the read is simply repeated.
            if (errno == EINTR) continue;
            // Saved before close(), which may overwrite errno and hide the real cause.
            const int err = errno;
            ::close(fd);
            throw platform::PlatformError::fromErrno(err, "read " + path.string());
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

double finite(double value, const char* what) {
    if (!std::isfinite(value)) throw std::invalid_argument(std::string(what) + " is not a finite number");
    return value;
}

}  // namespace

double secondsSinceReferenceDate(RecordingSession::Date date) {
    return duration<double>(date.time_since_epoch()).count() - referenceDateUnixSeconds;
}

RecordingSession::Date dateFromReferenceSeconds(double seconds) {
    // A stored 0 becomes 978307200, the start of 2001; earlier dates are negative and equally
    // valid.
    const double unix = finite(seconds, "startedAt") + referenceDateUnixSeconds;
    // The clock's ticks are nanoseconds in 64 bits: about ±292 years around 1970.
    const double limit = duration<double>(RecordingSession::Date::duration::max()).count() - 1;
    // Checked before the conversion below, because casting a double that does not fit the clock's
    // integer ticks is undefined behaviour.
    if (!(std::fabs(unix) < limit)) throw std::invalid_argument("startedAt is out of range");
    // A double near 10^9 seconds resolves about a tenth of a microsecond: to the microsecond, a
    // written time reads back as it was.
    return RecordingSession::Date(round<microseconds>(duration<double>(unix)));
}

void to_json(nlohmann::json& j, const RecordingSession& session) {
    // The JSON library writes a non-finite double as null, which would not read back as a number,
    // so such values are refused here.
    j = {{"title", session.title},
         {"startedAt", finite(secondsSinceReferenceDate(session.startedAt), "startedAt")},
         {"remoteOffset", finite(session.remoteOffset, "remoteOffset")},
         {"localOffset", finite(session.localOffset, "localOffset")}};
    platform::setOptional(j, "mode", session.mode);
}

void from_json(const nlohmann::json& j, RecordingSession& session) {
    session.title = platform::json::string(j, "title");
    session.startedAt = dateFromReferenceSeconds(platform::json::number(j, "startedAt"));
    session.remoteOffset = platform::json::number(j, "remoteOffset");
    session.localOffset = platform::json::number(j, "localOffset");
    platform::getOptional(j, "mode", session.mode);
}

RecordingSession RecordingSession::load(const std::filesystem::path& folder) {
    return nlohmann::json::parse(readWholeFile(folder / fileName)).get<RecordingSession>();
}

void RecordingSession::save(const std::filesystem::path& folder) const {
    // The document is complete before the file is touched: a value refused by to_json leaves an
    // existing session file as it was.
    const nlohmann::json document = *this;
    platform::writeFileAtomically(folder / fileName, document.dump());
}

}  // namespace LorvanCore
