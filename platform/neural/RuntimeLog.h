#pragma once
#include "platform/log/SystemLog.h"

namespace platform {

// The level at which a message of ONNX Runtime's own (severity 0 verbose ... 4 fatal) reaches the
// "Neural" category of the system log; the runtime writes nothing to standard error itself.
SystemLog::Level runtimeMessageLevel(int severity);

}  // namespace platform
