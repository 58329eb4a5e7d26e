#pragma once
#include <memory>

#include "platform/audio/AudioBackend.h"

namespace platform {

// A backend over the PipeWire daemon of the session (libpipewire-0.3). It connects on first use and
// again after the daemon went away; every query makes one round trip, so answers are current.
std::unique_ptr<AudioBackend> makePipeWireAudioBackend();

}  // namespace platform
