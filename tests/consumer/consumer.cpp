// Starts and ends the library through its public header only, as a UTF-8
// program: compiled without the library's CP932 flag for its own literals,
// and with <chrono>'s output, which that flag would not compile.
#include <Velkor.h>

#include <chrono>
#include <sstream>

int main() {
    std::ostringstream elapsed;
    elapsed << std::chrono::milliseconds(5);
    if (Velkor::SetTextEncoding(Velkor::TextEncoding::Utf8) != 0) return 3;
    if (Velkor::SetWindowCaption("Consumer ✓") != 0) return 4;
    if (Velkor::StartLibrary() != 0) return 1;
    int counted = Velkor::ReadMillisecondCount() >= 0;
    int drawn = Velkor::DrawTextLine(0, 0, ("Größe " + elapsed.str()).c_str(), Velkor::Colour::White, 0) == 0;
    Velkor::EndLibrary();
    return counted && drawn ? 0 : 2;
}
