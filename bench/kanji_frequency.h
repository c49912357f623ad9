// The most frequent kanji as CP932 character codes, read from the kanji
// dictionary that scripts/install-deps installs.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace KanjiFrequency {

// One kanji a line, its JIS X 0208 code in hex as the second field and its
// frequency rank as "F<rank>".
constexpr const char* kKanjiDictionary = "/usr/share/edict/kanjidic";

// A JIS X 0208 row/cell code as the CP932 character code the library passes.
inline uint32_t Cp932Code(uint32_t jis) {
    uint32_t row = jis >> 8, cell = jis & 0xFF;
    uint32_t lead = (row + 1) / 2 + (row <= 0x5E ? 0x70 : 0xB0);
    uint32_t trail = row % 2 ? cell + (cell >= 0x60 ? 0x20 : 0x1F) : cell + 0x7E;
    return lead << 8 | trail;
}

// The `count` most frequent kanji, most frequent first; fewer when the
// dictionary is missing.
inline std::vector<uint32_t> MostFrequentKanji(int count) {
    std::ifstream dictionary(kKanjiDictionary);
    std::vector<std::pair<int, uint32_t>> ranked;
    std::string line;
    while (std::getline(dictionary, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string kanji, jis, field;
        fields >> kanji >> jis;
        while (fields >> field) {
            if (field.size() < 2 || field[0] != 'F' || !isdigit(static_cast<unsigned char>(field[1]))) continue;
            int rank = std::stoi(field.substr(1));
            if (rank <= count) ranked.push_back({rank, Cp932Code(uint32_t(std::stoul(jis, nullptr, 16)))});
        }
    }
    std::sort(ranked.begin(), ranked.end());
    std::vector<uint32_t> codes;
    for (const auto& entry : ranked) codes.push_back(entry.second);
    return codes;
}

}  // namespace KanjiFrequency
