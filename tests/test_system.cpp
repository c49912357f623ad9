// Start-up and shutdown, the library lock, clocks and the fatal exit.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkClock.h"
#include "Library/Main/VkFile.h"
#include "Library/Main/VkLibraryLock.h"
#include "Platform/System/System.h"
#include "Platform/Testing.h"
#include "TemporaryDirectory.h"

namespace {

using namespace Velkor;

// Start-up needs a window; these tests run on the headless desktop. Chosen
// once main runs: at static initialization the platform's own state may not
// be constructed yet.
class HeadlessDesktop : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(Platform::Testing::UseHeadlessWindowSystem()); }
};
const auto* const headless = ::testing::AddGlobalTestEnvironment(new HeadlessDesktop);

// Starts each thread only once the one before it waits in the queue, so
// arrival order is known; records the order in which they get the lock.
class LockOrder {
public:
    void StartWaiter(int id, int expectedWaiters) {
        threads_.emplace_back([this, id] {
            EnterLibraryLock();
            {
                std::lock_guard lock(mutex_);
                order_.push_back(id);
            }
            LeaveLibraryLock();
        });
        while (CountLibraryLockWaiters() < expectedWaiters) Platform::Sleep(0);
    }
    std::vector<int> JoinAll() {
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
        return order_;
    }

private:
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::vector<int> order_;
};

// Runs in a fresh temporary directory, where start-up writes Log.txt.
class StartUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::Testing::CaptureDebugOutput();
    }
    void TearDown() override {
        EndLibrary();
        Platform::Testing::StopCapturingDebugOutput();
        Platform::Testing::RestoreAllModulesAndClasses();
    }
    std::string ReadLog() const {
        std::ifstream file(std::filesystem::path(directory_) / "Log.txt", std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }
    TemporaryDirectory temporary_{"start"};
    const std::string directory_ = temporary_.Path().string();
};

