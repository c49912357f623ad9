// The file-operation table, the file and memory stream tables, memory
// streams, full paths and the file handle type.
#include "Library/Main/VkFile.h"

#include <cstring>

#include "Library/Main/VkHandle.h"
#include "Library/Main/VkLibraryState.h"
#include "Library/Main/VkLog.h"
#include "Library/Main/VkMemory.h"

namespace Velkor {
namespace {

// Source name passed to AllocateMemory with the caller's line, so allocations made here are tagged
// with where they came from.
constexpr const char* kSource = "Source\\Library\\Main\\VkFile";

// Declared ahead of FILE_ACCESS_STATE because its member initializer calls it; the table is filled
// before any code runs.
FILE_ACCESS_OPS DefaultOps();

struct FILE_ACCESS_STATE {
    FILE_ACCESS_OPS ops = DefaultOps();
    bool started = false;
};

// ---- File streams: each call goes to the table current at that moment -------

int64_t FileGetPosition(STREAM_HANDLE stream) { return FileAccessOps().GetStreamPosition(stream); }
// Goes through FileAccessOps() at each call, so a table installed later by SetFileAccessOps also
// serves streams already in use.
int FileSetPosition(STREAM_HANDLE stream, int64_t offset, int origin) {
    return FileAccessOps().SetStreamPosition(stream, offset, origin);
}
int64_t FileRead(void* buffer, size_t elementSize, size_t count, STREAM_HANDLE stream) {
    return FileAccessOps().ReadStream(buffer, elementSize, count, stream);
}
int FileAtEnd(STREAM_HANDLE stream) { return FileAccessOps().IsStreamAtEnd(stream); }
int FileIdle(STREAM_HANDLE stream) { return FileAccessOps().IsStreamIdle(stream); }
int FileRelease(STREAM_HANDLE stream) { return FileAccessOps().CloseStream(stream); }

constexpr STREAM_OPS kFileStreamOps{FileGetPosition, FileSetPosition, FileRead,
                                    FileAtEnd,       FileIdle,        FileRelease};

// ---- Memory streams -----------------------------------------------------------

MEMORY_STREAM* AsMemory(STREAM_HANDLE stream) { return reinterpret_cast<MEMORY_STREAM*>(stream); }

int64_t MemoryGetPosition(STREAM_HANDLE stream) { return AsMemory(stream)->position; }

// Origins follow the file table: 0 start, 1 current, 2 end; any other origin seeks to 0. The
// target is clamped to [0, size]. Example: size 100, position 40, origin 1, offset -50 gives -10,
// then 0. Always returns 0 and clears the end mark.
int MemorySetPosition(STREAM_HANDLE stream, int64_t offset, int origin) {
    MEMORY_STREAM* memory = AsMemory(stream);
    int64_t target = 0;
    if (origin == 0) target = offset;
    else if (origin == 1) target = int64_t(memory->position) + offset;
    else if (origin == 2) target = int64_t(memory->size) + offset;
    if (target < 0) target = 0;
    if (target > int64_t(memory->size)) target = memory->size;
    memory->position = uint32_t(target);
    memory->atEnd = 0;
    return 0;
}

// The end mark is set only by a read made exactly at the end, not by a read that reaches it.
// Example: size 10, position 4, elementSize 4, count 3: remaining 6, 6 / 4 = 1 element, 4 bytes
// copied, returns 1.
int64_t MemoryRead(void* buffer, size_t elementSize, size_t count, STREAM_HANDLE stream) {
    MEMORY_STREAM* memory = AsMemory(stream);
    if (memory->position == memory->size) {
        memory->atEnd = 1;
        return 0;
    }
    if (count == 0 || elementSize == 0) return 0;
    size_t remaining = memory->size - memory->position;
    size_t elements = count <= remaining / elementSize ? count : remaining / elementSize;
    // Less than one whole element left: the rest is copied as one element.
    size_t bytes = elements == 0 ? remaining : elements * elementSize;
    memcpy(buffer, memory->data + memory->position, bytes);
    memory->position += uint32_t(bytes);
    memory->atEnd = 0;
    // A partial tail still counts as one element. Example: remaining 3, elementSize 4: 3 bytes
    // copied, returns 1.
    return elements == 0 ? 1 : int64_t(elements);
}

int MemoryAtEnd(STREAM_HANDLE stream) { return AsMemory(stream)->atEnd ? 1 : 0; }
int MemoryIdle(STREAM_HANDLE) { return 1; }
// Frees only the MEMORY_STREAM record; the data it points at stays the caller's.
int MemoryRelease(STREAM_HANDLE stream) {
    FreeMemory(AsMemory(stream));
    return 0;
}

constexpr STREAM_OPS kMemoryStreamOps{MemoryGetPosition, MemorySetPosition, MemoryRead,
                                      MemoryAtEnd,       MemoryIdle,        MemoryRelease};

// Until archive access installs its operations, files are opened directly.
STREAM_HANDLE NoOpen(const char*, int, int, int) { return 0; }
int NoStream(STREAM_HANDLE) { return -1; }
int64_t NoPosition(STREAM_HANDLE) { return -1; }
int NoSeek(STREAM_HANDLE, int64_t, int) { return -1; }
int64_t NoRead(void*, size_t, size_t, STREAM_HANDLE) { return -1; }
SEARCH_HANDLE NoFind(const char*, SEARCH_ENTRY*) { return -1; }
int NoFindNext(SEARCH_HANDLE, SEARCH_ENTRY*) { return -1; }
int NoEndFind(SEARCH_HANDLE) { return 0; }

// Opening and searching fail until other operations are installed, but the directory operations
// already go to the operating system.
FILE_ACCESS_OPS DefaultOps() {
    return {NoOpen, NoStream, NoPosition, NoSeek, NoRead, NoStream,
            NoStream, ChangeOsDirectory, QueryOsDirectory, NoFind, NoFindNext, NoEndFind};
}

FILE_ACCESS_STATE fileAccess;

// Upper limit on file handles passed to RegisterHandleType.
constexpr int kMaxFileHandles = 32768;

// A file handle: a stream (kind 0) or a block of memory (kind 1).
struct FILE_HANDLE_RECORD : HANDLE_HEADER {
    int kind;
    STREAM_HANDLE stream;
    void* memory;
};

// Closes the stream through the table current at deletion time, then frees the memory block. Null
// members are skipped.
int DeleteFileHandle(HANDLE_HEADER* header) {
    auto* record = static_cast<FILE_HANDLE_RECORD*>(header);
    if (record->kind == 0 && record->stream) FileAccessOps().CloseStream(record->stream);
    if (record->kind == 1 && record->memory) FreeMemory(record->memory);
    return 0;
}

// ---- Full paths -----------------------------------------------------------------

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// A ".." erases from the last separator onward, so "C:\Game" becomes "C:". With no separator left,
// ".." is dropped. Empty and "." components add nothing, so doubled separators collapse.
void AppendComponent(std::string* out, const std::string& component, char separator) {
    if (component.empty() || component == ".") return;
    if (component == "..") {
        size_t last = LastPathSeparator(*out);
        if (last != std::string::npos) out->erase(last);
        return;
    }
    *out += separator;
    *out += component;
}

}  // namespace

const FILE_ACCESS_OPS& FileAccessOps() { return fileAccess.ops; }
void SetFileAccessOps(const FILE_ACCESS_OPS& ops) { fileAccess.ops = ops; }
const STREAM_OPS& FileStreamOps() { return kFileStreamOps; }
const STREAM_OPS& MemoryStreamOps() { return kMemoryStreamOps; }

// The data pointer is only stored, not copied, so the block must outlive the stream.
MEMORY_STREAM* OpenMemoryStream(const void* data, uint32_t size) {
    auto* memory = static_cast<MEMORY_STREAM*>(AllocateMemory(sizeof(MEMORY_STREAM), kSource, __LINE__));
    if (!memory) return nullptr;
    *memory = {static_cast<const uint8_t*>(data), size, 0, 0};
    return memory;
}

STREAM_SOURCE OpenFileStreamSource(const char* path) {
    return {kFileStreamOps, FileAccessOps().OpenStream(path, 0, 1, 0)};
}

STREAM_SOURCE OpenMemoryStreamSource(const void* data, uint32_t size) {
    return {kMemoryStreamOps, reinterpret_cast<STREAM_HANDLE>(OpenMemoryStream(data, size))};
}

// Reads `size` elements of one byte, so a short read shows up as a smaller count and returns
// false.
bool ReadStreamBytes(const STREAM_SOURCE& source, void* buffer, size_t size) {
    if (size == 0) return true;
    return source.ops.ReadStream(buffer, 1, size, source.handle) == int64_t(size);
}

bool SeekStream(const STREAM_SOURCE& source, int64_t offset, int origin) {
    return source.ops.SetStreamPosition(source.handle, offset, origin) == 0;
}

// Saves the position, seeks to the end to read its position, then seeks back. Example: position
// 40, end 100 gives 60. A failed seek back, or an end before the position, gives -1.
int64_t RemainingStreamBytes(const STREAM_SOURCE& source) {
    int64_t position = source.ops.GetStreamPosition(source.handle);
    if (position < 0 || !SeekStream(source, 0, 2)) return -1;
    int64_t end = source.ops.GetStreamPosition(source.handle);
    if (!SeekStream(source, position, 0) || end < position) return -1;
    return end - position;
}

// The byte after a lead byte is skipped, so a second byte equal to '\' or '/' is never taken as a
// separator.
size_t LastPathSeparator(const std::string& path) {
    size_t last = std::string::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        if (IsLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) ++i;
        else if (IsSeparator(path[i])) last = i;
    }
    return last;
}

