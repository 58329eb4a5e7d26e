#pragma once

namespace platform {

// Hands the memory freed so far back to the system. The allocator keeps freed blocks for reuse in the
// arena of the thread that freed them; after one large, short-lived job (a whole meeting's audio) that
// is hundreds of megabytes resident for nothing.
void releaseFreedMemory();

}  // namespace platform
