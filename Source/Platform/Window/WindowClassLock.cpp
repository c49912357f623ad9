// Lock files of window classes in the user's runtime directory.
#include "Platform/Window/WindowClassLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace Platform {
namespace {

// $XDG_RUNTIME_DIR, else a directory of our own under /tmp that only this
// user may use; empty when neither is usable.
std::string RuntimeDirectory() {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return runtime;
    std::string directory = "/tmp/velkor-" + std::to_string(getuid());
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat status {};
    if (lstat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != getuid() || (status.st_mode & 0077) != 0)
        return {};
    return directory;
}

int OpenLockFile(const std::string& className) {
    std::string path = ClassLockPath(className);
    if (path.empty()) return -1;
    return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Escaped names up to this length are the file name as they are; a file
// name may hold 255 bytes.
constexpr size_t kLongestEscapedName = 200;
// What a longer name keeps of its escaped text before its digest.
constexpr size_t kKeptPrefix = 100;

// Letters, digits, '-', '_' and '.' as they are, every other byte as %XX.
std::string Escaped(const std::string& className) {
    std::string name;
    for (unsigned char c : className) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_' || c == '.';
        if (plain) {
            name += char(c);
        } else {
            char escaped[4];
            snprintf(escaped, sizeof escaped, "%%%02X", c);
            name += escaped;
        }
    }
    return name;
}

// 64-bit FNV-1a of the class name's bytes.
uint64_t Digest(const std::string& className) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (unsigned char c : className) hash = (hash ^ c) * 0x100000001B3ull;
    return hash;
}

std::string ClassLockName(const std::string& className) {
    std::string escaped = Escaped(className);
    if (escaped.size() <= kLongestEscapedName) return escaped;
    // The readable start, cut before an escape it would split, and the
    // digest of the whole name.
    size_t kept = 0;
    for (size_t unit; kept < escaped.size() && kept + (unit = escaped[kept] == '%' ? 3 : 1) <= kKeptPrefix;)
        kept += unit;
    char digest[17];
    snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(Digest(className)));
    return escaped.substr(0, kept) + "-" + digest;
}

}  // namespace

std::string ClassLockPath(const std::string& className) {
    std::string directory = RuntimeDirectory();
    if (directory.empty()) return {};
    return directory + "/velkor-class-" + ClassLockName(className) + ".lock";
}

std::unique_ptr<ClassLock> ClassLock::Acquire(const std::string& className) {
    int descriptor = OpenLockFile(className);
    if (descriptor < 0) return nullptr;
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        close(descriptor);
        return nullptr;
    }
    return std::unique_ptr<ClassLock>(new ClassLock(descriptor));
}

ClassLock::~ClassLock() {
    flock(descriptor_, LOCK_UN);
    close(descriptor_);
}

bool IsClassLockedElsewhere(const std::string& className) {
    int descriptor = OpenLockFile(className);
    if (descriptor < 0) return false;
    bool held = flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(descriptor);
    return held;
}

}  // namespace Platform