std::string UpperCasedPath(const std::string& path) {
    std::string upper = path;
    for (size_t i = 0; i < upper.size(); ++i) {
        if (IsLeadByte(static_cast<unsigned char>(upper[i])) && i + 1 < upper.size()) ++i;
        else upper[i] = UpperAscii(upper[i]);
    }
    return upper;
}

// Example: current "C:\Game", path "..\Data\a.bmp": out starts as "C:\Game", ".." cuts it to "C:",
// then "\Data" and "\a.bmp" follow, giving "C:\Data\a.bmp". "\x" keeps only the drive, giving
// "C:\x". "D:foo" gives "D:\foo".
std::string FullPathOf(const char* path, const char* currentDirectory, bool upperCase) {
    std::string current = upperCase ? UpperCasedPath(currentDirectory) : std::string(currentDirectory);
    if (!path) return current;
    std::string source = upperCase ? UpperCasedPath(path) : std::string(path);
    const char* p = source.c_str();
    bool posixBase = !current.empty() && current[0] == '/';
    char separator = '\\';
    std::string out;
    size_t scan = 0;
    // A doubled leading separator starts a "\\server" path: out "\" plus the first component's own
    // "\" gives "\\srv\share".
    if (IsSeparator(p[0]) && p[1] == p[0]) {
        out = "\\";
        scan = 2;
    } else if (IsSeparator(p[0])) {
        // Against a POSIX current directory, "/x" starts from the root with '/' separators, giving
        // "/x".
        if (posixBase) separator = '/';
        else out = current.substr(0, 2);
        scan = 1;
    } else if (p[0] && p[1] == ':') {
        out.assign(p, 2);
        scan = IsSeparator(p[2]) ? 3 : 2;
    } else {
        out = current;
        if (!out.empty() && IsSeparator(out.back())) out.pop_back();
        if (posixBase) separator = '/';
    }
    std::string component;
    // Runs to size() inclusive, so the terminating '\0' flushes the last component.
    for (size_t i = scan; i <= source.size(); ++i) {
        char c = source[i];
        if (c == '\0' || IsSeparator(c)) {
            AppendComponent(&out, component, separator);
            component.clear();
        } else if (IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < source.size()) {
            component += c;
            component += source[++i];
        } else {
            component += c;
        }
    }
    // A POSIX path reduced to nothing, such as "/" or "/a/..", becomes the root "/".
    if (out.empty() && separator == '/') out = "/";
    return out;
}

