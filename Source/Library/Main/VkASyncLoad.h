// Asynchronous loading: a pool of 32 worker threads, a table of pending
// loads, and the requests workers hand back to the main thread for work that
// must run there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Main/Velkor.h"

namespace Velkor {

// ---- Load records -------------------------------------------------------------

struct ASYNC_LOAD;
using AsyncLoadFunction = void (*)(ASYNC_LOAD* load);

// A pending load: its fixed fields, then its packed parameters.
struct ASYNC_LOAD {
    int queueSlot;
    bool running;
    int queuedAt;
    AsyncLoadFunction run;
    // The handle whose load count the loader keeps (raised when queued,
    // lowered when run or dropped); -1 for none.
    int handle;
    uint32_t parameterSize;

    unsigned char* Parameters() { return reinterpret_cast<unsigned char*>(this + 1); }
    const unsigned char* Parameters() const {
        return reinterpret_cast<const unsigned char*>(this + 1);
    }
};

// Packs parameters: a 32-bit value as 4 bytes, a structure as a 16-bit length
// (size + 2) and its bytes, a string as a 16-bit length (characters with the
// terminator + 2) and its characters, an absent string as the length 2.
// Without a record it only adds up the size.
class ASYNC_LOAD_WRITER {
public:
    explicit ASYNC_LOAD_WRITER(ASYNC_LOAD* load = nullptr) : load_(load) {}
    void AddValue(int32_t value);
    void AddStruct(const void* data, size_t size);
    void AddString(const char* text);  // null: absent
    size_t Size() const { return size_; }
    // An item longer than a 16-bit length holds, or more bytes than counted.
    bool Failed() const { return failed_; }

private:
    void AddLength(size_t length);
    void AddBytes(const void* bytes, size_t count);
    ASYNC_LOAD* load_;
    size_t size_ = 0;
    bool failed_ = false;
};

// Reads the parameters back in the order written; past the end it gives 0
// and null.
class ASYNC_LOAD_READER {
public:
    explicit ASYNC_LOAD_READER(const ASYNC_LOAD* load) : load_(load) {}
    int32_t ReadValue();
    // Copies the next structure into `destination` (at most `capacity`
    // bytes: the packed bytes are not aligned for the structure) and gives
    // its size, 0 when there is none.
    size_t ReadStruct(void* destination, size_t capacity);
    const char* ReadString();  // null for an absent string

private:
    const unsigned char* Take(size_t count);
    size_t ReadLength();
    const ASYNC_LOAD* load_;
    size_t position_ = 0;
};

// A record with room for `parameterSize` bytes; logs and gives null when the
// memory cannot be had.
ASYNC_LOAD* AllocateAsyncLoad(AsyncLoadFunction run, int handle, size_t parameterSize);
// For a record that was never queued.
void FreeAsyncLoad(ASYNC_LOAD* load);

// Writes the items of `writeItems(ASYNC_LOAD_WRITER&)` twice: once to count
// them, once into the record allocated for them. Null on failure.
template <class WRITE_ITEMS>
ASYNC_LOAD* CreateAsyncLoad(AsyncLoadFunction run, int handle, WRITE_ITEMS&& writeItems) {
    ASYNC_LOAD_WRITER counter;
    writeItems(counter);
    if (counter.Failed()) return nullptr;
    ASYNC_LOAD* load = AllocateAsyncLoad(run, handle, counter.Size());
    if (!load) return nullptr;
    ASYNC_LOAD_WRITER writer(load);
    writeItems(writer);
    if (writer.Failed() || writer.Size() != counter.Size()) {
        FreeAsyncLoad(load);
        return nullptr;
    }
    return load;
}

// ---- Main-thread requests ---------------------------------------------------------

// A caller that needs more data derives its request from this record.
struct MAIN_THREAD_REQUEST {
    int (*run)(MAIN_THREAD_REQUEST* request);
    int workerIndex;
    int result;
};

// ---- The loader -----------------------------------------------------------------------

// Start-up: the lock first (with the thread that started the library), then
// the pool. Shutdown closes both.
void CreateAsyncLoaderLock(uint32_t mainThreadId);
int StartAsyncLoader(int logicalProcessors);
int CloseAsyncLoader();

// 0, or -1 when the pool is not running (the caller then loads at once and
// frees the record). A full table ends the program. Raises the handle's load
// count before any worker can take the load.
int QueueAsyncLoad(ASYNC_LOAD* load);
// 0 dropped, -1 no load in that slot, -2 the load is running. A running load
// is never taken from under its worker, so onlyIfWaiting false also gives -2.
int DropAsyncLoad(int slot, bool onlyIfWaiting);
// From a worker only: runs the request on the main thread and gives its result.
int RunOnMainThread(MAIN_THREAD_REQUEST* request);
// Main thread only (else -1): runs waiting requests for about 2 ms.
int ServeMainThreadRequests();
bool IsMainThread();
int CountPendingLoads();

// For a thread that waits for loads to end: serves the main thread's requests
// when called on it, then sleeps until a load ends or a request arrives (or a
// few milliseconds pass).
void WaitForAsyncLoadProgress();
// Whether the calling thread is a worker running a load of this handle.
bool IsRunningLoadOfHandle(int handle);

}  // namespace Velkor
