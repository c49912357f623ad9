// ZIP archives through libzip. The container is read through the OS file
// layer (a libzip source over a PLAIN_FILE), so archive names are library
// paths like any other. Deflated entries cannot seek: a seek only moves the
// position, and the next read reopens the entry or skips forward to it.
#include "Library/Main/VkArchiveZip.h"

#include <zip.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "Library/Main/VkLibraryState.h"
#include "Library/Main/Windows/VkFileWin.h"
#include "Platform/System/Files.h"
#include "Platform/System/System.h"

namespace Velkor {
namespace {

struct ARCHIVE_SETTINGS {
    std::string key;  // the password of archives opened from now on
};
ARCHIVE_SETTINGS archiveSettings;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "/" between folders, no leading, trailing or doubled separator, and with
// `upper` ASCII letters in upper case; two-byte characters stay as they are.
std::string NormalizedName(const std::string& name, bool upper = true) {
    std::string result;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < name.size()) {
            result += c;
            result += name[++i];
        } else if (IsSeparator(c)) {
            if (!result.empty() && result.back() != '/') result += '/';
        } else {
            result += upper && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        }
    }
    if (!result.empty() && result.back() == '/') result.pop_back();
    return result;
}

// Entry names are UTF-8 when the archive was made on a UTF-8 system, else
// taken as CP932; either becomes program text.
std::string LibraryName(const char* rawName) {
    std::string name;
    if (Platform::Utf8ToNarrow(rawName, &name)) return name;
    if (IsUtf8Text() && Platform::Cp932ToUtf8(rawName, &name)) return name;
    return rawName;
}

// ---- A libzip source over a PLAIN_FILE -------------------------------------------

struct FILE_SOURCE {
    PLAIN_FILE* file;
    zip_error_t error;
};

zip_int64_t FileSourceCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* source = static_cast<FILE_SOURCE*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN: return SeekPlainFile(source->file, 0, 0) == 0 ? 0 : -1;
        case ZIP_SOURCE_READ: {
            int64_t got = ReadPlainFile(source->file, data, 1, length);
            if (got < 0) zip_error_set(&source->error, ZIP_ER_READ, 0);
            return got;
        }
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source->error);
            if (!stat) return -1;
            zip_stat_init(stat);
            stat->size = PlainFileSize(source->file);
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&source->error, data, length);
        case ZIP_SOURCE_FREE:
            ClosePlainFile(source->file);
            zip_error_fini(&source->error);
            delete source;
            return 0;
        case ZIP_SOURCE_SEEK: {
            zip_int64_t target = zip_source_seek_compute_offset(
                uint64_t(PlainFilePosition(source->file)), PlainFileSize(source->file), data, length,
                &source->error);
            if (target < 0) return -1;
            if (SeekPlainFile(source->file, target, 0) != 0) {
                zip_error_set(&source->error, ZIP_ER_SEEK, 0);
                return -1;
            }
            return 0;
        }
        case ZIP_SOURCE_TELL: return PlainFilePosition(source->file);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                  ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

zip_t* OpenZip(const char* path) {
    PLAIN_FILE* file = OpenPlainFile(path);
    if (!file) return nullptr;
    auto* state = new FILE_SOURCE{file, {}};
    zip_error_init(&state->error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(FileSourceCallback, state, &error);
    if (!source) {
        FileSourceCallback(state, nullptr, 0, ZIP_SOURCE_FREE);
        zip_error_fini(&error);
        return nullptr;
    }
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!zip) zip_source_free(source);  // frees the state and closes the file
    zip_error_fini(&error);
    return zip;
}

}  // namespace

struct ARCHIVE {
    zip_t* zip;
    // One reader at a time: the entries share the container's file position.
    Platform::CriticalSection lock;
    std::unordered_map<std::string, zip_uint64_t> files;  // normalized name -> index
    std::vector<std::string> names;                       // library names, by index
};

struct ARCHIVE_FILE {
    ARCHIVE* archive;
    zip_uint64_t index;
    zip_file_t* entry;
    uint64_t size;
    int64_t position;      // where the caller reads next
    uint64_t decoded;      // where the entry's data stream stands
    int atEnd;
    bool seekable;         // stored without encryption: libzip seeks in it
};