// When currentDirectory is null the table's current directory is queried into a local buffer. The
// terminator is copied as well. With outSize 0, nothing is written.
int MakeFullPath(const char* path, char* out, const char* currentDirectory, size_t outSize) {
    char queried[kDirectoryBufferSize];
    if (!currentDirectory) {
        FileAccessOps().QueryDirectory(queried);
        currentDirectory = queried;
    }
    std::string full = FullPathOf(path, currentDirectory, false);
    if (outSize == 0) return -1;
    if (full.size() >= outSize) {
        out[0] = '\0';
        return -1;
    }
    memcpy(out, full.c_str(), full.size() + 1);
    return 0;
}

// A second start returns -1 without registering again. File handles get no preparer; deletion
// closes or frees their contents.
int StartFileAccess() {
    if (fileAccess.started) return -1;
    RegisterHandleType(kFileHandle, sizeof(FILE_HANDLE_RECORD), kMaxFileHandles, nullptr, DeleteFileHandle,
                       "ファイル");
    fileAccess.started = true;
    return 0;
}

int EndFileAccess() {
    if (!fileAccess.started) return -1;
    UnregisterHandleType(kFileHandle);
    fileAccess.started = false;
    return 0;
}

// Null data is accepted only for size 0, which writes an empty file.
int WriteFileFromMemory(const char* path, const void* data, int64_t size) {
    if (!path || !*path) return LogRefusal("WriteFileFromMemory", "no path");
    if (size < 0) return LogRefusal("WriteFileFromMemory", "size %lld is negative", static_cast<long long>(size));
    if (!data && size > 0)
        return LogRefusal("WriteFileFromMemory", "the %lld bytes for \"%s\" are null", static_cast<long long>(size),
                          path);
    return ReplaceFileWithBytes(path, data, size_t(size)) ? 0 : -1;
}

}  // namespace Velkor
