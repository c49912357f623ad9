// The asynchronous loader: parameter packing, the number of workers allowed
// to run, dropping loads, main-thread requests, shutdown of the pool, its
// fatal errors, and the handle manager's side (queued loads dropped on
// deletion, running ones waited for).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkASyncLoad.h"
#include "Library/Main/VkHandle.h"
#include "Library/Main/Windows/VkSystemLibrary.h"
#include "Platform/System/System.h"
#include "Platform/Testing.h"

namespace {

using namespace Velkor;

constexpr int kTestHandleType = 22;

struct LOAD_PROBE {
    std::atomic<bool> started, finished;
    std::atomic<int> result;
};

// What the test loads see and do.
struct LOAD_STAGE {
    Platform::Event* release = Platform::CreateEvent(/*manualReset=*/true, false);
    std::atomic<int> running{0}, mostRunning{0};
    std::atomic<bool> askMainThread{false}, deleteOwnHandle{false};
    std::atomic<uint32_t> requestThread{0};
    LOAD_PROBE probes[16];

    void Reset() {
        Platform::ResetEvent(release);
        running = mostRunning = 0;
        askMainThread = deleteOwnHandle = false;
        requestThread = 0;
        for (LOAD_PROBE& probe : probes) probe.started = probe.finished = false, probe.result = 0;
    }
};
LOAD_STAGE stage;

int AnswerOnMainThread(MAIN_THREAD_REQUEST*) {
    stage.requestThread = Platform::CurrentThreadId();
    return 42;
}

// Waits for the stage's release, then optionally asks the main thread or
// deletes its own handle.
void BlockingLoad(ASYNC_LOAD* load) {
    LOAD_PROBE& probe = stage.probes[ASYNC_LOAD_READER(load).ReadValue()];
    int running = ++stage.running;
    for (int most = stage.mostRunning; running > most && !stage.mostRunning.compare_exchange_weak(most, running);) {
    }
    probe.started = true;
    Platform::WaitForEvent(stage.release, Platform::kInfinite);
    if (stage.askMainThread) {
        MAIN_THREAD_REQUEST request{AnswerOnMainThread, 0, 0};
        probe.result = RunOnMainThread(&request);
    }
    if (stage.deleteOwnHandle) probe.result = DeleteHandle(load->handle);
    --stage.running;
    probe.finished = true;
}

// Releases the loads a little later, while the caller is blocked.
std::thread ReleaseLater() {
    return std::thread([] {
        Platform::Sleep(30);
        Platform::SetEvent(stage.release);
    });
}

template <class CONDITION>
bool WaitUntil(CONDITION condition) {
    for (int waited = 0; waited < 5000; ++waited) {
        if (condition()) return true;
        Platform::Sleep(1);
    }
    return condition();
}

std::set<std::string> ThreadIds() {
    std::set<std::string> ids;
    for (auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

// How many of `ids` are still threads of the process.
int CountLiving(const std::set<std::string>& ids) {
    std::set<std::string> now = ThreadIds();
    return int(std::count_if(ids.begin(), ids.end(), [&now](const std::string& id) { return now.count(id) != 0; }));
}

class AsyncLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadSystemLibraries();
        stage.Reset();
    }
    void TearDown() override {
        Platform::SetEvent(stage.release);
        CloseAsyncLoader();
        Platform::Testing::SetLogicalProcessorCount(0);
        UnregisterHandleType(kTestHandleType);
    }

    void StartLoader(int processors) {
        Platform::Testing::SetLogicalProcessorCount(processors);
        CreateAsyncLoaderLock(Platform::CurrentThreadId());
        ASSERT_EQ(StartAsyncLoader(Platform::LogicalProcessorCount()), 0);
    }

    // Queues a blocking load reporting to probe `probe`; gives its slot.
    int Queue(int probe, int handle = -1) {
        ASYNC_LOAD* load = CreateAsyncLoad(BlockingLoad, handle, [probe](ASYNC_LOAD_WRITER& writer) {
            writer.AddValue(probe);
        });
        if (!load || QueueAsyncLoad(load) != 0) return -1;
        return load->queueSlot;
    }

    // With one worker allowed, a first load that holds it until released;
    // gives its slot.
    int StartWithTheWorkerHeld() {
        StartLoader(1);
        int slot = Queue(0);
        EXPECT_TRUE(WaitUntil([] { return stage.probes[0].started.load(); }));
        return slot;
    }

    void ReleaseAndDrain() {
        Platform::SetEvent(stage.release);
        EXPECT_TRUE(WaitUntil([] { return CountPendingLoads() == 0; }));
    }

    int CreateHandle() {
        if (!HandleManagerDetail::state.types[kTestHandleType].registered)
            RegisterHandleType(kTestHandleType, sizeof(HANDLE_HEADER), 16, nullptr, nullptr, "テスト");
        return AllocateHandle(kTestHandleType, -1);
    }
};

TEST_F(AsyncLoadTest, ParametersComeBackInTheOrderWritten) {
    struct PAIR {
        int16_t a;
        double b;
    } pair{-3, 2.5};
    ASYNC_LOAD* load = CreateAsyncLoad(nullptr, -1, [&pair](ASYNC_LOAD_WRITER& writer) {
        writer.AddValue(-7);
        writer.AddStruct(&pair, sizeof pair);
        writer.AddString("data\\画像.png");
        writer.AddString(nullptr);
        writer.AddString("");
    });
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->parameterSize, 4 + (2 + sizeof pair) + (2 + strlen("data\\画像.png") + 1) + 2 + (2 + 1));
    ASYNC_LOAD_READER reader(load);
    EXPECT_EQ(reader.ReadValue(), -7);
    // The structure sits 6 bytes into the packed storage, unaligned for its
    // double: it is copied out, never handed out in place.
    PAIR read{};
    ASSERT_EQ(reader.ReadStruct(&read, sizeof read), sizeof pair);
    EXPECT_EQ(read.a, -3);
    EXPECT_EQ(read.b, 2.5);
    EXPECT_STREQ(reader.ReadString(), "data\\画像.png");
    EXPECT_EQ(reader.ReadString(), nullptr);
    EXPECT_STREQ(reader.ReadString(), "");
    EXPECT_EQ(reader.ReadValue(), 0);  // past the end
    EXPECT_EQ(reader.ReadStruct(&read, sizeof read), 0u);
    FreeAsyncLoad(load);

