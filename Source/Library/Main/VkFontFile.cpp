// Font files read through the library's files (archives too) and handed to
// the platform's font piece as bytes.
#include "Library/Main/VkFontFile.h"

#include <vector>

#include "Library/Main/VkFile.h"
#include "Library/Main/VkLibraryState.h"
#include "Library/Main/VkLog.h"
#include "Platform/Font/Font.h"

namespace Velkor {
namespace {

// Files larger than this are refused before any memory is taken for them.
constexpr int64_t kLargestFontFile = int64_t(256) << 20;

struct FONT_FILE_STATE {
    std::vector<int> loaded;  // the platform's ids of the files' faces
};
FONT_FILE_STATE fontFiles;

// The whole file, or false after the refusal line.
bool ReadFontFile(const char* path, std::vector<uint8_t>* bytes) {
    STREAM_SOURCE source = OpenFileStreamSource(path);
    if (!source.handle) {
        LogRefusal("LoadFontFile", "\"%s\" cannot be opened", path);
        return false;
    }
    int64_t length = RemainingStreamBytes(source);
    bool read = false;
    if (length <= 0 || length > kLargestFontFile) {
        LogRefusal("LoadFontFile", "\"%s\" has %lld bytes, no font's size", path, static_cast<long long>(length));
    } else {
        bytes->resize(size_t(length));
        read = ReadStreamBytes(source, bytes->data(), bytes->size());
        if (!read) LogRefusal("LoadFontFile", "\"%s\" cannot be read", path);
    }
    source.ops.ReleaseStream(source.handle);
    return read;
}

}  // namespace

int LoadFontFile(const char* path) {
    if (!IsLibraryStarted()) return RefuseBeforeStart("LoadFontFile");
    if (!path) return LogRefusal("LoadFontFile", "no path");
    std::vector<uint8_t> bytes;
    if (!ReadFontFile(path, &bytes)) return -1;
    int id = Platform::AddMemoryFaces(bytes.data(), bytes.size());
    if (id == 0) return LogRefusal("LoadFontFile", "\"%s\" holds no TrueType or OpenType face", path);
    fontFiles.loaded.push_back(id);
    return 0;
}

void ReleaseFontFiles() {
    for (int id : fontFiles.loaded) Platform::RemoveMemoryFaces(id);
    fontFiles.loaded.clear();
}

}  // namespace Velkor
