// Windows of one class seen across processes: while a window of the class
// lives, its process holds an exclusive lock on a file named after the class
// in the user's runtime directory ($XDG_RUNTIME_DIR, else /tmp/velkor-<uid>).
// The lock is the kernel's (flock), so a process that dies leaves none.
#pragma once

#include <memory>
#include <string>

namespace Platform {

class ClassLock {
public:
    // null when another process holds the class's lock or the file cannot
    // be made.
    static std::unique_ptr<ClassLock> Acquire(const std::string& className);
    ~ClassLock();
    ClassLock(const ClassLock&) = delete;
    ClassLock& operator=(const ClassLock&) = delete;

private:
    explicit ClassLock(int descriptor) : descriptor_(descriptor) {}
    int descriptor_;
};

// Whether another process holds the class's lock. (A lock of this process
// taken through another ClassLock counts too; callers look at their own
// windows first.)
bool IsClassLockedElsewhere(const std::string& className);

// The lock file of a class: bytes other than letters, digits, '-', '_' and
// '.' are written as %XX, so any CP932 class name gives one plain file name.
// A name whose escaped text would pass 200 bytes keeps its first 100 and a
// fixed-length digest of the whole class name, so it still fits a file name.
std::string ClassLockPath(const std::string& className);

}  // namespace Platform
