// Asynchronous loading: the worker pool, its queue of loads and the requests
// workers hand back to the main thread.
#pragma once

#include <cstdint>

namespace Velkor {

void CreateAsyncLoaderLock(uint32_t mainThreadId);
int StartAsyncLoader(int logicalProcessors);
int CloseAsyncLoader();

}  // namespace Velkor
