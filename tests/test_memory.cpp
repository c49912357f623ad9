// Tracked memory: block names, numbering, the list and its guards, the dump
// and damage texts, and the end of the process on damaged bookkeeping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/VkMemory.h"
#include "Library/Main/Windows/VkSystemLibrary.h"
#include "Platform/System/System.h"

namespace {

using namespace Velkor;
using ::testing::HasSubstr;
using ::testing::Not;

// A module path longer than fifteen characters, so that only its tail is stored.
constexpr char kHandleModule[] = "Source\\Library\\Main\\VkHandle";

// Capture appends every text a writer hands it. The tests clear captured before each use because
// it is shared.
std::string captured;
int Capture(const char* text) {
    captured += text;
    return -1;
}

// The format attribute lets the compiler check the arguments against the format string.
std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// The name column of a description line.
std::string FileColumn(const std::string& name) { return "file:" + name + std::string(26 - name.size(), ' '); }

// A fresh directory for a log file, and the log sent there.
std::string FreshDirectory(const char* name) {
    // The process id keeps concurrent test processes apart. remove_all drops any earlier run's
    // Log.txt so it cannot show up in a later read.
    auto directory = std::filesystem::temp_directory_path() /
                     ("velkor_memory_" + std::to_string(getpid()) + "_" + name);
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    return directory.string();
}

// System libraries load before the log is opened, and the file is enabled explicitly in case an
// earlier test disabled it.
void UseLogIn(const std::string& directory) {
    LoadSystemLibraries();
    SetLogFileEnabled(1);
    SetLogDirectory(directory.c_str());
    OpenLogFile();
}

// A missing file reads as an empty string.
std::string ReadLog(const std::string& directory) {
    std::ifstream file(directory + "/Log.txt", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Each stored name is the module's last fifteen characters, or empty for null, followed by its
// terminator. Every byte after that holds 0xA5. For example, kHandleModule keeps
// "y\\Main\\VkHandle", exactly fifteen characters. The data pointer is also expected to be 16-byte
// aligned.
TEST(MemoryTest, KeepsTheLastFifteenCharactersOfTheModuleName) {
    struct Case {
        const char* module;
        const char* stored;
    } cases[] = {
        {kHandleModule, "y\\Main\\VkHandle"},
        {"VkTexture", "VkTexture"},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        void* data = AllocateMemory(4, c.module, 10);
        const ALLOCATION_HEADER* header = FindAllocationHeader(data);
        size_t length = strlen(c.stored);
        // Comparing length + 1 bytes includes the terminator.
        EXPECT_EQ(std::string(header->name, length + 1), std::string(c.stored, length + 1));
        for (size_t i = length + 1; i < sizeof header->name; ++i)
            EXPECT_EQ(uint8_t(header->name[i]), 0xA5) << c.stored << " byte " << i;
        EXPECT_EQ(uintptr_t(data) % 16, 0u);
        FreeMemory(data);
    }
}

// Reallocating to the same size returns the same pointer and keeps the data, but the block gets a
// new number and takes the new name and line.
TEST(MemoryTest, ReallocationToTheSameSizeKeepsTheBlockAndRenumbersIt) {
    auto* data = static_cast<char*>(AllocateMemory(32, kHandleModule, 1));
    strcpy(data, "kept");
    uint16_t number = FindAllocationHeader(data)->number;
    void* again = ReallocateMemory(data, 32, "VkOther", 2);
    EXPECT_EQ(again, data);
    EXPECT_NE(FindAllocationHeader(again)->number, number);
    EXPECT_EQ(FindAllocationHeader(again)->line, 2);
    EXPECT_STREQ(FindAllocationHeader(again)->name, "VkOther");
    EXPECT_STREQ(data, "kept");
    FreeMemory(again);
}

// A block in the middle of the list moves; its neighbours' links and guards
// must follow, or the next check ends the process.
TEST(MemoryTest, GrowingABlockKeepsItsDataZeroFillsTheRestAndKeepsTheListSound) {
    // Three blocks are allocated in order so that the middle one has a neighbour on each side when
    // it moves.
    ALLOCATION_TOTALS before = QueryAllocationTotals();
    void* older = AllocateMemory(8, kHandleModule, 1);
    auto* middle = static_cast<unsigned char*>(AllocateMemory(4, kHandleModule, 2));
    void* newer = AllocateMemory(8, kHandleModule, 3);
    memcpy(middle, "\x01\x02\x03\x04", 4);
    auto* grown = static_cast<unsigned char*>(ReallocateMemory(middle, 1 << 20, kHandleModule, 4));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(memcmp(grown, "\x01\x02\x03\x04", 4), 0);
    EXPECT_EQ(grown[4], 0);
    EXPECT_EQ(grown[(1 << 20) - 1], 0);
    EXPECT_EQ(CheckAllAllocations(), 0);
    ALLOCATION_TOTALS during = QueryAllocationTotals();
    // The new total is the 1 MiB block plus the two 8-byte neighbours, (1 << 20) + 16. The middle
    // block's old 4 bytes are no longer counted.
    EXPECT_EQ(during.totalSize - before.totalSize, (1u << 20) + 16);
    EXPECT_EQ(during.blockCount - before.blockCount, 3);
    // The check after freeing older and grown shows that removing the moved block relinked the
    // list; newer is freed last.
    FreeMemory(older);
    FreeMemory(grown);
    EXPECT_EQ(CheckAllAllocations(), 0);
    FreeMemory(newer);
    EXPECT_EQ(QueryAllocationTotals().blockCount, before.blockCount);
}

// A size no allocation can satisfy gives null in both calls. The old block keeps its data and its
// header line, and it is still in the list.
TEST(MemoryTest, AnImpossibleSizeGivesNullAndLeavesTheOldBlock) {
    ALLOCATION_TOTALS before = QueryAllocationTotals();
    EXPECT_EQ(AllocateMemory(SIZE_MAX - 8, kHandleModule, 1), nullptr);
    auto* data = static_cast<char*>(AllocateMemory(8, kHandleModule, 2));
    strcpy(data, "intact");
    EXPECT_EQ(ReallocateMemory(data, SIZE_MAX - 8, kHandleModule, 3), nullptr);
    EXPECT_STREQ(data, "intact");
    EXPECT_EQ(FindAllocationHeader(data)->line, 2);
    EXPECT_EQ(CheckAllAllocations(), 0);
    FreeMemory(data);
    EXPECT_EQ(QueryAllocationTotals().totalSize, before.totalSize);
}

TEST(MemoryTest, ZeroedAllocationIsZero) {
    auto* data = static_cast<unsigned char*>(AllocateZeroedMemory(300, kHandleModule, 1));
    EXPECT_EQ(std::vector<unsigned char>(data, data + 300), std::vector<unsigned char>(300, 0));
    FreeMemory(data);
}

// The lock records every entry's thread: freeing null leaves the record of
// the last real entry as it was.
TEST(MemoryTest, FreeingNullTakesNoLock) {
    // The helper thread's allocate and free make it the last entrant of the lock, so its id is
    // recorded.
    void* block = AllocateMemory(8, kHandleModule, 1);
    uint32_t helperId = 0;
    std::thread helper([&helperId] {
        helperId = Platform::CurrentThreadId();
        FreeMemory(AllocateMemory(8, kHandleModule, 2));
    });
    helper.join();
    const TRACED_LOCK* lock = QueryAllocationLock();
    ASSERT_EQ(lock->ownerThreadId, helperId);
    // Freeing null leaves the record untouched, while freeing a real block records the main
    // thread.
    FreeMemory(nullptr);
    EXPECT_EQ(lock->ownerThreadId, helperId);
    FreeMemory(block);
    EXPECT_EQ(lock->ownerThreadId, Platform::CurrentThreadId());
}

// The first case has 20 bytes but shows only 16. Bytes such as 0x0a, 0x80 and 0x1f print as '.' in
// the angle brackets, while the hex list shows them all. A zero-size block shows empty brackets.
TEST(MemoryTest, DescriptionLineShowsTheFirstSixteenDataBytes) {
    struct Case {
        size_t size;
        const char* data;
        const char* dataText;
    } cases[] = {
        {20, "Hello, world!\n\x80Zxyzw",
         "  data:<Hello, world!..Z> [48 65 6c 6c 6f 2c 20 77 6f 72 6c 64 21 0a 80 5a]\n"},
        {3, "a\x1f~", "  data:<a.~> [61 1f 7e]\n"},
        {0, "", "  data:<> []\n"},
    };
    for (const Case& c : cases) {
        void* data = AllocateMemory(c.size, kHandleModule, 4242);
        memcpy(data, c.data, c.size);
        const ALLOCATION_HEADER* header = FindAllocationHeader(data);
        // The expected line is rebuilt with the same fields: the size in bytes and in kb (size /
        // 1024 with three decimals), the name column, the line, the ID and the address.
        std::string expected =
            Printed("\tsize:%10zu(%10.3fkb)  ", c.size, c.size / 1024.0) + FileColumn("y\\Main\\VkHandle") +
            Printed("  line:4242   ID:%-5d  addr:%08" PRIxPTR, header->number, uintptr_t(data));
        char line[kAllocationTextCapacity];
        // Without data the line ends in "\n"; with data the data text follows instead.
        FormatAllocationDescription(line, sizeof line, header, /*withData=*/false);
        EXPECT_EQ(line, expected + "\n");
        FormatAllocationDescription(line, sizeof line, header, /*withData=*/true);
        EXPECT_EQ(line, expected + c.dataText);
        FreeMemory(data);
    }
}

// The expected row has twelve groups of four, so it covers all 48 header bytes. Groups are set
// apart by two spaces, and by four spaces after the sixth group.
TEST(MemoryTest, DamageRowsShowEveryHeaderByteInGroupsOfFour) {
    unsigned char bytes[kAllocationHeaderSize];
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = uint8_t(i);
    char row[kAllocationTextCapacity];
    FormatAllocationBytes(row, sizeof row, "HEAD TEMP1:", bytes);
    EXPECT_STREQ(row,
                 "HEAD TEMP1:00010203  04050607  08090a0b  0c0d0e0f  10111213  14151617    "
                 "18191a1b  1c1d1e1f  20212223  24252627  28292a2b  2c2d2e2f\n");
}

// An empty list still prints the heading and zero totals.
TEST(MemoryTest, DumpListsLiveBlocksNewestFirstAndTheTotals) {
    captured.clear();
    WriteAllocationDump(Capture);
    EXPECT_EQ(captured, "\nAlloc memory dump\n\tTotal size:0(0.000kb)  Alloc num:0\n\n");

    void* older = AllocateMemory(5, kHandleModule, 1);
    void* leak = AllocateMemory(2000, "VkSound", 2);
    char olderLine[kAllocationTextCapacity], leakLine[kAllocationTextCapacity];
    FormatAllocationDescription(olderLine, sizeof olderLine, FindAllocationHeader(older), true);
    FormatAllocationDescription(leakLine, sizeof leakLine, FindAllocationHeader(leak), true);
    captured.clear();
    WriteAllocationDump(Capture);
    // The newest block comes first, and the totals are 5 + 2000 = 2005 bytes, 2005 / 1024 = 1.958
    // kb.
    EXPECT_EQ(captured, std::string("\nAlloc memory dump\n") + leakLine + olderLine +
                            "\tTotal size:2005(1.958kb)  Alloc num:2\n\n");
    FreeMemory(older);
    FreeMemory(leak);
}

TEST(MemoryTest, DamageReportNamesTheBlockAndBothGuards) {
    auto* data = static_cast<char*>(AllocateMemory(8, "Source\\Library\\Main\\VkSound", 12));
    // Writes the first byte past the 8 data bytes, which the report then shows as the first byte
    // of the second guard's name: "Xy..." beside the intact "ry...".
    data[8] = 'X';
    captured.clear();
    WriteAllocationDamage(data, Capture);
    EXPECT_THAT(captured, HasSubstr("以下のメモリ確保情報が破損しました、強制終了します\nHEAD  BASE:72795c4d"));
    EXPECT_THAT(captured, HasSubstr("\nHEAD TEMP1:72795c4d"));
    EXPECT_THAT(captured, HasSubstr("\nHEAD TEMP2:58795c4d"));
    EXPECT_THAT(captured, HasSubstr(FileColumn("ry\\Main\\VkSound") + "  line:12"));
    EXPECT_THAT(captured, HasSubstr(FileColumn("Xy\\Main\\VkSound") + "  line:12"));
    data[8] = 'r';  // mended, so the block can go back
    FreeMemory(data);
}

// A stray write over the header's size must not send the report to look for
// the second guard far outside the block.
TEST(MemoryTest, DamagedSizeInTheHeaderStillFindsTheSecondGuard) {
    // The report must print the damaged size as it stands, yet find the second guard from the real
    // size 8, as the TEMP2 row shows.
    void* data = AllocateMemory(8, "Source\\Library\\Main\\VkSound", 12);
    auto* header = const_cast<ALLOCATION_HEADER*>(FindAllocationHeader(data));
    header->size = uint64_t(1) << 40;
    captured.clear();
    WriteAllocationDamage(data, Capture);
    EXPECT_THAT(captured, HasSubstr("size:1099511627776("));
    // The header's bytes in memory order: the block's number (it depends on
    // what the process allocated before), line 12, then the size 8.
    char numberAndLine[9];
    snprintf(numberAndLine, sizeof numberAndLine, "%02x%02x0c00", header->number & 0xFF, header->number >> 8);
    EXPECT_THAT(captured, HasSubstr("\nHEAD TEMP2:72795c4d  61696e5c  566b536f  756e6400  " + std::string(numberAndLine) +
                                    "  00000000    08000000"));
    // Putting the size back lets the block be freed without the check ending the process.
    header->size = 8;
    FreeMemory(data);
}

// Four threads each make 2000 allocations of i % 97 + t bytes. Every third step reallocates the
// middle kept block to i % 50 bytes (zero included) and frees the last one. When one block is
// kept, it is both the middle and the last.
TEST(MemoryTest, ConcurrentAllocationsKeepTheListSound) {
    ALLOCATION_TOTALS before = QueryAllocationTotals();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            std::vector<void*> kept;
            for (int i = 0; i < 2000; ++i) {
                kept.push_back(AllocateMemory(size_t(i % 97 + t), kHandleModule, i));
                if (i % 3 == 0) {
                    kept[kept.size() / 2] = ReallocateMemory(kept[kept.size() / 2], size_t(i % 50), kHandleModule, i);
                    FreeMemory(kept.back());
                    kept.pop_back();
                }
            }
            for (void* block : kept) FreeMemory(block);
        });
    }
    for (std::thread& thread : threads) thread.join();
    // After all threads free what they kept, the list must check clean and the totals must be back
    // to where they started.
    EXPECT_EQ(CheckAllAllocations(), 0);
    ALLOCATION_TOTALS after = QueryAllocationTotals();
    EXPECT_EQ(after.blockCount, before.blockCount);
    EXPECT_EQ(after.totalSize, before.totalSize);
}

