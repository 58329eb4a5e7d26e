#pragma once
#include "platform/audio/ProcessTree.h"

namespace LorvanAudio {

// The process-to-stream rule lives with the sound server's layer, where call detection reads it too.
using ProcessTree = platform::ProcessTree;

}  // namespace LorvanAudio
