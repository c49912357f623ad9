// File access: memory and file streams, full paths, the archive lookup and
// the directory search.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkArchive_.h"
#include "Library/Main/VkFile.h"
#include "TemporaryDirectory.h"

namespace {

using namespace Velkor;

// ReadStream counts whole elements, and a short tail counts as one. Reaching the last byte by
// reading does not set the end flag; only a read that gets nothing sets it. Every seek clears it
// again.
TEST(MemoryStream, ReadsWholeElementsThenTheRestThenEnd) {
    const char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    STREAM_SOURCE source = OpenMemoryStreamSource(data, sizeof data);
    ASSERT_NE(source.handle, 0u);
    const STREAM_OPS& ops = source.ops;
    char buffer[16] = {};
    // Four elements of 4 ask for 16 bytes, but only 10 are there. The call returns 2 whole
    // elements (8 bytes) and moves the position to 8.
    EXPECT_EQ(ops.ReadStream(buffer, 4, 4, source.handle), 2);
    EXPECT_EQ(ops.GetStreamPosition(source.handle), 8);
    // Only 2 bytes remain, yet the count comes back as 1: on this stream a partial last element is
    // counted.
    EXPECT_EQ(ops.ReadStream(buffer, 4, 1, source.handle), 1);  // the last 2 bytes
    EXPECT_EQ(buffer[0], 8);
    EXPECT_EQ(buffer[1], 9);
    // The read above stopped exactly at byte 10, but the flag stays 0 until the next read below
    // comes back empty.
    EXPECT_EQ(ops.IsStreamAtEnd(source.handle), 0);
    EXPECT_EQ(ops.ReadStream(buffer, 1, 1, source.handle), 0);
    EXPECT_EQ(ops.IsStreamAtEnd(source.handle), 1);

    struct Seek {
        int64_t offset;
        int origin;
        int64_t position;
    } seeks[] = {{-5, 0, 0}, {20, 0, 10}, {3, 0, 3}, {2, 1, 5}, {-4, 2, 6}, {7, 9, 0}};
    for (const Seek& seek : seeks) {
        EXPECT_EQ(ops.SetStreamPosition(source.handle, seek.offset, seek.origin), 0);
        EXPECT_EQ(ops.GetStreamPosition(source.handle), seek.position) << seek.offset << " " << seek.origin;
        EXPECT_EQ(ops.IsStreamAtEnd(source.handle), 0);
    }
    // A read of zero elements returns 0 and leaves the position where the last seek put it.
    EXPECT_EQ(ops.ReadStream(buffer, 4, 0, source.handle), 0);
    EXPECT_EQ(ops.GetStreamPosition(source.handle), 0);
    EXPECT_EQ(ops.ReleaseStream(source.handle), 0);
}

// Each test gets fresh archive access and installed file ops, and TearDown closes whatever
// archives the test opened. The library is given relative names, which reach the files that Write
// puts under folder_.
class TemporaryFolder : public ::testing::Test {
protected:
    void SetUp() override {
        StartArchiveAccess();
        InstallFileAccessOps();
    }
    void TearDown() override {
        EndArchiveAccess();
    }
    // The parent folders are created first, so nested names such as "pack/sub/x.txt" work. Binary
    // mode keeps the bytes exact.
    void Write(const std::string& name, const std::string& bytes) {
        std::filesystem::path path = std::filesystem::path(folder_) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Packs the folder `name` of the temporary folder into an archive.
    void Zip(const std::string& archive, const std::string& folder, const std::string& options = "") {
        // zip runs inside the folder and packs ".", so the entry names carry no folder prefix:
        // pack/sub/x.txt is stored as sub/x.txt. The options (e.g. -0 or -P) are placed unquoted
        // before the archive name.
        std::string command = "cd '" + folder_ + "/" + folder + "' && zip -q -r " + options + " '" +
                              folder_ + "/" + archive + "' .";
        ASSERT_EQ(system(command.c_str()), 0) << command;
    }
    std::string ReadAll(const char* path) {
        STREAM_SOURCE source = OpenFileStreamSource(path);
        if (source.handle == 0) return "<none>";
        std::string bytes(size_t(RemainingStreamBytes(source)), '\0');
        bool read = ReadStreamBytes(source, bytes.data(), bytes.size());
        // The stream is released before returning, so the CountOpenStreams checks at the end of
        // the tests expect 0.
        source.ops.ReleaseStream(source.handle);
        return read ? bytes : "<short>";
    }
    // temporary_ is declared before folder_, so it is constructed first and folder_ can take its
    // path.
    TemporaryDirectory temporary_{"file"};
    const std::string folder_ = temporary_.Path().string();
};

using FileStream = TemporaryFolder;

TEST_F(FileStream, ReadEndingAtTheEndKeepsAtEndClear) {
    Write("six.bin", "abcdef");
    STREAM_HANDLE stream = FileAccessOps().OpenStream("six.bin", 0, 1, 0);
    ASSERT_NE(stream, 0u);
    // Handles from the file ops carry the kStreamHandleTag bits.
    EXPECT_EQ(stream & kStreamHandleTag, kStreamHandleTag);
    const FILE_ACCESS_OPS& ops = FileAccessOps();
    char buffer[8] = {};
    // Three elements of 2 take exactly the 6 bytes, and the end flag stays clear.
    EXPECT_EQ(ops.ReadStream(buffer, 2, 3, stream), 3);
    EXPECT_EQ(ops.IsStreamAtEnd(stream), 0);
    EXPECT_EQ(ops.ReadStream(buffer, 1, 1, stream), 0);
    // A plain file reports -1 here, where the memory stream reported 1.
    EXPECT_EQ(ops.IsStreamAtEnd(stream), -1);
    EXPECT_EQ(ops.SetStreamPosition(stream, 0, 0), 0);
    EXPECT_EQ(ops.IsStreamAtEnd(stream), 0);
    // Eight bytes are asked from 6: one 4-byte element fits whole, and the leftover 2 bytes do not
    // count as a second.
    EXPECT_EQ(ops.ReadStream(buffer, 4, 2, stream), 1);  // one whole element of 4
    EXPECT_EQ(ops.SetStreamPosition(stream, 10, 2), 0);  // past the end is kept
    // Ten bytes past the end of a 6-byte file gives 6 + 10 = 16.
    EXPECT_EQ(ops.GetStreamPosition(stream), 16);
    EXPECT_EQ(ops.ReadStream(buffer, 1, 1, stream), 0);
    EXPECT_EQ(ops.IsStreamAtEnd(stream), -1);
    // 16 - 20 = -4 would fall before the start, so the seek is refused and the position stays 16.
    EXPECT_EQ(ops.SetStreamPosition(stream, -20, 1), -1);
    EXPECT_EQ(ops.GetStreamPosition(stream), 16);

    EXPECT_EQ(ops.CloseStream(stream), 0);
    // Once closed, the handle is refused by every call, and none of them leave a stream open.
    EXPECT_EQ(ops.CloseStream(stream), -1);
    EXPECT_EQ(ops.GetStreamPosition(stream), -1);
    EXPECT_EQ(ops.ReadStream(buffer, 1, 1, stream), -1);
    EXPECT_EQ(ops.SetStreamPosition(stream, 0, 0), -1);
    EXPECT_EQ(CountOpenStreams(), 0);
}

TEST_F(FileStream, MissingFileGivesZero) {
    // The backslash form of a missing path gives handle 0, and so does a null path.
    EXPECT_EQ(FileAccessOps().OpenStream("data\\play.jpg", 0, 1, 0), 0u);
    EXPECT_EQ(FileAccessOps().OpenStream(nullptr, 0, 1, 0), 0u);
    EXPECT_EQ(CountOpenStreams(), 0);
}

// What is not a regular file is refused at once, never waited on: a FIFO
// named like the file or like the archive of its folder, a folder, a device.
TEST_F(FileStream, OnlyRegularFilesOpenAndNothingBlocks) {
    // A FIFO named data.VKA sits where the archive for folder "data" would be looked up. The read
    // of data\x.txt must pass over it to the plain file instead of opening it.
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    ASSERT_EQ(mkfifo("data.VKA", 0600), 0);
    Write("data/x.txt", "plain");
    std::filesystem::create_directory("folder");
    struct Case {
        const char* path;
        const char* read;
    } cases[] = {{"pipe", "<none>"}, {"folder", "<none>"}, {"/dev/null", "<none>"}, {"data\\x.txt", "plain"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::atomic<bool> done{false};
        std::string read;
        // The read runs on its own thread, so an open that blocks shows up as a timeout rather
        // than a hung test.
        std::thread reading([&] {
            try {
                read = ReadAll(c.path);
            } catch (const std::exception&) {
                read = "<failed>";  // a FIFO opened by force tells no size
            }
            done = true;
        });
        // The loop polls every 10 ms for up to 5000 ms, which is at most 500 polls.
        for (int waited = 0; waited < 5000 && !done; waited += 10) usleep(10000);
        if (!done) {
            ADD_FAILURE() << "the open blocks";
            // A writer lets the blocked open go on.
            for (const char* fifo : {"pipe", "data.VKA"}) {
                // With O_NONBLOCK the write end opens only if a reader is waiting (otherwise it
                // fails with ENXIO). This loop therefore cannot block itself.
                int descriptor = open(fifo, O_WRONLY | O_NONBLOCK);
                if (descriptor >= 0) close(descriptor);
            }
        }
        // The join comes after any writer has freed a blocked reader, so the thread always
        // finishes.
        reading.join();
        EXPECT_EQ(read, c.read);
    }
    EXPECT_EQ(CountOpenStreams(), 0);
}

using Archives = TemporaryFolder;

TEST_F(Archives, ArchiveOfTheFolderWinsOverTheOrdinaryFile) {
    Write("data/play.jpg", "plain");
    EXPECT_EQ(ReadAll("data\\play.jpg"), "plain");
    Write("pack/play.jpg", "archived");
    Write("pack/sub/x.txt", "inner");
    // The archive made after the first read is found on the next open of the same path.
    Zip("DATA.VKA", "pack");
    EXPECT_EQ(ReadAll("data\\play.jpg"), "archived");
    EXPECT_EQ(ReadAll("Data/SUB\\X.TXT"), "inner");  // names ignore ASCII case and take either separator
    EXPECT_EQ(ReadAll("data\\missing.jpg"), "<none>");  // the ordinary folder is not tried
    EXPECT_EQ(CountOpenStreams(), 0);
}

TEST_F(Archives, ZipOfTheFolderItselfStandsInForIt) {
    Write("music/a.txt", "a in the archive");
    Write("music/deep/b.txt", "b in the archive");
    // Here zip is run from the parent folder with "music" as its argument, so the entries keep a
    // "music/" prefix. The real folder is then removed, so only the archive can answer.
    ASSERT_EQ(system(("cd '" + folder_ + "' && zip -q -r MUSIC.VKA music && rm -r music").c_str()), 0);
    EXPECT_EQ(ReadAll("music\\a.txt"), "a in the archive");
    EXPECT_EQ(ReadAll("MUSIC/DEEP/b.txt"), "b in the archive");
    SEARCH_ENTRY entry{};
    // FindFirstEntry returns -1 on failure and otherwise fills entry with the first match inside
    // the archive.
    SEARCH_HANDLE search = FileAccessOps().FindFirstEntry("music\\deep\\*", &entry);
    ASSERT_NE(search, -1);
    EXPECT_STREQ(entry.name, "b.txt");
    FileAccessOps().EndFind(search);
}

TEST_F(Archives, ShortestPrefixFirstThenTheRememberedOne) {
    Write("inner/f.txt", "from A/B.VKA");
    // The empty file creates folder A, so zip can write A/B.VKA there.
    Write("A/placeholder", "");
    Zip("A/B.VKA", "inner");
    // Only A/B.VKA exists at this point: A.VKA is tried first and missing.
    EXPECT_EQ(ReadAll("A\\B\\f.txt"), "from A/B.VKA");
    Write("outer/B/f.txt", "from A.VKA");
    Write("outer/g.txt", "g from A.VKA");
    Zip("A.VKA", "outer");
    // The remembered archive A/B still answers for paths under A/B ...
    EXPECT_EQ(ReadAll("a\\b\\f.txt"), "from A/B.VKA");
    // ... while other paths walk from the shortest prefix and find A.VKA.
    EXPECT_EQ(ReadAll("A\\g.txt"), "g from A.VKA");
    // The read of A\g.txt above made A.VKA the remembered archive. The same path that gave A/B.VKA
    // at the start now comes from A.VKA.
    EXPECT_EQ(ReadAll("A\\B\\f.txt"), "from A.VKA");
}

TEST_F(Archives, TrailByte5CIsNoSeparator) {
    // "表" is 0x95 0x5C and "ソ" 0x83 0x5C in CP932.
    Write("\xE8\xA1\xA8/\xE3\x82\xBD.txt", "plain so");
    // Only the middle backslash separates. Splitting at either 0x5C trail byte would give a
    // different path, and nothing would match.
    EXPECT_EQ(ReadAll("\x95\x5C\\\x83\x5C.txt"), "plain so");
    Write("pack/\xE3\x82\xBD.txt", "archived so");
    // Once the archive named after the first character's folder exists, it answers for the same
    // request.
    Zip("\xE8\xA1\xA8.VKA", "pack");
    EXPECT_EQ(ReadAll("\x95\x5C\\\x83\x5C.txt"), "archived so");
}

TEST_F(Archives, DeflatedAndStoredEntriesSeekAndRead) {
    std::string text;
    // Every number is followed by a space, except when i is divisible by 7 (0 included), which
    // gets a newline. The digits add up to 88890 and the separators to 20000, so the text is
    // 108890 bytes long and offset 50000 lies inside it.
    for (int i = 0; i < 20000; ++i) text += std::to_string(i) + (i % 7 ? " " : "\n");
    Write("deflated/big.txt", text);
    Write("stored/big.txt", text);
    Zip("DEFLATED.VKA", "deflated");
    // -0 stores the entry without compression, so the loop covers both methods.
    Zip("STORED.VKA", "stored", "-0");
    for (const char* path : {"deflated\\big.txt", "stored\\big.txt"}) {
        STREAM_SOURCE source = OpenFileStreamSource(path);
        ASSERT_NE(source.handle, 0u) << path;
        EXPECT_EQ(RemainingStreamBytes(source), int64_t(text.size()));
        char buffer[16] = {};
        struct Read {
            int64_t position;
            size_t size;
        } reads[] = {{50000, 10}, {10, 10}, {int64_t(text.size()) - 5, 5}, {0, 16}};
        for (const Read& read : reads) {
            ASSERT_TRUE(SeekStream(source, read.position, 0));
            ASSERT_TRUE(ReadStreamBytes(source, buffer, read.size)) << path << " at " << read.position;
            EXPECT_EQ(std::string(buffer, read.size), text.substr(size_t(read.position), read.size));
        }
        // At the end, an archive entry behaves like a plain file: the read gets 0 and the flag
        // reads -1.
        ASSERT_TRUE(SeekStream(source, 0, 2));
        EXPECT_EQ(source.ops.ReadStream(buffer, 1, 1, source.handle), 0);
        EXPECT_EQ(source.ops.IsStreamAtEnd(source.handle), -1);
        source.ops.ReleaseStream(source.handle);
    }
}

TEST_F(Archives, KeyOpensAPasswordArchive) {
    Write("secret/note.txt", "hidden");
    Zip("SECRET.VKA", "secret", "-P opensesame");
    // Without the key the entry cannot be read.
    EXPECT_EQ(ReadAll("secret\\note.txt"), "<none>");
    EndArchiveAccess();  // closes the archive opened without the key
    StartArchiveAccess();
    // The key is given once for all archives through a call with no archive argument, and it is
    // cleared again at the end of the test.
    SetArchiveKey("opensesame");
    EXPECT_EQ(ReadAll("secret\\note.txt"), "hidden");
    SetArchiveKey(nullptr);
}

TEST_F(Archives, DirectorySearchInsideAndOutside) {
    Write("pack/a.png", "1");
    Write("pack/b.PNG", "22");
    Write("pack/c.txt", "3");
    Write("pack/sub/d.png", "4");
    Zip("DATA.VKA", "pack");
    Write("plain/x.png", "5");
    Write("plain/y.txt", "6");
    // Matching ignores case ("*.png" takes b.PNG), "*" also lists the folder sub, and "*.*"
    // matches d.png. The last case searches a real folder with a forward slash.
    struct Case {
        const char* pattern;
        std::multiset<std::string> names;
    } cases[] = {
        {"data\\*.png", {"a.png", "b.PNG"}},
        {"data\\*", {"a.png", "b.PNG", "c.txt", "sub"}},
        {"data\\sub\\*.*", {"d.png"}},
        {"plain/*.png", {"x.png"}},
    };
    for (const Case& c : cases) {
        SEARCH_ENTRY entry{};
        SEARCH_HANDLE search = FileAccessOps().FindFirstEntry(c.pattern, &entry);
        ASSERT_NE(search, -1) << c.pattern;
        std::multiset<std::string> names;
        do {
            names.insert(entry.name);
            if (std::string(entry.name) == "b.PNG") {
                EXPECT_EQ(entry.size, 2u);
            }
            if (std::string(entry.name) == "sub") {
                EXPECT_EQ(entry.isDirectory, 1);
            }
            // A year of 2000 or later shows the entry's write time was filled in.
            EXPECT_GE(entry.lastWriteTime.year, 2000);
        } while (FileAccessOps().FindNextEntry(search, &entry) == 0);
        EXPECT_EQ(FileAccessOps().EndFind(search), 0);
        EXPECT_EQ(names, c.names) << c.pattern;
    }
    // A pattern with no match returns -1, inside an archive or outside, even with a null entry.
    EXPECT_EQ(FileAccessOps().FindFirstEntry("data\\*.bmp", nullptr), -1);
    EXPECT_EQ(FileAccessOps().FindFirstEntry("plain\\*.bmp", nullptr), -1);
}

TEST(FullPath, FollowsDriveServerAndPosixForms) {
    struct Case {
        const char* current;
        const char* path;
        const char* full;
    } cases[] = {
        {"C:\\A\\B", "..\\x", "C:\\A\\x"},
        {"C:\\A", "\\x", "C:\\x"},
        {"C:\\A", "D:y", "D:\\y"},
        {"C:\\A", "D:\\y\\.\\z", "D:\\y\\z"},
        {"C:\\A", "\\\\srv\\share\\f", "\\\\srv\\share\\f"},
        {"C:\\A\\B", "..", "C:\\A"},
        {"C:\\A\\B", "x\\.", "C:\\A\\B\\x"},
        {"C:\\A\\B\\", "x//y", "C:\\A\\B\\x\\y"},
        {"C:\\A", "..\\..\\..\\x", "C:\\x"},
        {"/home/u", "data/play.jpg", "/home/u/data/play.jpg"},
        {"/home/u", "data\\..\\p.png", "/home/u/p.png"},
        {"/home/u", "/etc/x", "/etc/x"},
        {"/", "a", "/a"},
        {"/home", "..\\..", "/"},
        // The trail byte 0x5C of a two-byte character is no separator.
        {"/t", "\x83\x5C\\..\\\x95\x5C.png", "/t/\x95\x5C.png"},
    };
    // The cases cover both forms. On drive forms, "\x" keeps the current drive, and "D:y" with no
    // current folder on D becomes D:\y. UNC paths stay as given. "." and doubled separators are
    // dropped, and ".." stops at the root: three of them from C:\A give C:\x.
    for (const Case& c : cases) {
        char out[kMaxPath];
        EXPECT_EQ(MakeFullPath(c.path, out, c.current), 0);
        EXPECT_STREQ(out, c.full) << c.current << " + " << c.path;
    }
    char out[kMaxPath];
    // A null path gives the current folder itself.
    EXPECT_EQ(MakeFullPath(nullptr, out, "C:\\A"), 0);
    EXPECT_STREQ(out, "C:\\A");
    // With true, the whole result is uppercased, drive letter included.
    EXPECT_EQ(FullPathOf("sub\\file.Jpg", "c:\\Games", true), "C:\\GAMES\\SUB\\FILE.JPG");
    EXPECT_EQ(FullPathOf("\x83\x61.jpg", "/t", true), "/T/\x83\x61.JPG");  // two-byte 'a' stays
    std::string longName(300, 'n');
    // A 300-byte name makes the result too long: the call returns -1 and leaves out empty.
    EXPECT_EQ(MakeFullPath(longName.c_str(), out, "/t"), -1);
    EXPECT_STREQ(out, "");
}

}  // namespace

namespace {

// A file that cannot be opened yields an empty string.
std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(WholeFileWrite, ReplacesTheFileWholeOrLeavesItAsItWas) {
    TemporaryDirectory folder("whole-file");
    std::ofstream("out.wav", std::ios::binary) << "an older and longer content";
    // A file named like a partial-write name must survive the write untouched.
    std::ofstream("out.wav.partial0", std::ios::binary) << "someone else's";
    EXPECT_EQ(WriteFileFromMemory("out.wav", "new", 3), 0);
    // The older, longer content is gone entirely, with no leftover tail after "new".
    EXPECT_EQ(FileText("out.wav"), "new");
    EXPECT_EQ(FileText("out.wav.partial0"), "someone else's");
    EXPECT_EQ(WriteFileFromMemory("sub\\out.wav", "x", 1), -1);  // no such folder
    EXPECT_EQ(WriteFileFromMemory("out.wav\\inner", "x", 1), -1);  // a file is no folder
    EXPECT_EQ(WriteFileFromMemory("out.wav", nullptr, 3), -1);
    EXPECT_EQ(WriteFileFromMemory("out.wav", "x", -1), -1);
    EXPECT_EQ(WriteFileFromMemory(nullptr, "x", 1), -1);
    // None of the five refused writes above changed the file.
    EXPECT_EQ(FileText("out.wav"), "new");
    // Zero bytes with null data is accepted and creates an empty file.
    EXPECT_EQ(WriteFileFromMemory("empty.wav", nullptr, 0), 0);
    EXPECT_TRUE(std::filesystem::exists("empty.wav"));
    std::set<std::string> names;
    // The listing shows that the relative names above landed in folder.Path(), and that no extra
    // file is left behind by the writes, the failed ones included.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"out.wav", "out.wav.partial0", "empty.wav"}));
}

}  // namespace
