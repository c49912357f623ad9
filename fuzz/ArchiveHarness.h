// Opens a block of bytes as an archive, with the key "KEY" that the seeds
// are locked with, lists every folder, opens every file by its name in
// lower case and reads it in odd-sized pieces with a seek back. Shared by
// the archive fuzz target and the corpus replay.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Library/Main/Velkor.h"
#include "Library/Main/VkArchiveZip.h"
#include "Library/Main/VkMemory.h"

namespace FuzzHarness {

// The archive goes through the library's file layer, so it is a file.
inline const std::string& ArchiveScratchPath() {
    static const std::string path = [] {
        const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(folder) + "/velkor-fuzz-" + std::to_string(getpid()) + ".VKA";
    }();
    return path;
}

inline std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

inline void ReadArchivedFile(Velkor::ARCHIVE* archive, const std::string& name) {
    Velkor::ARCHIVE_FILE* file = Velkor::OpenArchiveFile(archive, LowerAscii(name).c_str());
    if (!file) return;
    std::vector<uint8_t> piece(3001);
    volatile uint8_t sum = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int64_t got; (got = Velkor::ReadArchiveFile(file, piece.data(), 1, piece.size())) > 0;) {
            if (got > int64_t(piece.size())) __builtin_trap();
            for (int64_t i = 0; i < got; ++i) sum = uint8_t(sum + piece[size_t(i)]);
        }
        Velkor::SeekArchiveFile(file, 17, 0);
    }
    Velkor::SeekArchiveFile(file, -5, 2);
    Velkor::ReadArchiveFile(file, piece.data(), 3, 7);
    Velkor::CloseArchiveFile(file);
}

// Folders nest at most `depth` deep below `folder` ("" for the top).
inline void ReadArchivedFolder(Velkor::ARCHIVE* archive, const std::string& folder, int depth) {
    Velkor::SEARCH_ENTRY entry;
    std::string pattern = folder.empty() ? "*" : folder + "\\*";
    Velkor::ARCHIVE_SEARCH* search = Velkor::FindFirstArchiveEntry(archive, pattern.c_str(), &entry);
    if (!search) return;
    std::vector<Velkor::SEARCH_ENTRY> entries;
    do entries.push_back(entry);
    while (entries.size() < 64 && Velkor::FindNextArchiveEntry(search, &entry));
    Velkor::EndArchiveFind(search);
    for (const Velkor::SEARCH_ENTRY& found : entries) {
        std::string path = folder.empty() ? found.name : folder + "\\" + found.name;
        if (!found.isDirectory) ReadArchivedFile(archive, path);
        else if (depth > 0) ReadArchivedFolder(archive, path, depth - 1);
    }
}

// 0 when the bytes opened as an archive, -1 when they did not.
inline int RunArchive(const uint8_t* data, size_t size) {
    const std::string& path = ArchiveScratchPath();
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) return -1;
    bool written = fwrite(data, 1, size, out) == size;
    if (fclose(out) != 0 || !written) return -1;
    int blocks = Velkor::QueryAllocationTotals().blockCount;
    Velkor::SetArchiveKey("KEY");
    Velkor::ARCHIVE* archive = Velkor::OpenArchive(path.c_str());
    if (archive) {
        ReadArchivedFolder(archive, "", 4);
        Velkor::CloseArchive(archive);
    }
    unlink(path.c_str());
    if (Velkor::QueryAllocationTotals().blockCount != blocks) __builtin_trap();
    return archive ? 0 : -1;
}

}  // namespace FuzzHarness