    std::string tooLong(70000, 'x');
    EXPECT_EQ(CreateAsyncLoad(nullptr, -1, [&tooLong](ASYNC_LOAD_WRITER& writer) {
                  writer.AddString(tooLong.c_str());
              }),
              nullptr);
}

// Loads wait on the stage: as many start as workers may run, and no more.
TEST_F(AsyncLoadTest, AllowedRunningWorkersFollowTheProcessorCount) {
    struct Case {
        int processors;
        int allowed;
    } cases[] = {{1, 1}, {8, 7}};
    for (const Case& c : cases) {
        stage.Reset();
        StartLoader(c.processors);
        for (int probe = 0; probe < c.allowed + 3; ++probe) ASSERT_NE(Queue(probe), -1);
        EXPECT_TRUE(WaitUntil([&c] { return stage.running == c.allowed; })) << c.processors;
        Platform::Sleep(50);
        EXPECT_EQ(stage.running, c.allowed) << c.processors;
        ReleaseAndDrain();
        EXPECT_EQ(stage.mostRunning, c.allowed) << c.processors;
        for (int probe = 0; probe < c.allowed + 3; ++probe) EXPECT_TRUE(stage.probes[probe].finished);
        CloseAsyncLoader();
    }
}

TEST_F(AsyncLoadTest, DroppingALoad) {
    int running = StartWithTheWorkerHeld();
    int waiting = Queue(1);
    EXPECT_EQ(DropAsyncLoad(running, /*onlyIfWaiting=*/true), -2);
    EXPECT_EQ(DropAsyncLoad(running, /*onlyIfWaiting=*/false), -2);
    EXPECT_EQ(CountPendingLoads(), 2);
    EXPECT_EQ(DropAsyncLoad(waiting, /*onlyIfWaiting=*/true), 0);
    EXPECT_EQ(DropAsyncLoad(waiting, /*onlyIfWaiting=*/true), -1);
    EXPECT_EQ(CountPendingLoads(), 1);
    ReleaseAndDrain();
    EXPECT_FALSE(stage.probes[1].started);
}

