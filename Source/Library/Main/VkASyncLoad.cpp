// Asynchronous loading: 32 workers at the lowest priority that suspend
// themselves while there is nothing for them, a table of pending loads taken
// oldest first, and main-thread requests served by the message pump.
#include "Library/Main/VkASyncLoad.h"

#include <algorithm>
#include <cstring>

#include "Library/Main/VkHandle.h"
#include "Library/Main/VkMemory.h"
#include "Library/Main/Windows/VkWindow.h"
#include "Platform/System/System.h"

namespace Velkor {
namespace {

constexpr char kSourceName[] = "Source\\Library\\Main\\VkASyncLoad";
constexpr int kWorkerCount = 32;
// QueueAsyncLoad ends the program once this many loads are held at once, counting the loads being
// run.
constexpr int kLoadTableSize = 32768;
// ServeMainThreadRequests always runs at least one waiting request, then only more while no more
// than this many milliseconds have passed since it began.
constexpr int kServeSliceMilliseconds = 2;
constexpr int kStartPauseMilliseconds = 16;
// Wakes a waiter that missed a signal taken by another waiter.
constexpr uint32_t kProgressWaitMilliseconds = 5;

// idle is set under the lock just before the worker suspends itself and cleared by WakeWorker when
// it resumes the thread. busy and currentLoad are set only while RunLoad runs a load.
struct WORKER {
    Platform::ThreadFunction entry;
    void* argument;
    Platform::Thread* thread;
    uint32_t threadId;
    bool finished;
    bool busy;  // has a current load
    bool waitingForMain;
    bool idle;
    int idleSince;
    ASYNC_LOAD* currentLoad;
};

// loads holds records in any slot below endMark, which is one past the highest slot in use.
// loadCount also counts the loads being run.
struct ASYNC_LOADER {
    uint32_t mainThread;
    ASYNC_LOAD* loads[kLoadTableSize];
    int loadCount;
    int endMark;
    // Each worker stays suspended after posting a request until it is served, because
    // waitingForMain keeps it from being chosen. So no more than one request per worker is
    // pending.
    MAIN_THREAD_REQUEST* requests[kWorkerCount];
    int requestCount;
    WORKER workers[kWorkerCount];
    // runningWorkers counts the workers that have been resumed and not yet gone idle.
    // allowedRunning caps how many WakeWorker lets run.
    int runningWorkers;
    int allowedRunning;
    bool closing;
    bool started;
    bool lockCreated;
    TRACED_LOCK lock;
    // Set when a load ends or a worker asks the main thread for something.
    Platform::Event* progress;
};

struct ASYNC_LOAD_SETTINGS {
    bool useAsyncLoading;
};

ASYNC_LOADER loader;
ASYNC_LOAD_SETTINGS settings;

void EnterLoader(int line) { EnterTracedLock(&loader.lock, kSourceName, line); }
void LeaveLoader() { LeaveTracedLock(&loader.lock); }

int Now() { return ReadMillisecondCount(); }
// The mask keeps the result non-negative, which OldestWaitingLoad relies on when it starts from an
// age of -1.
int ElapsedSince(int since) { return (Now() - since) & 0x7FFFFFFF; }

// Gives null on the main thread or any other non-worker. Closed workers, whose thread is null,
// never match.
WORKER* CurrentWorker() {
    uint32_t self = Platform::CurrentThreadId();
    for (WORKER& worker : loader.workers)
        if (worker.thread && worker.threadId == self) return &worker;
    return nullptr;
}

// Each busy worker holds one running load that loadCount still includes. For example, 5 loads and
// 2 busy workers give 3 waiting.
int CountWaitingLoads() {
    int running = 0;
    for (const WORKER& worker : loader.workers)
        if (worker.busy) ++running;
    return loader.loadCount - running;
}

// The oldest load no worker has taken; on equal times the later slot.
ASYNC_LOAD* OldestWaitingLoad() {
    ASYNC_LOAD* oldest = nullptr;
    int oldestAge = -1;
    for (int slot = 0; slot < loader.endMark; ++slot) {
        ASYNC_LOAD* load = loader.loads[slot];
        if (!load || load->running) continue;
        int age = ElapsedSince(load->queuedAt);
        // Any age is at least 0, so the first untaken load beats -1. The >= gives ties to the
        // later slot.
        if (age >= oldestAge) {
            oldest = load;
            oldestAge = age;
        }
    }
    return oldest;
}

// First a worker whose main-thread request was served, so that it goes on
// with its load (the oldest load first); else, when there is a load to take
// or the pool is closing, the worker idle the longest. Waking an idle worker
// with nothing to take would only make it wake the next one, for ever.
WORKER* ChooseWorkerToWake() {
    WORKER* chosen = nullptr;
    for (WORKER& worker : loader.workers) {
        // A worker that is idle and busy but not waitingForMain has had its request served and is
        // parked in the middle of a load.
        if (!worker.thread || !worker.idle || worker.finished || !worker.busy || worker.waitingForMain)
            continue;
        if (!chosen || ElapsedSince(worker.currentLoad->queuedAt) > ElapsedSince(chosen->currentLoad->queuedAt))
            chosen = &worker;
    }
    // With nothing to take and no closing, only a served worker is worth waking.
    if (chosen || (!loader.closing && CountWaitingLoads() == 0)) return chosen;
    for (WORKER& worker : loader.workers) {
        // A worker still waiting for the main thread must stay suspended until its request has
        // run.
        if (!worker.thread || !worker.idle || worker.finished || worker.waitingForMain) continue;
        if (!chosen || ElapsedSince(worker.idleSince) > ElapsedSince(chosen->idleSince)) chosen = &worker;
    }
    return chosen;
}

// Under the lock: resumes one worker while fewer than the allowed number
// (plus the allowance) run. True when one was resumed.
bool WakeWorker(int allowance) {
    // A worker about to go idle still counts itself, so it passes 1. With allowedRunning 3 and
    // runningWorkers 3, it may still wake one replacement before it decrements the count.
    if (loader.runningWorkers >= loader.allowedRunning + allowance) return false;
    for (;;) {
        WORKER* worker = ChooseWorkerToWake();
        if (!worker) return false;
        // A positive result is taken to mean the thread was suspended. Otherwise the worker is
        // chosen again after yielding.
        if (Platform::ResumeThread(worker->thread) > 0) {
            worker->idle = false;
            ++loader.runningWorkers;
            return true;
        }
        // It marked itself idle but has not suspended itself yet; it is
        // about to, without needing the lock.
        Platform::Sleep(0);
    }
}

// Shrinks endMark past trailing empty slots so that scans stop early and the next queued load goes
// at the end. For example, with slots 0 to 4 filled and slot 3 already empty, removing slot 4
// leaves endMark at 3.
void RemoveLoad(int slot) {
    FreeMemory(loader.loads[slot]);
    loader.loads[slot] = nullptr;
    --loader.loadCount;
    while (loader.endMark > 0 && !loader.loads[loader.endMark - 1]) --loader.endMark;
}

// A handle of -1 has no count to lower. QueueAsyncLoad also sets it to -1 when raising the count
// failed, so raises and lowers stay balanced.
void LowerLoadCountOf(const ASYNC_LOAD* load) {
    if (load->handle != -1) DecreaseLoadCount(load->handle);
}

// Under the lock; runs the load outside it.
void RunLoad(WORKER& worker, ASYNC_LOAD* load) {
    // Marking the load as running before leaving the lock keeps other workers and DropAsyncLoad
    // off it. It stays in its slot while it runs, so the slot cannot be reused.
    load->running = true;
    worker.busy = true;
    worker.currentLoad = load;
    LeaveLoader();
    if (load->run) load->run(load);
    // The count is lowered before the event is set, so a woken waiter already sees it lowered.
    LowerLoadCountOf(load);
    Platform::SetEvent(loader.progress);
    EnterLoader(__LINE__);
    // This frees the record, so load must not be touched after it.
    RemoveLoad(load->queueSlot);
    worker.busy = false;
    worker.currentLoad = nullptr;
}

void RunWorkerLoop(WORKER& worker) {
    EnterLoader(__LINE__);
    while (!loader.closing) {
        if (ASYNC_LOAD* load = OldestWaitingLoad()) {
            RunLoad(worker, load);
            continue;
        }
        // No load is waiting and closing is false here, so only a served worker can be woken.
        WakeWorker(1);
        worker.idle = true;
        worker.idleSince = Now();
        // The decrement comes after WakeWorker, which is why that call passes an allowance of 1.
        --loader.runningWorkers;
        LeaveLoader();
        // The worker suspends itself outside the lock. WakeWorker handles the gap before the
        // suspension by retrying.
        Platform::SuspendCurrentThread();
        EnterLoader(__LINE__);
    }
    worker.finished = true;
    // The worker was counted as running when it was resumed.
    --loader.runningWorkers;
    LeaveLoader();
}

uint32_t WorkerEntry(void* argument) {
    // Threads are created running and marked idle, so each parks itself here until WakeWorker
    // resumes it.
    Platform::SuspendCurrentThread();
    RunWorkerLoop(*static_cast<WORKER*>(argument));
    return 0;
}

bool HasFinished(const WORKER& worker) {
    EnterLoader(__LINE__);
    bool finished = worker.finished;
    LeaveLoader();
    return finished;
}

// The worker may be parked waiting on a main-thread request, so the requests are served each
// round. This only has effect on the main thread. When no worker runs, one is woken; with closing
// set, that is the one idle the longest, which sees closing and exits.
void WaitUntilFinished(WORKER& worker) {
    while (!HasFinished(worker)) {
        ServeMainThreadRequests();
        EnterLoader(__LINE__);
        if (loader.runningWorkers == 0) WakeWorker(0);
        LeaveLoader();
        Platform::WaitForThread(worker.thread, 1);
    }
    // finished is set before the thread returns, so this last wait is still needed.
    Platform::WaitForThread(worker.thread, Platform::kInfinite);
}

// Loads no worker took before the pool closed; their handles stop loading.
void DiscardLeftLoads() {
    // RemoveLoad may lower endMark during the loop, and the condition rereads it each time.
    for (int slot = 0; slot < loader.endMark; ++slot) {
        if (!loader.loads[slot]) continue;
        LowerLoadCountOf(loader.loads[slot]);
        RemoveLoad(slot);
    }
}

}  // namespace

// ---- Load records -------------------------------------------------------------

void ASYNC_LOAD_WRITER::AddBytes(const void* bytes, size_t count) {
    // Without a record, only the size is added up.
    if (load_) {
        // On overflow, nothing is written and the size is not advanced.
        if (size_ + count > load_->parameterSize) {
            failed_ = true;
            return;
        }
        memcpy(load_->Parameters() + size_, bytes, count);
    }
    size_ += count;
}

void ASYNC_LOAD_WRITER::AddLength(size_t length) {
    if (length > UINT16_MAX) failed_ = true;
    // The value is still written, so the counting pass and the writing pass keep equal sizes.
    uint16_t value = uint16_t(length);
    AddBytes(&value, sizeof value);
}

void ASYNC_LOAD_WRITER::AddValue(int32_t value) { AddBytes(&value, sizeof value); }

void ASYNC_LOAD_WRITER::AddStruct(const void* data, size_t size) {
    // The length counts its own 2 bytes. A 10-byte structure writes 12 and then its 10 bytes.
    AddLength(size + 2);
    if (!failed_) AddBytes(data, size);
}

void ASYNC_LOAD_WRITER::AddString(const char* text) {
    if (!text) return AddLength(2);
    // "abc" gives size 4 and length 6.
    size_t size = strlen(text) + 1;
    AddLength(size + 2);
    if (!failed_) AddBytes(text, size);
}

const unsigned char* ASYNC_LOAD_READER::Take(size_t count) {
    // The count is compared with the bytes remaining, so position_ never passes parameterSize. A
    // short read jumps to the end so that every later read fails too.
    if (count > load_->parameterSize - position_) {
        position_ = load_->parameterSize;
        return nullptr;
    }
    const unsigned char* bytes = load_->Parameters() + position_;
    position_ += count;
    return bytes;
}

size_t ASYNC_LOAD_READER::ReadLength() {
    const unsigned char* bytes = Take(sizeof(uint16_t));
    if (!bytes) return 0;
    uint16_t length;
    memcpy(&length, bytes, sizeof length);
    return length;
}

int32_t ASYNC_LOAD_READER::ReadValue() {
    const unsigned char* bytes = Take(sizeof(int32_t));
    int32_t value = 0;
    if (bytes) memcpy(&value, bytes, sizeof value);
    return value;
}

size_t ASYNC_LOAD_READER::ReadStruct(void* destination, size_t capacity) {
    size_t length = ReadLength();
    // A length below 2 is treated as no structure. A length of exactly 2 takes 0 bytes and gives
    // 0.
    const unsigned char* bytes = length >= 2 ? Take(length - 2) : nullptr;
    if (!bytes) return 0;
    // The full size is returned even when fewer bytes are copied. For example, 12 stored bytes
    // with a capacity of 8 copy 8 and return 12.
    memcpy(destination, bytes, std::min(length - 2, capacity));
    return length - 2;
}

const char* ASYNC_LOAD_READER::ReadString() {
    size_t length = ReadLength();
    if (length <= 2) return nullptr;
    const char* text = reinterpret_cast<const char*>(Take(length - 2));
    // A length of 6 holds 4 characters, and text[3] must be the terminator.
    return text && text[length - 3] == '\0' ? text : nullptr;
}

ASYNC_LOAD* AllocateAsyncLoad(AsyncLoadFunction run, int handle, size_t parameterSize) {
    // The parameters follow the fixed fields in the same allocation, where Parameters() points.
    size_t size = sizeof(ASYNC_LOAD) + parameterSize;
    auto* load = static_cast<ASYNC_LOAD*>(AllocateMemory(size, kSourceName, __LINE__));
    if (!load) {
        AddLogFormatted("非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました", int(size));
        return nullptr;
    }
    *load = ASYNC_LOAD{};
    // The slot stays at -1 until the load is queued.
    load->queueSlot = -1;
    load->run = run;
    load->handle = handle;
    load->parameterSize = uint32_t(parameterSize);
    return load;
}

void FreeAsyncLoad(ASYNC_LOAD* load) { FreeMemory(load); }

// ---- The loader -----------------------------------------------------------------------

void CreateAsyncLoaderLock(uint32_t mainThreadId) {
    // Only the first call sets up the state. Later calls just record the main thread again and
    // re-register the callbacks.
    if (!loader.lockCreated) {
        memset(&loader, 0, sizeof loader);
        InitTracedLock(&loader.lock);
        loader.progress = Platform::CreateEvent(/*manualReset=*/false, /*initiallySignalled=*/false);
        loader.lockCreated = true;
    }
    loader.mainThread = mainThreadId;
    SetPendingLoadOps({DropAsyncLoad, IsRunningLoadOfHandle, WaitForAsyncLoadProgress});
    SetWindowHook(WindowHook::ServeRequests, ServeMainThreadRequests);
}

int StartAsyncLoader(int logicalProcessors) {
    if (!loader.lockCreated || loader.started) return -1;
    EnterLoader(__LINE__);
    loader.started = true;
    loader.closing = false;
    loader.runningWorkers = 0;
    // For example, 8 processors allow 7 running workers, and 1 processor still allows 1.
    loader.allowedRunning = std::max(logicalProcessors - 1, 1);
    int result = 0;
    for (WORKER& worker : loader.workers) {
        worker = WORKER{};
        worker.entry = WorkerEntry;
        worker.argument = &worker;
        worker.idle = true;
        worker.idleSince = Now();
        worker.thread = Platform::CreateThread(worker.entry, worker.argument, /*suspended=*/false, &worker.threadId);
        // Slots left without a thread are skipped by every loop that tests worker.thread.
        if (!worker.thread) {
            result = -1;
            break;
        }
        Platform::SetThreadPriority(worker.thread, Platform::ThreadPriority::Lowest);
    }
    LeaveLoader();
    if (result == 0) Platform::Sleep(kStartPauseMilliseconds);
    return result;
}

int CloseAsyncLoader() {
    if (!loader.lockCreated) return 0;
    EnterLoader(__LINE__);
    loader.closing = true;
    LeaveLoader();
    // A worker that closes the pool cannot wait for itself, so it is skipped.
    WORKER* self = CurrentWorker();
    for (WORKER& worker : loader.workers) {
        if (!worker.thread || &worker == self) continue;
        WaitUntilFinished(worker);
        Platform::CloseThread(worker.thread);
        worker.thread = nullptr;
    }
    EnterLoader(__LINE__);
    DiscardLeftLoads();
    LeaveLoader();
    DeleteTracedLock(&loader.lock);
    Platform::CloseEvent(loader.progress);
    // Clearing lockCreated lets CreateAsyncLoaderLock set up a fresh pool.
    memset(&loader, 0, sizeof loader);
    return 0;
}

int QueueAsyncLoad(ASYNC_LOAD* load) {
    if (!load || !loader.lockCreated) return -1;
    EnterLoader(__LINE__);
    if (!loader.started || loader.closing) {
        LeaveLoader();
        return -1;
    }
    if (loader.loadCount == kLoadTableSize) {
        LeaveLoader();
        ExitWithFatalError("非同期読み込みデータの数が許容量を越えました終了します");
    }
    // New loads go at endMark. When the table's end is reached, the first hole is used instead,
    // and one exists because loadCount is below the table size.
    int slot = loader.endMark;
    if (slot == kLoadTableSize) {
        slot = 0;
        while (loader.loads[slot]) ++slot;
    }
    // queuedAt sets the oldest-first order of OldestWaitingLoad and ChooseWorkerToWake.
    load->queueSlot = slot;
    load->running = false;
    load->queuedAt = Now();
    loader.loads[slot] = load;
    if (slot == loader.endMark) ++loader.endMark;
    ++loader.loadCount;
    if (load->handle != -1 && IncreaseLoadCount(load->handle, slot) == -1) load->handle = -1;
    WakeWorker(0);
    LeaveLoader();
    return 0;
}

int DropAsyncLoad(int slot, bool onlyIfWaiting) {
    (void)onlyIfWaiting;  // a running load is never freed under its worker
    if (!loader.lockCreated || slot < 0 || slot >= kLoadTableSize) return -1;
    EnterLoader(__LINE__);
    ASYNC_LOAD* load = loader.loads[slot];
    // -1 means the slot is empty, -2 means the load is running, and 0 means it is dropped.
    int result = !load ? -1 : load->running ? -2 : 0;
    if (result == 0) {
        LowerLoadCountOf(load);
        RemoveLoad(slot);
    }
    LeaveLoader();
    return result;
}

int RunOnMainThread(MAIN_THREAD_REQUEST* request) {
    WORKER* worker = loader.lockCreated ? CurrentWorker() : nullptr;
    if (!worker) ExitWithFatalError("非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました");
    EnterLoader(__LINE__);
    if (loader.requestCount == kWorkerCount) {
        LeaveLoader();
        ExitWithFatalError("非同期読み込みスレッドからメインスレッドへの処理依頼数が許容量を越えました終了します");
    }
    // The index lets ServeMainThreadRequests clear this worker's waitingForMain.
    request->workerIndex = int(worker - loader.workers);
    loader.requests[loader.requestCount++] = request;
    // Until this is cleared, no WakeWorker resumes this worker. After serving, ChooseWorkerToWake
    // prefers it.
    worker->waitingForMain = true;
    WakeWorker(1);
    worker->idle = true;
    worker->idleSince = Now();
    --loader.runningWorkers;
    // This wakes a main thread blocked in WaitForAsyncLoadProgress so it serves the request.
    Platform::SetEvent(loader.progress);
    LeaveLoader();
    // If the main thread serves the request and tries to resume this worker before it suspends,
    // WakeWorker yields and retries until it has.
    Platform::SuspendCurrentThread();
    return request->result;
}

int ServeMainThreadRequests() {
    if (!loader.lockCreated || !IsMainThread()) return -1;
    EnterLoader(__LINE__);
    int served = 0;
    int start = Now();
    // Requests run in the order posted. The ones left are moved to the front.
    while (served < loader.requestCount && (served == 0 || ElapsedSince(start) <= kServeSliceMilliseconds)) {
        MAIN_THREAD_REQUEST* request = loader.requests[served++];
        request->result = request->run ? request->run(request) : -1;
        loader.workers[request->workerIndex].waitingForMain = false;
        // If the cap is reached, the served worker stays parked, and later wakes pick it first.
        WakeWorker(0);
    }
    std::copy(loader.requests + served, loader.requests + loader.requestCount, loader.requests);
    loader.requestCount -= served;
    if (loader.loadCount > 0) {
        // This runs one worker fewer than allowed, but at least one and no more than there are
        // loads. For example, allowedRunning 7 with 3 loads wants 3, and allowedRunning 1 wants 1.
        int wanted = std::min(std::max(loader.allowedRunning - 1, 1), loader.loadCount);
        while (loader.runningWorkers < wanted && WakeWorker(0)) {
        }
    }
    LeaveLoader();
    return 0;
}

bool IsMainThread() { return loader.lockCreated && Platform::CurrentThreadId() == loader.mainThread; }

int CountPendingLoads() {
    if (!loader.lockCreated) return 0;
    EnterLoader(__LINE__);
    int count = loader.loadCount;
    LeaveLoader();
    return count;
}

void WaitForAsyncLoadProgress() {
    // Off the main thread this gives -1 and does nothing.
    ServeMainThreadRequests();
    if (loader.lockCreated)
        Platform::WaitForEvent(loader.progress, kProgressWaitMilliseconds);
    else
        Platform::Sleep(1);
}

bool IsRunningLoadOfHandle(int handle) {
    if (!loader.lockCreated) return false;
    // currentLoad changes under the lock as loads start and end.
    EnterLoader(__LINE__);
    WORKER* worker = CurrentWorker();
    bool running = worker && worker->currentLoad && worker->currentLoad->handle == handle;
    LeaveLoader();
    return running;
}

int SetUseAsyncLoading(int flag) {
    settings.useAsyncLoading = flag != 0;
    return 0;
}

int IsAsyncLoadingUsed() { return settings.useAsyncLoading ? 1 : 0; }

}  // namespace Velkor
