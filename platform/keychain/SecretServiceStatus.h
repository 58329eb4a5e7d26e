#pragma once
#include <glib.h>

namespace platform {

// The keychain status for a failed secret-service call: notAvailable only when no service answers
// (none owns the name or can be started, or the bus is gone); a locked collection is
// interactionNotAllowed; anything a service that answered reports, time-outs included, is
// internalComponent.
int keychainStatusOf(const GError* error);

}  // namespace platform