TEST(LibraryLock, OwnerReentersAndOthersWaitForTheLastLeave) {
    EnterLibraryLock();
    EnterLibraryLock();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        EnterLibraryLock();
        entered = true;
        LeaveLibraryLock();
    });
    while (CountLibraryLockWaiters() < 1) Platform::Sleep(0);
    LeaveLibraryLock();
    Platform::Sleep(20);
    EXPECT_FALSE(entered.load());  // still held once
    LeaveLibraryLock();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(LibraryLock, WaitersGetItInArrivalOrder) {
    EnterLibraryLock();
    LockOrder lockOrder;
    for (int id = 0; id < 8; ++id) lockOrder.StartWaiter(id, id + 1);
    LeaveLibraryLock();
    EXPECT_EQ(lockOrder.JoinAll(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(LibraryLock, WaiterBeyondTheQueueSleepsAndComesAfterTheQueued) {
    EnterLibraryLock();
    LockOrder lockOrder;
    for (int id = 0; id < kLibraryLockQueueSize; ++id) lockOrder.StartWaiter(id, id + 1);
    std::atomic<bool> lastDone{false};
    std::thread beyond([&] {
        EnterLibraryLock();
        lastDone = true;
        LeaveLibraryLock();
    });
    Platform::Sleep(20);
    EXPECT_EQ(CountLibraryLockWaiters(), kLibraryLockQueueSize);  // it did not queue
    EXPECT_FALSE(lastDone.load());
    LeaveLibraryLock();
    std::vector<int> order = lockOrder.JoinAll();
    beyond.join();
    ASSERT_EQ(order.size(), size_t(kLibraryLockQueueSize));
    for (int i = 0; i < kLibraryLockQueueSize; ++i) ASSERT_EQ(order[i], i);
    EXPECT_TRUE(lastDone.load());
}

// Shutdown destroys the lock right after leaving it: a thread woken from the
// queue, or still inside, must be done with the lock's events and guard
// before they go.
TEST(LibraryLock, TeardownWaitsForTheThreadsStillUsingIt) {
    EnterLibraryLock();
    std::atomic<bool> done{false};
    std::thread waiter([&done] {
        EnterLibraryLock();
        Platform::Sleep(30);
        done = true;
        LeaveLibraryLock();
    });
    while (CountLibraryLockWaiters() < 1) Platform::Sleep(0);
    LeaveLibraryLock();
    DestroyLibraryLock();
    EXPECT_TRUE(done) << "destroyed while a woken waiter still needed it";
    waiter.join();
    EXPECT_EQ(CountLibraryLockWaiters(), 0);
}

TEST(Clocks, CounterToMicrosecondsNeverOverflows) {
    struct Case {
        int64_t counter, frequency, microseconds;
    } cases[] = {
        {0, 1000000000, 0},
        {1999, 1000000000, 1},
        {3579545, 3579545, 1000000},
        {int64_t(1) << 62, 1000000000, 4611686018427387},
        {INT64_MAX, 10000000, 922337203685477580},
    };
    for (const Case& c : cases) EXPECT_EQ(CounterToMicroseconds(c.counter, c.frequency), c.microseconds);
}

TEST_F(StartUpTest, MillisecondCountNeedsTheTimerLibraryAndKeeps31Bits) {
    EXPECT_EQ(ReadMillisecondCount(), -1);  // the timer library is not loaded before start-up
    EXPECT_EQ(ReadMicrosecondCount(), -1);

    Platform::Testing::UseManualClock(0xFFFFFFF0u);
    ASSERT_EQ(StartLibrary(), 0);
    Platform::Testing::UseManualClock(0xFFFFFFF0u);
    EXPECT_EQ(ReadMillisecondCount(), 0x7FFFFFF0);
    Platform::Testing::AdvanceClock(0x20);
    EXPECT_EQ(ReadMillisecondCount(), 0x10);
    EXPECT_EQ(ReadMicrosecondCount(), 0x10 * 1000);  // no performance counter under the manual clock
    EndLibrary();
    Platform::Testing::UseRealClock();
}

TEST_F(StartUpTest, MicrosecondsFollowThePerformanceCounter) {
    ASSERT_EQ(StartLibrary(), 0);
    int64_t before = ReadMicrosecondCount();
    Platform::Sleep(5);
    int64_t after = ReadMicrosecondCount();
    EXPECT_GE(after - before, 5000);
    EXPECT_LT(after - before, 5000000);
    EndLibrary();
}

TEST(Clocks, DateTimeIsLocalTime) {
    DATE_TIME now{};
    time_t seconds = time(nullptr);
    EXPECT_EQ(ReadDateTime(&now), 0);
    tm local{};
    localtime_r(&seconds, &local);
    EXPECT_EQ(now.year, local.tm_year + 1900);
    EXPECT_EQ(now.month, local.tm_mon + 1);
    EXPECT_EQ(now.day, local.tm_mday);
    EXPECT_EQ(now.hour * 3600 + now.minute * 60 + now.second,
              local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

TEST_F(StartUpTest, SecondStartLogsNothing) {
    ASSERT_EQ(StartLibrary(), 0);
    EXPECT_NE(Platform::Testing::TakeDebugOutput().find("システムの情報を出力します"), std::string::npos);
    EXPECT_EQ(StartLibrary(), 0);
    EXPECT_EQ(Platform::Testing::TakeDebugOutput(), "");
}

TEST_F(StartUpTest, EndWithoutStartDoesNothing) {
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_EQ(Platform::Testing::TakeDebugOutput(), "");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(directory_) / "Log.txt"));
}

TEST_F(StartUpTest, LogsWhatThePlatformOffers) {
    ASSERT_EQ(StartLibrary(), 0);
    EndLibrary();
    std::string log = ReadLog();
    Platform::CpuInfo cpu = Platform::QueryCpu();
    std::string expected[] = {
        "システムの情報を出力します\r\n",
        "\tVelkor Ver3.11f\r\n",
        "\t論理プロセッサの数 : " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + "\r\n",
        "\tＯＳ  " + Platform::QueryOsVersion().name + " ( Build ",
        std::string("\tＣＰＵベンダ：") + cpu.vendor + "\r\n",
        "パフォーマンスカウンターを使用します タイマー精度 : 1000000.000000 KHz \r\n",
        "ＣＯＭの初期化... 成功しました\r\n",
        "ソフトの二重起動検査... 二重起動はされていませんでした\r\n",
        "ＣＯＭを終了... 完了\r\n",
    };
    for (const std::string& line : expected) EXPECT_NE(log.find(line), std::string::npos) << line;
}

// Start-up goes on without the component runtime until graphics, whose
// vertical-blank waiter is made through it.
TEST_F(StartUpTest, MissingComRuntimeIsLoggedAndGraphicsCannotStart) {
    Platform::Testing::HideModule("ole32.dll");
    EXPECT_EQ(StartLibrary(), -1);
    std::string log = ReadLog();
    size_t components = log.find("ＣＯＭの初期化... ＣＯＭの初期化に失敗しました\r\n");
    EXPECT_NE(components, std::string::npos);
    EXPECT_NE(log.find("DirectDraw オブジェクトの取得を行います....  オブジェクトの取得に失敗しました\r\n", components),
              std::string::npos);
}

TEST_F(StartUpTest, FatalErrorIsLoggedBeforeTheProcessEnds) {
    EXPECT_EXIT(
        {
            StartLibrary();
            ExitWithFatalErrorFormatted("broken %d", 7);
        },
        testing::ExitedWithCode(255), "");
    std::string log = ReadLog();
    size_t message = log.find("broken 7\r\n");
    ASSERT_NE(message, std::string::npos);
    EXPECT_NE(log.find("ＣＯＭを終了... 完了", message), std::string::npos);  // shut down after it
}

TEST_F(StartUpTest, EndRequestIsSetByRequestAndClearedByStart) {
    RequestProcessEnd();
    EXPECT_EQ(IsProcessEndRequested(), 1);
    ASSERT_EQ(StartLibrary(), 0);
    EXPECT_EQ(IsProcessEndRequested(), 0);
    EndLibrary();
}

// A working directory far longer than 256 bytes (Linux takes 4096): the log
// is written there and the archive beside it is found.
TEST_F(StartUpTest, DeepWorkingDirectoryKeepsTheLogAndTheArchives) {
    std::filesystem::path deep = directory_;
    while (deep.string().size() < 600) deep /= "a-folder-of-forty-bytes-0123456789abcdef";
    std::filesystem::create_directories(deep / "pack");
    std::ofstream(deep / "pack" / "x.txt") << "archived";
    std::string zip = "cd '" + (deep / "pack").string() + "' && zip -q ../pack.VKA x.txt && rm x.txt";
    ASSERT_EQ(system(zip.c_str()), 0);
    std::filesystem::current_path(deep);

    ASSERT_EQ(StartLibrary(), 0);
    STREAM_SOURCE source = OpenFileStreamSource("pack\\x.txt");
    ASSERT_NE(source.handle, 0u) << "the archive beside the file";
    std::string read(8, '\0');
    EXPECT_TRUE(ReadStreamBytes(source, read.data(), read.size()));
    EXPECT_EQ(read, "archived");
    source.ops.ReleaseStream(source.handle);
    EndLibrary();
    std::ifstream log(deep / "Log.txt", std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(log), {}};
    EXPECT_NE(text.find("システムの情報を出力します"), std::string::npos) << "the log in the deep directory";
}

// Another thread pumping messages while the library ends queues on the
// library lock; the end must not take the lock away from under it.
TEST_F(StartUpTest, EndWhileAnotherThreadPumpsMessages) {
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(StartLibrary(), 0);
        std::atomic<bool> stop{false};
        std::thread pump([&stop] {
            while (!stop) PumpWindowMessages();
        });
        Platform::Sleep(2);
        EXPECT_EQ(EndLibrary(), 0);
        stop = true;
        pump.join();
    }
}

}  // namespace
