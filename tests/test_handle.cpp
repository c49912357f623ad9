// The handle manager: handle values and check values, slot choice, deletion
// with callbacks and watches, resizing, delete-all, the validity test, lists
// and traced locks. The loader's side of deletion is in test_async_load.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Library/Main/VkHandle.h"
#include "Platform/System/System.h"

namespace {

using namespace Velkor;

// The record type registered for tests. Its size is what each slot gets, and value and keep sit
// after the header that the manager uses.
struct TEST_RECORD : HANDLE_HEADER {
    int value;
    int keep;  // the delete callback keeps the record while set
};

// The delete callback. A nonzero result keeps the record, so a record with keep set survives
// DeleteHandle.
int KeepWhenAsked(HANDLE_HEADER* record) { return static_cast<TEST_RECORD*>(record)->keep ? 1 : 0; }
// A filter for DeleteAllHandles that returns 1 for odd values, so only even values are expected to
// be deleted.
int KeepOddValues(HANDLE_HEADER* record) { return static_cast<TEST_RECORD*>(record)->value % 2; }

// Tests register the type themselves with the maximum count they need. TearDown unregisters it, so
// each test starts with no type 20.
class HandleTest : public ::testing::Test {
protected:
    static constexpr int kType = 20;

    // On failure the ASSERT here only leaves this helper.
    void Register(int maximumCount) {
        ASSERT_EQ(RegisterHandleType(kType, sizeof(TEST_RECORD), maximumCount, nullptr, KeepWhenAsked, "テスト"),
                  0);
    }
    void TearDown() override { UnregisterHandleType(kType); }

