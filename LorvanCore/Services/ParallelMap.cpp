/*
 * Sorts failures into passing ones and lasting ones by their dynamic type; the exception_ptr
 * overload unwraps the error and leaves the verdict to the other.
 */
#include "LorvanCore/Services/ParallelMap.h"

#include "LorvanCore/Services/Deadline.h"
#include "platform/foundation/PlatformError.h"

namespace LorvanCore {

bool isWorthRetrying(const std::exception& error) {
    if (dynamic_cast<const TimedOutError*>(&error)) return true;
    // An error of another type has no URL code to compare, so it is not retried.
    const auto* platformError = dynamic_cast<const platform::PlatformError*>(&error);
    if (!platformError) return false;
    using platform::URLErrorCode;
    for (auto code : {URLErrorCode::timedOut, URLErrorCode::notConnectedToInternet, URLErrorCode::networkConnectionLost,
                      URLErrorCode::cannotConnectToHost, URLErrorCode::dnsLookupFailed, URLErrorCode::cannotFindHost}) {
        if (platformError->isURL(code)) return true;
    }
    return false;
}

bool isWorthRetrying(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        // Rethrowing is the standard way to reach the object behind an exception_ptr; whatever
        // does not derive from std::exception lands in the second handler and is not retried.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isWorthRetrying(e);
    } catch (...) {
        return false;
    }
}

}  // namespace LorvanCore
