// The CPU device's swap chain: one back buffer, shown in the device window
// through the window piece. With the copy swap effect the back buffer
// keeps what was drawn into it.
#include "Platform/Gpu/Core/GpuCoreRules.h"
#include "Platform/Gpu/Cpu/GpuCpu.h"

namespace Platform::GpuCpu {

GpuResult CpuSwapChain::Present(const GpuRect* source, const GpuRect* destination, Window* window, const void*,
                                uint32_t) {
    if (!device_) return kGpuErrorInvalidCall;
    if (IsLost(device_)) return kGpuErrorDeviceLost;
    if (GpuCore::StepFails(Testing::GpuStep::Present)) return kGpuErrorInvalidCall;
    ++GpuCore::TheCounters().presents;
    GpuRules::Presentation presentation;
    GpuResult result = GpuRules::PresentationOf(parameters_, backBuffer_->Bounds(), source, destination, window,
                                                &presentation);
    if (result != kGpuOk) return result;
    GpuRules::ShowThroughWindowPiece(presentation, backBuffer_->Pixels(), &converted_);
    return kGpuOk;
}

}  // namespace Platform::GpuCpu
