// The vertical-blank waiter: blanks fall on the multiples of the display's
// refresh period since an arbitrary start, and a wait returns at the next
// one. The period comes from the desktop's refresh rate (60 Hz when the
// display does not say).
#include "Platform/Gpu/Core/GpuCore.h"

#include <chrono>
#include <thread>

namespace Platform {
namespace {

int64_t NowMicroseconds() {
    int64_t frequency = PerformanceFrequency();
    if (frequency == 0) return int64_t(MillisecondCount()) * 1000;
    int64_t ticks = PerformanceCounter();
    return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

int64_t RefreshPeriodMicroseconds() {
    DesktopMode desktop;
    int rate = QueryDesktopMode(&desktop) && desktop.refreshRate > 0 ? desktop.refreshRate : 60;
    return 1000000 / rate;
}

class VerticalBlank final : public GpuCore::Counted<VerticalBlankWaiter> {
public:
    GpuResult Initialize(const void*) override {
        initialized_ = true;
        return kGpuOk;
    }
    GpuResult SetCooperativeLevel(Window*, uint32_t) override { return initialized_ ? kGpuOk : kGpuErrorInvalidCall; }

    GpuResult WaitForVerticalBlank(uint32_t flags, void*) override {
        if (!initialized_ || flags != kVerticalBlankBlockBegin) return kGpuErrorInvalidCall;
        GpuCore::WaitForNextVerticalBlank();
        return kGpuOk;
    }

private:
    bool initialized_ = false;
};

}  // namespace

// Sleeps in whole milliseconds to within two of the blank (a sleep may run
// late), then for the microseconds left: a yielding spin there cost a sixth
// of a core at 60 Hz. A clock of whole milliseconds only moves by sleeping
// whole ones.
void GpuCore::WaitForNextVerticalBlank() {
    bool coarse = PerformanceFrequency() == 0;
    int64_t period = RefreshPeriodMicroseconds();
    int64_t now = NowMicroseconds();
    int64_t blank = (now / period + 1) * period;
    for (; now < blank; now = NowMicroseconds()) {
        int64_t left = blank - now;
        if (coarse)
            Sleep(uint32_t((left + 999) / 1000));
        else if (left > 3000)
            Sleep(uint32_t((left - 2000) / 1000));
        else
            std::this_thread::sleep_for(std::chrono::microseconds(left));
    }
}

void* CreateVerticalBlankWaiter() { return static_cast<VerticalBlankWaiter*>(new VerticalBlank()); }

}  // namespace Platform