TEST_F(AsyncLoadTest, AWorkerGetsTheResultOfItsMainThreadRequest) {
    StartLoader(2);
    stage.askMainThread = true;
    Queue(0);
    Platform::SetEvent(stage.release);
    EXPECT_TRUE(WaitUntil([] {
        ServeMainThreadRequests();
        return stage.probes[0].finished.load();
    }));
    EXPECT_EQ(stage.probes[0].result, 42);
    EXPECT_EQ(stage.requestThread, Platform::CurrentThreadId());
    int elsewhere = 0;
    std::thread([&elsewhere] { elsewhere = ServeMainThreadRequests(); }).join();
    EXPECT_EQ(elsewhere, -1);
}

// One worker may run: the second load is still queued when the pool closes,
// and is dropped with its handle's load count.
TEST_F(AsyncLoadTest, ShutdownEndsAll32WorkersAndDropsWhatIsLeft) {
    std::set<std::string> before = ThreadIds();
    StartWithTheWorkerHeld();
    std::set<std::string> workers;
    for (const std::string& id : ThreadIds())
        if (!before.count(id)) workers.insert(id);
    EXPECT_EQ(workers.size(), 32u);
    int handle = CreateHandle();
    Queue(1, handle);
    std::thread releaser = ReleaseLater();
    CloseAsyncLoader();
    releaser.join();
    EXPECT_TRUE(stage.probes[0].finished);
    EXPECT_FALSE(stage.probes[1].started);
    EXPECT_EQ(IsHandleLoading(handle), 0);
    EXPECT_EQ(CountPendingLoads(), 0);
    EXPECT_TRUE(WaitUntil([&workers] { return CountLiving(workers) == 0; }));
}

void AskTheMainThreadFromHere() {
    MAIN_THREAD_REQUEST request{AnswerOnMainThread, 0, 0};
    RunOnMainThread(&request);
}

TEST_F(AsyncLoadTest, FatalConditionsEndTheProgram) {
    EXPECT_EXIT(AskTheMainThreadFromHere(), ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(
        {
            StartLoader(1);
            for (int load = 0; load < 32768; ++load) Queue(0);
            if (CountPendingLoads() != 32768) exit(1);
            Queue(0);
            exit(2);
        },
        ::testing::ExitedWithCode(255), "");
}

TEST_F(AsyncLoadTest, DeletingAHandleDropsItsQueuedLoad) {
    StartWithTheWorkerHeld();
    int handle = CreateHandle();
    Queue(1, handle);
    EXPECT_EQ(IsHandleLoading(handle), 1);
    EXPECT_EQ(CountPendingLoads(), 2);
    EXPECT_EQ(DeleteHandle(handle), 0);
    EXPECT_EQ(CountPendingLoads(), 1);
    ReleaseAndDrain();
    EXPECT_FALSE(stage.probes[1].started);
}

// The load is still blocked when the deletion starts, and asks the main
// thread for something before it ends: the waiting deletion serves it.
TEST_F(AsyncLoadTest, DeletingAHandleWaitsForItsRunningLoad) {
    StartLoader(2);
    stage.askMainThread = true;
    int handle = CreateHandle();
    Queue(0, handle);
    ASSERT_TRUE(WaitUntil([] { return stage.probes[0].started.load(); }));
    std::thread releaser = ReleaseLater();
    EXPECT_EQ(DeleteHandle(handle), 0);
    EXPECT_TRUE(stage.probes[0].finished);
    EXPECT_EQ(stage.probes[0].result, 42);
    EXPECT_EQ(stage.requestThread, Platform::CurrentThreadId());
    EXPECT_EQ(FindHandleRecord(handle), nullptr);
    releaser.join();
}

TEST_F(AsyncLoadTest, ALoadMayDeleteItsOwnHandle) {
    StartLoader(2);
    stage.deleteOwnHandle = true;
    int handle = CreateHandle();
    Queue(0, handle);
    Platform::SetEvent(stage.release);
    EXPECT_TRUE(WaitUntil([] { return stage.probes[0].finished.load(); }));
    EXPECT_EQ(stage.probes[0].result, 0);
    EXPECT_EQ(FindHandleRecord(handle), nullptr);
}

}  // namespace