    // Passing -1 asks for any free slot. The value is written only if the handle names a live
    // record, so a refused allocation returns -1 with nothing written.
    int Create(int value = 0) {
        int handle = AllocateHandle(kType, -1);
        if (auto* record = FindValidRecord<TEST_RECORD>(handle, kType)) record->value = value;
        return handle;
    }
};

// Check values run on for the whole process: this holds for its first sound handle.
TEST(HandleValueTest, FirstSoundHandleAfterRegistrationIs201392128) {
    ASSERT_EQ(RegisterHandleType(kSoundHandle, sizeof(TEST_RECORD), 32768, nullptr, nullptr, "サウンド"), 0);
    EXPECT_EQ(RegisterHandleType(kSoundHandle, sizeof(TEST_RECORD), 32768, nullptr, nullptr, "サウンド"), -1);
    EXPECT_EQ(AllocateHandle(kSoundHandle, -1), 201392128);
    EXPECT_EQ(AllocateHandle(kSoundHandle, -1), 201392128 + 65536 + 1);  // check 2, slot 1
    EXPECT_EQ(UnregisterHandleType(kSoundHandle), 0);
    EXPECT_EQ(UnregisterHandleType(kSoundHandle), -1);
}

TEST_F(HandleTest, InvalidHandlesAreRefused) {
    Register(16);
    int live = Create();
    int deleted = Create();
    ASSERT_EQ(DeleteHandle(deleted), 0);
    // Adding 65536 changes only the check value, and slot 16 is one past the last of the 16 slots
    // registered. Every call below must refuse each bad handle, while the live handle still
    // resolves.
    struct Case {
        const char* what;
        int handle;
    } cases[] = {
        {"no handle", -1},
        {"deleted already", deleted},
        {"an unregistered type", MakeHandle(21, HandleCheckValueOf(live), 0)},
        {"another check value", live + 65536},
        {"a slot past the maximum", MakeHandle(kType, HandleCheckValueOf(live), 16)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindHandleRecord(c.handle), nullptr) << c.what;
        EXPECT_EQ(DeleteHandle(c.handle), -1) << c.what;
        EXPECT_EQ(ResizeHandleRecord(c.handle, 200), -1) << c.what;
        EXPECT_EQ(IsHandleLoading(c.handle), -1) << c.what;
    }
    EXPECT_NE(FindHandleRecord(live), nullptr);
}

// With one slot, every creation reuses slot 0 with a new check value. Only after 1023 creations
// does the check value come round to the first handle's, so that stale handle resolves again only
// then.
TEST_F(HandleTest, StaleHandleFailsUnlessExactly1023CreationsApart) {
    Register(1);
    int first = Create();
    ASSERT_EQ(DeleteHandle(first), 0);
    for (int creations = 1; creations <= 1023; ++creations) {
        int handle = Create();
        ASSERT_EQ(HandleSlotOf(handle), 0);
        if (creations < 1023) {
            ASSERT_EQ(FindHandleRecord(first), nullptr) << creations;
        } else {
            EXPECT_EQ(handle, first);
        }
        ASSERT_EQ(DeleteHandle(handle), 0);
    }
}

// Unregistering does not reset the check values. The same slot comes back with a check value one
// higher, and the old handle stays invalid.
TEST_F(HandleTest, CheckValuesSurviveRegisteringTheTypeAgain) {
    Register(4);
    int before = Create();
    ASSERT_EQ(UnregisterHandleType(kType), 0);
    Register(4);
    int after = Create();
    EXPECT_EQ(HandleSlotOf(after), HandleSlotOf(before));
    EXPECT_EQ(HandleCheckValueOf(after), HandleCheckValueOf(before) + 1);
    EXPECT_EQ(FindHandleRecord(before), nullptr);
}

// For each case, slots 0 up to the highest listed are filled, the unlisted ones are deleted, and
// the next creation's slot is read. With {2, 3}, slot 4 past the highest is free. With {5, 6, 7}
// in 8 slots nothing is free past the top, so 4, just before the lowest, is taken. With {0, 3, 7}
// neither exists, and the first free slot, 1, is used.
TEST_F(HandleTest, SlotChoice) {
    struct Case {
        const char* what;
        std::vector<int> occupied;  // made in slots 0..last, the others deleted
        int expected;
    } cases[] = {
        {"empty type", {}, 0},
        {"past the highest", {2, 3}, 4},
        {"top reached, before the lowest", {5, 6, 7}, 4},
        {"top reached, lowest is 0: first free", {0, 3, 7}, 1},
    };
    for (const Case& c : cases) {
        // The type is registered and unregistered per case so each case starts empty. TearDown's
        // final unregistration then finds no type, and its result is ignored.
        Register(8);
        std::vector<int> handles;
        int last = c.occupied.empty() ? -1 : c.occupied.back();
        for (int slot = 0; slot <= last; ++slot) handles.push_back(Create());
        for (int slot = 0; slot <= last; ++slot)
            if (std::find(c.occupied.begin(), c.occupied.end(), slot) == c.occupied.end())
                DeleteHandle(handles[slot]);
        EXPECT_EQ(HandleSlotOf(Create()), c.expected) << c.what;
        UnregisterHandleType(kType);
    }
}

// A deleted handle asked for again comes back exactly, with both its slot and its check value.
TEST_F(HandleTest, AWantedHandleComesBackWithItsSlotAndCheckValue) {
    Register(8);
    int wanted = Create();
    ASSERT_EQ(DeleteHandle(wanted), 0);
    EXPECT_EQ(AllocateHandle(kType, wanted), wanted);
    // Slot taken: another slot, still the wanted check value.
    int other = AllocateHandle(kType, wanted);
    EXPECT_NE(HandleSlotOf(other), HandleSlotOf(wanted));
    EXPECT_EQ(HandleCheckValueOf(other), HandleCheckValueOf(wanted));
}

// With two slots, the third creation is refused.
TEST_F(HandleTest, AFullTypeRefusesMore) {
    Register(2);
    EXPECT_NE(Create(), -1);
    EXPECT_NE(Create(), -1);
    EXPECT_EQ(Create(), -1);
}

// The callback keeps the record. DeleteHandle still returns 0 and the watch is set to -1, yet the
// record stays at the same address under the same handle, and its slot is not reused. Once keep is
// cleared, a delete removes the record and a further delete is refused.
TEST_F(HandleTest, ARecordKeptByItsCallbackKeepsSlotAndHandle) {
    Register(8);
    int kept = Create(7);
    auto* record = FindValidRecord<TEST_RECORD>(kept, kType);
    record->keep = 1;
    int watch = 0;
    ASSERT_EQ(WatchHandleDeletion(kept, &watch), 0);
    EXPECT_EQ(DeleteHandle(kept), 0);
    EXPECT_EQ(watch, -1);
    EXPECT_EQ(FindValidRecord<TEST_RECORD>(kept, kType), record);
    EXPECT_NE(HandleSlotOf(Create()), HandleSlotOf(kept));
    record->keep = 0;
    EXPECT_EQ(DeleteHandle(kept), 0);
    EXPECT_EQ(DeleteHandle(kept), -1);
}

// The filtered delete-all removes the even values and keeps the odd ones. An unfiltered one then
// removes the rest, and an unregistered type is refused.
TEST_F(HandleTest, DeleteAllWithAFilterDeletesOnlyWhatItAccepts) {
    Register(16);
    std::vector<int> handles;
    for (int value = 0; value < 6; ++value) handles.push_back(Create(value));
    EXPECT_EQ(DeleteAllHandles(kType, KeepOddValues), 0);
    for (int value = 0; value < 6; ++value)
        EXPECT_EQ(FindHandleRecord(handles[value]) != nullptr, value % 2 == 1) << value;
    EXPECT_EQ(DeleteAllHandles(kType, nullptr), 0);
    for (int handle : handles) EXPECT_EQ(FindHandleRecord(handle), nullptr);
    EXPECT_EQ(DeleteAllHandles(21, nullptr), -1);
}

// A record that moves on resizing is found again through its slot and its
// place in the live list.
TEST_F(HandleTest, ResizingMovesTheRecordAndRelinksIt) {
    // Growing a record to 1 MB moves it, keeps its contents, zeroes the new space and records the
    // new size. The live list, walked from head to tail, must point at the moved record and stay
    // linked both ways, newest first, because resizing does not change the order.
    Register(8);
    int older = Create(1);
    int moved = Create(2);
    int newer = Create(3);
    ASSERT_EQ(ResizeHandleRecord(moved, 1 << 20), 0);
    auto* record = FindValidRecord<TEST_RECORD>(moved, kType);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->recordSize, 1 << 20);
    EXPECT_EQ(record->value, 2);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(record)[(1 << 20) - 1], 0);

    // Reads the manager's internal state directly to walk the type's live list.
    const HANDLE_TYPE_INFO& info = HandleManagerDetail::state.types[kType];
    std::vector<int> listed;
    for (HANDLE_LIST_NODE* node = info.liveHead.next; node != &info.liveTail; node = node->next) {
        EXPECT_EQ(node->data, FindHandleRecord(node->handle));
        EXPECT_EQ(node->next->previous, node);
        listed.push_back(node->handle);
    }
    EXPECT_EQ(listed, (std::vector<int>{newer, moved, older}));
    EXPECT_EQ(ResizeHandleRecord(moved, 8), -1);  // smaller than the header
}

