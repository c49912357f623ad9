// Asynchronous loading: the worker pool, its queue of loads and the requests
// workers hand back to the main thread.
#pragma once

#include <cstdint>

namespace Velkor {

void CreateAsyncLoaderLock(uint32_t mainThreadId);
int StartAsyncLoader(int logicalProcessors);
int CloseAsyncLoader();
// Runs what workers handed to the main thread; -1 on another thread.
int ServeMainThreadRequests();

}  // namespace Velkor
