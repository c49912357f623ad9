// Draws a block of bytes as text: the first byte chooses the encoding, the
// font and the direction, the rest is the text, cut at its first zero byte.
// Wild bytes must draw (broken UTF-8 as U+FFFD) without reading past the
// text. Shared by the text fuzz target and the corpus replay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Library/Main/Velkor.h"
#include "PlayHarness.h"

namespace FuzzHarness {

// 0 when the text was drawn, -1 when it was refused.
inline int RunText(const uint8_t* data, size_t size) {
    if (size < 1 || !StartPlayingLibrary()) return -1;
    static const int edgedFont = Velkor::CreateFontToHandle(nullptr, 20, -1, Velkor::FontType::AntialiasedEdge, -1, 2, 0);
    uint8_t how = data[0];
    // A string of its own size, so that a read past its end is seen.
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    Velkor::SetTextEncoding(how & 1 ? Velkor::TextEncoding::Utf8 : Velkor::TextEncoding::Cp932);
    int font = how & 2 ? edgedFont : Velkor::Font::Default;
    int drawn = Velkor::DrawTextWithFont(5, 5, text.c_str(), Velkor::Colour::White, font, 0,
                                         (how & 4) != 0);
    Velkor::AddScreenLogText(text.c_str());
    Velkor::SetTextEncoding(Velkor::TextEncoding::Cp932);
    return drawn == 0 ? 0 : -1;
}

}  // namespace FuzzHarness
