// Files, directories and directory searches on POSIX.
#include "Platform/System/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "Platform/System/System.h"

namespace Platform {
namespace {

// A UTF-8 sequence holds no byte below 0x80: only CP932 has trail bytes
// that look like separators.
bool IsLeadByte(unsigned char byte) {
    // Under UTF-8 no byte counts as a lead byte, so every backslash becomes a separator.
    if (QueryNarrowEncoding() == NarrowEncoding::Utf8) return false;
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Separators become "/", except a trail byte 0x5C inside a two-byte character.
std::string WithSlashes(const char* libraryPath) {
    std::string result;
    for (const char* at = libraryPath; *at; ++at) {
        unsigned char byte = static_cast<unsigned char>(*at);
        // A lead byte is copied together with its trail byte, so CP932 0x95 0x5C stays intact
        // while a lone 0x5C becomes '/'. A lead byte at the very end is copied alone.
        if (IsLeadByte(byte) && at[1] != '\0') {
            result += *at++;
            result += *at;
        } else {
            result += byte == '\\' ? '/' : *at;
        }
    }
    return result;
}

// Only ASCII letters fold; every other byte must match exactly.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// '*' tries each split of the name, starting with zero bytes, and '?' takes any single byte.
// Example: "a*.TXT" against "abc.txt" succeeds once '*' takes "bc". Matching works byte by byte,
// so '?' takes only half of a two-byte character.
bool MatchesPattern(const char* pattern, const char* name) {
    if (*pattern == '\0') return *name == '\0';
    if (*pattern == '*') {
        for (const char* rest = name;; ++rest) {
            if (MatchesPattern(pattern + 1, rest)) return true;
            if (*rest == '\0') return false;
        }
    }
    if (*name == '\0') return false;
    if (*pattern != '?' && LowerAscii(*pattern) != LowerAscii(*name)) return false;
    return MatchesPattern(pattern + 1, name + 1);
}

}  // namespace

bool MatchesFileNamePattern(const char* pattern, const char* name) {
    // "*.*" matches every name, even one without a dot, before the general matcher is tried.
    return strcmp(pattern, "*.*") == 0 || MatchesPattern(pattern, name);
}

// A failing conversion yields a zeroed value. Otherwise years are full and months run 1-12.
LocalDateTime ToLocalDateTime(int64_t secondsSince1970) {
    time_t seconds = time_t(secondsSince1970);
    struct tm local {};
    if (!localtime_r(&seconds, &local)) return {};
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour, local.tm_min, local.tm_sec};
}

bool ToNativePath(const char* libraryPath, std::string* nativePath) {
    if (!libraryPath) return false;
    // A null path fails. Otherwise separators are turned into slashes before the narrow text is
    // converted to UTF-8.
    return NarrowToUtf8(WithSlashes(libraryPath), nativePath);
}

bool ToLibraryPath(const std::string& nativePath, std::string* libraryPath) {
    return Utf8ToNarrow(nativePath, libraryPath);
}

struct NativeFile {
    int descriptor;
};

// Returns nullptr if the path does not convert, open fails, the target is not a regular file, or
// an exclusive lock cannot be taken at once.
NativeFile* OpenFile(const char* libraryPath, FileOpen mode, bool exclusive) {
    std::string path;
    if (!ToNativePath(libraryPath, &path)) return nullptr;
    // Not blocking: opening a FIFO for reading would wait for a writer.
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (mode) {
        case FileOpen::ReadExisting: flags |= O_RDONLY; break;
        // An existing file opened this way is not truncated.
        case FileOpen::ReadWriteOrCreate: flags |= O_RDWR | O_CREAT; break;
        case FileOpen::CreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    }
    // The 0644 mode matters only when the file is created.
    int descriptor = open(path.c_str(), flags, 0644);
    if (descriptor < 0) return nullptr;
    // Only regular files: a folder, FIFO or device is no file of data.
    struct stat status {};
    // After the type check, O_NONBLOCK is cleared so that later reads and writes block normally.
    // The lock is taken only once the target is known to be a regular file.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0 ||
        (exclusive && flock(descriptor, LOCK_EX | LOCK_NB) != 0)) {
        close(descriptor);
        return nullptr;
    }
    return new NativeFile{descriptor};
}

void CloseFile(NativeFile* file) {
    if (!file) return;
    close(file->descriptor);
    delete file;
}

int64_t QueryFileSize(NativeFile* file) {
    struct stat status {};
    // Returns -1 for a null file or a failed fstat.
    if (!file || fstat(file->descriptor, &status) != 0) return -1;
    return status.st_size;
}

int64_t SeekFile(NativeFile* file, int64_t offset, int origin) {
    if (!file) return -1;
    // Origins 0, 1 and 2 mean start, current position and end. Any other origin returns -1;
    // success returns the new offset.
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return -1;
    off_t position = lseek(file->descriptor, offset, whence);
    return position < 0 ? -1 : position;
}