// The following read what reached the log file.

TEST(MemoryLogTest, BlocksOfTheTraceSizeAreLogged) {
    // The trace size picks one exact size, not a limit. At the default 0, only the zero-size block
    // is logged. At 3, the reallocation to 3 and its free are logged but the 1-byte allocation is
    // not.
    std::string directory = FreshDirectory("trace");
    UseLogIn(directory);
    FreeMemory(AllocateMemory(0, "VkFile", 9));
    FreeMemory(AllocateMemory(3, "VkFile", 10));
    std::string log = ReadLog(directory);
    EXPECT_THAT(log, HasSubstr("mem alloc  \tsize:         0(     0.000kb)  file:VkFile"));
    EXPECT_THAT(log, HasSubstr("mem free  \tsize:         0("));
    EXPECT_THAT(log, Not(HasSubstr("size:         3(")));

    SetAllocationTraceSize(3);
    FreeMemory(ReallocateMemory(AllocateMemory(1, "VkFile", 11), 3, "VkFile", 12));
    // Set back to 0 so later tests log as before.
    SetAllocationTraceSize(0);
    log = ReadLog(directory);
    EXPECT_THAT(log, HasSubstr("mem realloc  \tsize:         3("));
    EXPECT_THAT(log, HasSubstr("mem free  \tsize:         3("));
    EXPECT_THAT(log, Not(HasSubstr("size:         1(")));
}

