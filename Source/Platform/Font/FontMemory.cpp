// Faces a program loaded from a font file's bytes: found by their family
// names before fontconfig's installed faces, without writing the bytes to a
// file fontconfig could read.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cstdlib>
#include <mutex>

#include "Platform/Font/FontInternal.h"

namespace Platform {
namespace {

// All faces from one AddMemoryFaces call share one id and one copy of the bytes; each FaceChoice
// handed out holds those bytes too, so removal does not free them while a font uses them.
struct MemoryFace {
    int id;
    FaceBytes bytes;
    int index;
    std::string family;  // UTF-8
    int weight;
    bool italic;
    // Holds only the samples of the four languages in kLanguages.
    std::vector<char32_t> samples;  // which of the language samples it has
};

// lastId only grows, so ids start at 1 and never repeat; 0 is left for failure.
struct MemoryFaceTable {
    std::mutex lock;
    std::vector<MemoryFace> faces;
    int lastId = 0;
};
MemoryFaceTable memoryFaces;

// A character that a face serving the language has.
char32_t SampleOf(const char* language) {
    // Any other language gives 0, which no face's samples hold, so Covers is false for it.
    const std::string name = language;
    if (name == "ja") return U'\u3042';
    if (name == "ko") return U'\uAC00';
    if (name == "zh-tw") return U'\u7E41';
    if (name == "zh-cn") return U'\u7B80';
    return 0;
}

constexpr const char* kLanguages[] = {"ja", "ko", "zh-tw", "zh-cn"};

// A null language is covered by every face.
bool Covers(const MemoryFace& face, const char* language) {
    if (!language) return true;
    char32_t sample = SampleOf(language);
    for (char32_t present : face.samples)
        if (present == sample) return true;
    return false;
}

// The face's description; false for a face without outlines or a name.
bool DescribeFace(FT_Face face, MemoryFace* described) {
    // Weight comes from the OS/2 table when it is present, its version is not 0xFFFF and its class
    // is at least 100; otherwise the bold flag gives 700 and its absence gives normal.
    if (!FT_IS_SCALABLE(face) || !face->family_name || !*face->family_name) return false;
    described->family = face->family_name;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    described->weight = os2 && os2->version != 0xFFFF && os2->usWeightClass >= 100
                            ? int(os2->usWeightClass)
                            : (face->style_flags & FT_STYLE_FLAG_BOLD ? 700 : kFontWeightNormal);
    described->italic = face->style_flags & FT_STYLE_FLAG_ITALIC;
    for (const char* language : kLanguages)
        if (FT_Get_Char_Index(face, SampleOf(language)) != 0) described->samples.push_back(SampleOf(language));
    return true;
}

// Every scalable face of the bytes, described.
std::vector<MemoryFace> ReadFaces(const FaceBytes& bytes) {
    // The face count is learned from face 0; the first face that fails to open stops the loop,
    // keeping those already read.
    std::vector<MemoryFace> found;
    std::lock_guard lock(FaceMutex());
    FT_Library library = FreeTypeLibrary();
    if (!library) return found;
    FT_Long faceCount = 1;
    for (FT_Long index = 0; index < faceCount; ++index) {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library, bytes->data(), FT_Long(bytes->size()), index, &face) != 0) break;
        faceCount = face->num_faces;
        // Id 0 until AddMemoryFaces numbers the group.
        MemoryFace described{0, bytes, int(index), {}, 0, false, {}};
        if (DescribeFace(face, &described)) found.push_back(std::move(described));
        FT_Done_Face(face);
    }
    return found;
}

// Lower fits better: the weight's distance, and a slant that differs.
int Misfit(const MemoryFace& face, const FontRequest& request) {
    // A slant mismatch costs 1000: asking 700 upright, a 400 italic face scores 1300 and a 900
    // upright face 200.
    return std::abs(face.weight - RequestedWeight(request)) + (face.italic != request.italic ? 1000 : 0);
}

}  // namespace

// The bytes are copied, so the caller may free its own; null, empty or faceless input gives 0 and
// takes no id.
int AddMemoryFaces(const void* bytes, size_t size) {
    if (!bytes || size == 0) return 0;
    const auto* first = static_cast<const uint8_t*>(bytes);
    auto copy = std::make_shared<const std::vector<uint8_t>>(first, first + size);
    std::vector<MemoryFace> found = ReadFaces(copy);
    if (found.empty()) return 0;
    std::lock_guard lock(memoryFaces.lock);
    int id = ++memoryFaces.lastId;
    for (MemoryFace& face : found) {
        face.id = id;
        memoryFaces.faces.push_back(std::move(face));
    }
    return id;
}

// An unknown id removes nothing.
void RemoveMemoryFaces(int id) {
    std::lock_guard lock(memoryFaces.lock);
    std::erase_if(memoryFaces.faces, [id](const MemoryFace& face) { return face.id == id; });
}

// The family's best face by Misfit, ties going to the first added, is the only one checked for the
// language: if it lacks it, the call fails though another face might cover it.
bool ChooseMemoryFace(const FontRequest& request, const std::string& family, const char* language,
                      FaceChoice* choice) {
    std::lock_guard lock(memoryFaces.lock);
    const MemoryFace* best = nullptr;
    for (const MemoryFace& face : memoryFaces.faces) {
        if (!SameFamily(face.family.c_str(), family.c_str())) continue;
        if (!best || Misfit(face, request) < Misfit(*best, request)) best = &face;
    }
    if (!best || !Covers(*best, language)) return false;
    *choice = {{}, best->bytes, best->index};
    return true;
}

// One family appears once per matching face; callers must drop repeats.
std::vector<std::string> MemoryFamilies(const char* language) {
    std::lock_guard lock(memoryFaces.lock);
    std::vector<std::string> families;
    for (const MemoryFace& face : memoryFaces.faces)
        if (Covers(face, language)) families.push_back(face.family);
    return families;
}

}  // namespace Platform
