// Text drawing waits for font handles and the glyph cache: until they
// exist every text operation fails as it does without a usable font.
#include "Velkor.h"

namespace Velkor {

int DrawTextLine(int, int, const char*, int, int) { return -1; }
int DrawTextFormatted(int, int, int, const char*, ...) { return -1; }

}  // namespace Velkor
