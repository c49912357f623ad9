// The program's choice of where the graphics device draws; the platform
// layer makes the device on it when graphics start.
#include "Library/Main/Velkor.h"
#include "Platform/Gpu/Gpu.h"

namespace Velkor {

int SetGraphicsBackEnd(int backEnd) {
    static constexpr Platform::GpuBackEnd kBackEnds[] = {Platform::GpuBackEnd::Automatic, Platform::GpuBackEnd::Cpu,
                                                         Platform::GpuBackEnd::Gl};
    if (backEnd < 0 || backEnd > 2) return -1;
    Platform::ChooseGpuBackEnd(kBackEnds[backEnd]);
    return 0;
}

}  // namespace Velkor
