// Placeholder of the asynchronous loader until it is built: no worker is
// started, and nothing can be queued.
#include "VkASyncLoad.h"

#include "System.h"
#include "VkSystem.h"

namespace Velkor {

void CreateAsyncLoaderLock(uint32_t) {}
int StartAsyncLoader(int) { return 0; }
int CloseAsyncLoader() { return 0; }
// Placeholder: no worker hands anything over yet.
int ServeMainThreadRequests() { return Platform::CurrentThreadId() == QueryMainThreadId() ? 0 : -1; }

}  // namespace Velkor
