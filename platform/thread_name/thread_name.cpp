// Thread names through pthread_setname_np.
#include "platform/thread_name/thread_name.h"

#include <pthread.h>

#include <cstring>

namespace platform {

// The name is cut to 15 bytes in a zeroed 16-byte buffer, the Linux limit including the ending
// zero, so it always ends in a zero byte; the call's result is not checked.
void name_this_thread(const char* name) {
    char kept[16] = {};
    std::strncpy(kept, name, sizeof kept - 1);
    pthread_setname_np(pthread_self(), kept);
}

}  // namespace platform