// The damaged block's report reaches the log, and then nothing runs: neither
// the rest of the caller nor the handlers of an orderly exit.
TEST(MemoryDeathTest, OneByteOverrunEndsTheProcessAfterTheReport) {
    // The directory is made in the parent so that the parent can read the log the child writes
    // before it dies.
    std::string directory = FreshDirectory("overrun");
    EXPECT_EXIT(
        {
            UseLogIn(directory);
            atexit([] { fputs("exit handlers ran\n", stderr); });
            auto* data = static_cast<char*>(AllocateMemory(8, "Source\\Library\\Main\\VkSound", 12));
            data[8] = 'X';
            FreeMemory(data);
            fputs("the caller went on\n", stderr);
            exit(0);
        },
        ::testing::ExitedWithCode(255), ::testing::AllOf(Not(HasSubstr("ran")), Not(HasSubstr("went on"))));
    // The log turns the report's "\n" into "\r\n" and keeps the heading, all three guard rows and
    // the damaged name.
    std::string log = ReadLog(directory);
    EXPECT_THAT(log, HasSubstr("以下のメモリ確保情報が破損しました、強制終了します\r\n"));
    EXPECT_THAT(log, HasSubstr("HEAD  BASE:72795c4d"));
    EXPECT_THAT(log, HasSubstr("HEAD TEMP1:72795c4d"));
    EXPECT_THAT(log, HasSubstr("HEAD TEMP2:58795c4d"));
    EXPECT_THAT(log, HasSubstr("file:Xy\\Main\\VkSound"));
}