size_t ReadFile(NativeFile* file, void* buffer, size_t size) {
    if (!file) return 0;
    size_t done = 0;
    // Retries after signal interruptions and stops at end of file or on an error. A short count
    // therefore does not say which of the two happened.
    while (done < size) {
        ssize_t got = read(file->descriptor, static_cast<char*>(buffer) + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += size_t(got);
    }
    return done;
}

size_t WriteFile(NativeFile* file, const void* data, size_t size) {
    if (!file) return 0;
    size_t done = 0;
    // Loops like ReadFile, so a short count means the write stopped early.
    while (done < size) {
        ssize_t put = write(file->descriptor, static_cast<const char*>(data) + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += size_t(put);
    }
    return done;
}

bool DeleteFile(const char* libraryPath) {
    std::string path;
    return ToNativePath(libraryPath, &path) && unlink(path.c_str()) == 0;
}

bool RenameFile(const char* fromLibraryPath, const char* toLibraryPath) {
    std::string from, to;
    return ToNativePath(fromLibraryPath, &from) && ToNativePath(toLibraryPath, &to) &&
           rename(from.c_str(), to.c_str()) == 0;
}

bool QueryCurrentDirectory(std::string* libraryPath) {
    // Starts at PATH_MAX and doubles the buffer while getcwd reports ERANGE. Any other error
    // fails.
    std::vector<char> buffer(PATH_MAX);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) return false;
        buffer.resize(buffer.size() * 2);
    }
    return ToLibraryPath(buffer.data(), libraryPath);
}

bool ChangeCurrentDirectory(const char* libraryPath) {
    std::string path;
    return ToNativePath(libraryPath, &path) && chdir(path.c_str()) == 0;
}

// An open search: the directory stream, the directory's native path for statx, and the file-name
// part of the pattern.
struct DirectorySearch {
    DIR* directory;
    std::string nativeDirectory;
    std::string pattern;  // narrow text
};

namespace {

// Returns false, so the caller moves on, for a name with no narrow form, a name that does not
// match, or a failed statx. With a null entry only the match is tested.
bool FillEntry(DirectorySearch* search, const char* nativeName, DirectoryEntry* entry) {
    std::string name;
    if (!ToLibraryPath(nativeName, &name)) return false;  // narrow text cannot name it
    if (!MatchesFileNamePattern(search->pattern.c_str(), name.c_str())) return false;
    if (!entry) return true;
    struct statx status {};
    std::string full = search->nativeDirectory + "/" + nativeName;
    // statx is given no flags, so a symbolic link reports what it points to.
    if (statx(AT_FDCWD, full.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
        return false;
    entry->name = name;
    entry->isDirectory = S_ISDIR(status.stx_mode);
    // Directories report size 0.
    entry->size = entry->isDirectory ? 0 : uint64_t(status.stx_size);
    entry->modifiedSeconds = status.stx_mtime.tv_sec;
    // When the file system gives no birth time, the creation time falls back to the modification
    // time.
    entry->createdSeconds = (status.stx_mask & STATX_BTIME) ? status.stx_btime.tv_sec
                                                            : status.stx_mtime.tv_sec;
    return true;
}

bool ReadMatchingEntry(DirectorySearch* search, DirectoryEntry* entry) {
    while (dirent* item = readdir(search->directory)) {
        // "." and ".." are never reported, even when the pattern matches them.
        if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0) continue;
        if (FillEntry(search, item->d_name, entry)) return true;
    }
    return false;
}

}  // namespace

DirectorySearch* FindFirstFile(const char* libraryPattern, DirectoryEntry* entry) {
    if (!libraryPattern) return nullptr;
    std::string pattern = WithSlashes(libraryPattern);
    size_t slash = pattern.rfind('/');
    auto* search = new DirectorySearch{nullptr, {}, pattern};
    std::string directoryPart(".");
    if (slash != std::string::npos) {
        directoryPart.assign(pattern, 0, slash);
        if (slash == 0) directoryPart.assign("/");
        search->pattern.erase(0, slash + 1);
    }
    // A search that cannot open its directory, or finds no matching first entry, is freed and
    // nullptr returned. A returned search therefore always has its first result in entry.
    if (!NarrowToUtf8(directoryPart, &search->nativeDirectory) ||
        !(search->directory = opendir(search->nativeDirectory.c_str())) ||
        !ReadMatchingEntry(search, entry)) {
        EndFind(search);
        return nullptr;
    }
    return search;
}

bool FindNextFile(DirectorySearch* search, DirectoryEntry* entry) {
    // A null search returns false.
    return search && ReadMatchingEntry(search, entry);
}

void EndFind(DirectorySearch* search) {
    if (!search) return;
    // The stream is closed only if opendir succeeded, so FindFirstFile's failure path can end a
    // half-built search.
    if (search->directory) closedir(search->directory);
    delete search;
}

}  // namespace Platform
