/*
 * Asks glibc to trim its heap; without glibc, does nothing.
 */
#include "platform/foundation/Memory.h"

#include <malloc.h>

namespace platform {

void releaseFreedMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace platform
