#include "HeapSettings.h"

#include <malloc.h>

namespace orva {

void keepFreedMemory()
{
    constexpr int kKeep = 64 * 1024 * 1024;
    // Setting the trim threshold also stops glibc raising it on its own as blocks go by.
    mallopt(M_TRIM_THRESHOLD, kKeep);
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
}

} // namespace orva