namespace {

// "zip -r DATA.VKA data" stores every entry under "data/": when all entries
// lie in one folder named like the archive, that folder is the archive's root.
void DropFolderOfTheArchiveName(const char* path, std::vector<std::string>* names) {
    std::string archivePath(path);
    size_t nameStart = LastPathSeparator(archivePath) + 1;  // npos + 1 is 0
    size_t dot = archivePath.rfind('.');
    if (dot == std::string::npos || dot < nameStart || names->empty()) return;
    std::string root = NormalizedName(archivePath.substr(nameStart, dot - nameStart)) + "/";
    for (const std::string& name : *names)
        if (NormalizedName(name).compare(0, root.size(), root) != 0 && NormalizedName(name) + "/" != root) return;
    for (std::string& name : *names) {
        std::string own = NormalizedName(name, false);
        name = own.size() > root.size() ? own.substr(root.size()) + (name.back() == '/' ? "/" : "") : "";
    }
}

}  // namespace

ARCHIVE* OpenArchive(const char* path) {
    zip_t* zip = OpenZip(path);
    if (!zip) return nullptr;
    auto* archive = new ARCHIVE{zip, {}, {}, {}};
    if (!archiveSettings.key.empty()) zip_set_default_password(zip, archiveSettings.key.c_str());
    zip_int64_t count = zip_get_num_entries(zip, 0);
    archive->names.resize(count > 0 ? size_t(count) : 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(zip, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        archive->names[size_t(i)] = raw ? LibraryName(raw) : "";
    }
    DropFolderOfTheArchiveName(path, &archive->names);
    for (size_t i = 0; i < archive->names.size(); ++i) {
        const std::string& name = archive->names[i];
        if (name.empty() || name.back() == '/') continue;  // a folder
        archive->files.emplace(NormalizedName(name), zip_uint64_t(i));
    }
    return archive;
}

void CloseArchive(ARCHIVE* archive) {
    if (!archive) return;
    zip_discard(archive->zip);
    delete archive;
}

namespace {

// Entries of a method libzip cannot decode or unlock are refused before it
// tries: its failed open keeps a hold on the container, whose file then
// stays open after the archive is closed.
bool CanOpenEntry(const zip_stat_t& stat) {
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    return (stat.valid & needed) == needed && zip_compression_method_supported(stat.comp_method, 0) &&
           zip_encryption_method_supported(stat.encryption_method, 0);
}

}  // namespace

ARCHIVE_FILE* OpenArchiveFile(ARCHIVE* archive, const char* innerPath) {
    auto found = archive->files.find(NormalizedName(innerPath));
    if (found == archive->files.end()) return nullptr;
    zip_stat_t stat;
    archive->lock.Enter();
    zip_file_t* entry = nullptr;
    if (zip_stat_index(archive->zip, found->second, 0, &stat) == 0 && CanOpenEntry(stat))
        entry = zip_fopen_index(archive->zip, found->second, 0);
    archive->lock.Leave();
    if (!entry) return nullptr;
    bool seekable = stat.comp_method == ZIP_CM_STORE && stat.encryption_method == ZIP_EM_NONE;
    return new ARCHIVE_FILE{archive, found->second, entry, stat.size, 0, 0, 0, seekable};
}

void CloseArchiveFile(ARCHIVE_FILE* file) {
    if (!file) return;
    file->archive->lock.Enter();
    if (file->entry) zip_fclose(file->entry);
    file->archive->lock.Leave();
    delete file;
}

int64_t ArchiveFilePosition(const ARCHIVE_FILE* file) { return file->position; }

int SeekArchiveFile(ARCHIVE_FILE* file, int64_t offset, int origin) {
    int64_t target = FileSeekTarget(file->position, file->size, offset, origin);
    if (target < 0) return -1;
    file->position = target;
    file->atEnd = 0;
    return 0;
}

namespace {

// Brings the entry's data stream to the caller's position (archive locked).
bool ReachPosition(ARCHIVE_FILE* file) {
    uint64_t target = uint64_t(file->position);
    if (file->decoded == target) return true;
    // A failed seek would leave its error on the entry: only try where it works.
    if (file->entry && file->seekable && zip_fseek(file->entry, zip_int64_t(target), SEEK_SET) == 0) {
        file->decoded = target;
        return true;
    }
    if (!file->entry || target < file->decoded) {
        if (file->entry) zip_fclose(file->entry);
        file->entry = zip_fopen_index(file->archive->zip, file->index, 0);
        file->decoded = 0;
        if (!file->entry) return false;
    }
    char scratch[16384];
    while (file->decoded < target) {
        uint64_t step = target - file->decoded < sizeof scratch ? target - file->decoded : sizeof scratch;
        zip_int64_t got = zip_fread(file->entry, scratch, step);
        if (got <= 0) return false;
        file->decoded += uint64_t(got);
    }
    return true;
}

}  // namespace

int64_t ReadArchiveFile(ARCHIVE_FILE* file, void* buffer, size_t elementSize, size_t count) {
    if (elementSize == 0) return 0;
    uint64_t elements = FileReadElements(file->position, file->size, elementSize, count);
    if (elements == 0) {
        file->atEnd = 1;
        return 0;
    }
    uint64_t wanted = elements * elementSize;
    uint64_t delivered = 0;
    file->archive->lock.Enter();
    if (ReachPosition(file)) {
        while (delivered < wanted) {
            zip_int64_t got = zip_fread(file->entry, static_cast<char*>(buffer) + delivered,
                                        wanted - delivered);
            if (got <= 0) break;
            delivered += uint64_t(got);
        }
    }
    file->archive->lock.Leave();
    file->decoded += delivered;
    file->position += int64_t(delivered);
    return int64_t(delivered / elementSize);
}

int IsArchiveFileAtEnd(const ARCHIVE_FILE* file) { return file->atEnd ? -1 : 0; }

// ---- Directory search inside an archive ---------------------------------------------

struct ARCHIVE_SEARCH {
    std::vector<SEARCH_ENTRY> matches;
    size_t next;
};

namespace {

// The folder part (normalized) and the name pattern of a search pattern.
void SplitPattern(const char* pattern, std::string* folder, std::string* namePattern) {
    std::string text(pattern);
    size_t split = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ++i;
        else if (IsSeparator(text[i])) split = i;
    }
    *folder = split == std::string::npos ? std::string() : NormalizedName(text.substr(0, split));
    *namePattern = split == std::string::npos ? text : text.substr(split + 1);
}

// The child of `folder` that an entry name lies in, if any: its name in the
// archive's own case and whether it is a folder.
bool ChildOf(const std::string& folder, const std::string& name, std::string* child, bool* isFolder) {
    std::string own = NormalizedName(name, false);
    std::string normalized = NormalizedName(own);  // the same length, upper case
    size_t start = 0;
    if (!folder.empty()) {
        if (normalized.size() <= folder.size() + 1 || normalized.compare(0, folder.size(), folder) != 0 ||
            normalized[folder.size()] != '/')
            return false;
        start = folder.size() + 1;
    }
    if (start >= normalized.size()) return false;
    size_t end = normalized.find('/', start);
    *child = own.substr(start, end == std::string::npos ? std::string::npos : end - start);
    *isFolder = end != std::string::npos || (!name.empty() && name.back() == '/');
    return true;
}

}  // namespace