// An overrun into a block's second guard must still be seen when the list
// changes beside the block: each change that rewrites a neighbour's guards
// checks them first, and a damaged one ends the process with its report.
TEST(MemoryDeathTest, ANeighboursChangeReportsAnOverrunInsteadOfHidingIt) {
    // The three changes are a new allocation, which links beside the damaged newest block, freeing
    // its older neighbour, and moving that neighbour by growing it to 4096 bytes.
    struct Case {
        const char* name;
        void (*changeNeighbour)(void* neighbour);  // the neighbour allocated just before the damage
    } cases[] = {
        {"a newer block is allocated", [](void*) { AllocateMemory(8, kHandleModule, 2); }},
        {"the older neighbour is freed", [](void* neighbour) { FreeMemory(neighbour); }},
        {"the older neighbour is reallocated",
         [](void* neighbour) { ReallocateMemory(neighbour, 4096, kHandleModule, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh directory, so the log read is the one written by that case's
        // child.
        std::string directory = FreshDirectory("neighbour");
        EXPECT_EXIT(
            {
                UseLogIn(directory);
                void* neighbour = AllocateMemory(8, kHandleModule, 1);
                auto* data = static_cast<char*>(AllocateMemory(8, "Source\\Library\\Main\\VkSound", 12));
                data[8] = 'X';
                c.changeNeighbour(neighbour);
                fputs("the damage went unseen\n", stderr);
                exit(0);
            },
            ::testing::ExitedWithCode(255), Not(HasSubstr("unseen")));
        std::string log = ReadLog(directory);
        EXPECT_THAT(log, HasSubstr("以下のメモリ確保情報が破損しました、強制終了します\r\n"));
        EXPECT_THAT(log, HasSubstr("HEAD TEMP2:58795c4d"));
    }
}

}  // namespace
