// Temporary: replaced by the real synthesis.
#include "ToneSynthesis.h"
namespace Tonvia {
WaveHeader MakeWaveHeaderTemplate() { return {}; }
bool WaveImage::Allocate(size_t) { return false; }
void WaveImage::clear() {}
WaveResult BuildWaveImage(const WaveHeader&, const PixelRows&, WaveImage*) { return WaveResult::OutOfMemory; }
std::string OutputBaseName(std::string_view p) { return std::string(p); }
}
