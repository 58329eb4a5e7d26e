#pragma once
#include <memory>

#include "platform/audio/AudioBackend.h"

namespace platform {

// A backend over the PipeWire daemon of the session (libpipewire-0.3). It connects on first use and
// again after the daemon went away; every query makes one round trip, so answers are current. A daemon
// that stops answering costs a caller at most one second: queries then answer from what its registry
// last said, and opening a stream fails as unavailable.
std::unique_ptr<AudioBackend> makePipeWireAudioBackend();

}  // namespace platform