ARCHIVE_SEARCH* FindFirstArchiveEntry(ARCHIVE* archive, const char* innerPattern, SEARCH_ENTRY* entry) {
    std::string folder, namePattern;
    SplitPattern(innerPattern, &folder, &namePattern);
    auto* search = new ARCHIVE_SEARCH{{}, 0};
    std::unordered_map<std::string, size_t> seen;
    archive->lock.Enter();
    for (size_t i = 0; i < archive->names.size(); ++i) {
        std::string child;
        bool isFolder = false;
        if (!ChildOf(folder, archive->names[i], &child, &isFolder)) continue;
        if (!Platform::MatchesFileNamePattern(namePattern.c_str(), child.c_str())) continue;
        if (!seen.emplace(NormalizedName(child), search->matches.size()).second) continue;
        zip_stat_t stat;
        zip_stat_init(&stat);
        bool haveStat = zip_stat_index(archive->zip, i, 0, &stat) == 0;
        int64_t modified = haveStat && (stat.valid & ZIP_STAT_MTIME) ? int64_t(stat.mtime) : 0;
        uint64_t size = !isFolder && haveStat && (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
        SEARCH_ENTRY found;
        FillSearchEntry(&found, child, isFolder, size, modified, modified);
        search->matches.push_back(found);
    }
    archive->lock.Leave();
    if (search->matches.empty()) {
        delete search;
        return nullptr;
    }
    if (entry) *entry = search->matches[0];
    search->next = 1;
    return search;
}

bool FindNextArchiveEntry(ARCHIVE_SEARCH* search, SEARCH_ENTRY* entry) {
    if (search->next >= search->matches.size()) return false;
    if (entry) *entry = search->matches[search->next];
    ++search->next;
    return true;
}

void EndArchiveFind(ARCHIVE_SEARCH* search) { delete search; }

int SetArchiveKey(const char* key) {
    archiveSettings.key = key ? key : "";
    return 0;
}

}  // namespace Velkor
