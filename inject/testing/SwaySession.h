#pragma once
#include "platform/wayland/testing/SwaySession.h"

namespace LorvanInject::testing {
using platform::testing::SwaySession;
}  // namespace LorvanInject::testing
