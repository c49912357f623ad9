// Loads a block of bytes as a font file's faces and renders glyphs of them.
// The first byte chooses what the rest is: 0 the font file itself; 1 edits
// to a system face (five bytes each: a 32-bit little-endian offset, taken
// modulo the face's size, and the byte put there); 2 that face cut to the
// length of the next four bytes. The edits reach deep into a real face
// from seeds of a few bytes. Shared by the font fuzz target and the corpus
// replay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "Platform/Font/Font.h"

namespace FuzzHarness {

// The face edited, whose family the loaded faces then answer to first.
inline const std::vector<uint8_t>& SystemFace() {
    static const std::vector<uint8_t> face = [] {
        std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
    }();
    return face;
}
inline constexpr char kSystemFaceFamily[] = "DejaVu Sans Mono";

inline uint32_t ReadOffset(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

inline std::vector<uint8_t> FontBytes(const uint8_t* data, size_t size) {
    if (data[0] == 0 || SystemFace().empty()) return std::vector<uint8_t>(data + 1, data + size);
    std::vector<uint8_t> face = SystemFace();
    if (data[0] == 2) {
        if (size >= 5) face.resize(ReadOffset(data + 1) % face.size());
        return face;
    }
    for (size_t at = 1; at + 5 <= size; at += 5) face[ReadOffset(data + at) % face.size()] = data[at + 4];
    return face;
}

// Glyphs of the family in each format, with and without a turn.
inline void RenderGlyphs() {
    Platform::FontRequest request;
    request.faceName = kSystemFaceFamily;
    request.height = 20;
    request.quality = Platform::FontQuality::Antialiased;
    Platform::Font* font = Platform::CreateFont(request);
    Platform::DrawingContext* context = Platform::CreateMemoryContext();
    if (font && context && Platform::SelectFont(context, font)) {
        const Platform::GlyphMatrix turned{0, -0x10000, 0x10000, 0};
        for (char32_t character : {U'A', U'g', U'0', U'@', U'\u00E9', U'\u2588'}) {
            for (auto format : {Platform::GlyphFormat::Bitmap, Platform::GlyphFormat::Grey65}) {
                for (const Platform::GlyphMatrix* matrix : {&Platform::kIdentityGlyphMatrix, &turned}) {
                    Platform::GlyphMetrics metrics;
                    uint32_t bytes = Platform::GetCharacterOutline(context, character, format, &metrics, 0, nullptr,
                                                                   matrix);
                    if (bytes == Platform::kGlyphOutlineError || bytes > (1u << 24)) continue;
                    std::vector<uint8_t> bitmap(bytes);
                    Platform::GetCharacterOutline(context, character, format, &metrics, bytes, bitmap.data(), matrix);
                }
            }
        }
    }
    Platform::DeleteMemoryContext(context);
    Platform::DeleteFont(font);
}

// 0 when the bytes held a face, -1 when they were refused.
inline int RunFontFile(const uint8_t* data, size_t size) {
    if (size < 1) return -1;
    std::vector<uint8_t> bytes = FontBytes(data, size);
    int id = Platform::AddMemoryFaces(bytes.data(), bytes.size());
    if (id == 0) return -1;
    RenderGlyphs();
    Platform::RemoveMemoryFaces(id);
    return 0;
}

}  // namespace FuzzHarness