// A loading record is hidden from FindValidRecord unless HandleUse::EvenWhileLoading is passed,
// while FindHandleRecord still finds it. A single DecreaseLoadCount after IncreaseLoadCount with 5
// is expected to end loading. A wrong type is refused.
TEST_F(HandleTest, ALoadingRecordIsRefusedUnlessAskedOtherwise) {
    Register(8);
    int handle = Create();
    ASSERT_EQ(IncreaseLoadCount(handle, 5), 0);
    EXPECT_EQ(FindValidRecord<TEST_RECORD>(handle, kType), nullptr);
    EXPECT_NE(FindValidRecord<TEST_RECORD>(handle, kType, HandleUse::EvenWhileLoading), nullptr);
    EXPECT_NE(FindHandleRecord(handle), nullptr);
    EXPECT_EQ(IsHandleLoading(handle), 1);
    ASSERT_EQ(DecreaseLoadCount(handle), 0);
    EXPECT_EQ(IsHandleLoading(handle), 0);
    EXPECT_NE(FindValidRecord<TEST_RECORD>(handle, kType), nullptr);
    EXPECT_EQ(FindValidRecord<TEST_RECORD>(handle, kType + 1), nullptr);
}

// Each added node goes right after the head, so the last one added comes first. Removing a node
// links its neighbours to each other, and the head and tail carry handle -1.
TEST(HandleListTest, NodesGoRightAfterTheHeadAndLeaveCleanly) {
    HANDLE_LIST_NODE head, tail, first, second;
    InitHandleList(&head, &tail);
    AddToHandleList(&head, &first, 1, &first);
    AddToHandleList(&head, &second, 2, nullptr);
    EXPECT_EQ(head.next, &second);
    EXPECT_EQ(second.next, &first);
    EXPECT_EQ(tail.previous, &first);
    RemoveFromHandleList(&second);
    EXPECT_EQ(head.next, &first);
    EXPECT_EQ(first.previous, &head);
    EXPECT_EQ(head.handle, -1);
    EXPECT_EQ(tail.handle, -1);
}

// The owner's file name is cut to 255 characters, and the line and the calling thread are
// recorded. Entering again from the same thread succeeds and replaces the owner, and each enter is
// matched by a leave.
TEST(TracedLockTest, RecordsTheLastOwner) {
    TRACED_LOCK lock;
    InitTracedLock(&lock);
    std::string longName(300, 'x');
    EnterTracedLock(&lock, longName.c_str(), 77);
    EXPECT_EQ(std::string(lock.ownerFile), std::string(255, 'x'));
    EXPECT_EQ(lock.ownerLine, 77);
    EXPECT_EQ(lock.ownerThreadId, Platform::CurrentThreadId());
    EnterTracedLock(&lock, "Source\\Library\\Main\\VkSound", 12);  // re-entrant
    EXPECT_STREQ(lock.ownerFile, "Source\\Library\\Main\\VkSound");
    LeaveTracedLock(&lock);
    LeaveTracedLock(&lock);
    DeleteTracedLock(&lock);
}

}  // namespace
