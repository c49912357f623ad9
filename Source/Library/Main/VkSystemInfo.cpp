// The system information written to the log at start-up and the timer test
// that picks the clock.
#include "Library/Main/VkSystemInfo.h"

#include <cstdio>

#include "Library/Main/VkClock.h"
#include "Library/Main/VkLog.h"
#include "Platform/System/System.h"

namespace Velkor {
namespace {

constexpr const char* kVersion = "3.11f";

// Milliseconds since a count taken earlier, across the 31-bit wrap.
int ElapsedMilliseconds(int since) { return (ReadMillisecondCount() - since) & 0x7FFFFFFF; }

// Level 2 is never returned: CPUID without MMX gives 1, MMX without SSE gives 3, SSE without SSE2
// gives 4.
int FeatureLevel(const Platform::CpuInfo& cpu) {
    if (!cpu.hasCpuid) return 0;
    if (!cpu.mmx) return 1;
    if (!cpu.sse) return 3;
    if (!cpu.sse2) return 4;
    return 5;
}

// Time-stamp ticks over 100 ms of the millisecond count, in MHz.
double MeasureCpuClockMhz() {
    // A count of -1 is taken as no usable clock, giving a speed of 0.
    int start = ReadMillisecondCount();
    if (start == -1) return 0.0;
    uint64_t ticksAtStart = Platform::ReadTimeStampCounter();
    while (ElapsedMilliseconds(start) < 100) Platform::Sleep(1);
    uint64_t ticks = Platform::ReadTimeStampCounter() - ticksAtStart;
    // Ticks over 100 ms divided by 100000 give MHz; 300,000,000 ticks give 3000 MHz, logged as
    // 3.00 GHz.
    return double(ticks) / 100000.0;
}

void LogFeatureLevel(int level) {
    switch (level) {
        case 0: AddLogText("ＣＰＵＩＤ命令は使えません\n"); break;
        case 1: AddLogText("ＭＭＸは使えません\n"); break;
        // Levels 2 and 3 log only the MMX line.
        default:
            AddLogText("ＭＭＸ命令を使用します\n");
            if (level >= 4) AddLogText("ＳＳＥ命令が使用可能です\n");
            if (level >= 5) AddLogText("ＳＳＥ２命令が使用可能です\n");
            break;
    }
}

}  // namespace

// Value-initialised, so cpuClockMhz stays 0 when the CPU has no time-stamp counter; the log lines
// between IndentLog and OutdentLog are indented.
SYSTEM_INFORMATION LogSystemInformation() {
    SYSTEM_INFORMATION information{};
    AddLogText("システムの情報を出力します\n");
    IndentLog();
    AddLogTextFormatted("Velkor Ver%s\n", kVersion);

    information.logicalProcessors = Platform::LogicalProcessorCount();
    AddLogFormatted("論理プロセッサの数 : %d", information.logicalProcessors);

    Platform::OsVersion os = Platform::QueryOsVersion();
    information.osVersionCode = os.code;
    AddLogText("ＯＳ  ");
    AddLogFormatted("%s ( Build %d %s )", os.name.c_str(), os.build, os.servicePack.c_str());

    Platform::CpuInfo cpu = Platform::QueryCpu();
    information.cpuFeatureLevel = FeatureLevel(cpu);
    if (cpu.timeStampCounter) {
        information.cpuClockMhz = MeasureCpuClockMhz();
        AddLogFormatted("ＣＰＵ動作速度：大体%.2fGHz", information.cpuClockMhz / 1000.0);
    }
    LogFeatureLevel(information.cpuFeatureLevel);
    if (cpu.hasCpuid) {
        AddLogText("ＣＰＵベンダ：");
        AddLogText(cpu.vendor);
        AddLogText("\n");
        if (cpu.hasBrand) AddLogFormatted("ＣＰＵ名：%s", cpu.brand);
    }
    OutdentLog();
    return information;
}

// The OS version code passed in is ignored.
void LogMemoryStatus(int) {
    // Both memory queries of the older and newer systems read the same here.
    Platform::MemoryStatus memory = Platform::QueryMemoryStatus();
    // Bytes to megabytes: 8,589,934,592 bytes give 8192.00.
    double totalMb = double(memory.totalPhysical) / (1024.0 * 1024.0);
    double freeMb = double(memory.freePhysical) / (1024.0 * 1024.0);
    AddLogFormatted("メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", totalMb, freeMb);
    char freeText[64];
    // The free amount alone also goes to the debugger output.
    snprintf(freeText, sizeof freeText, "%.2fMB\n", freeMb);
    Platform::WriteDebugOutput(freeText);
}

// Counts how often each clock changes until either reaches 60 changes or one second passes; the
// millisecond timer is chosen only when it changed strictly more often, so a tie keeps the
// performance counter.
void RunTimerTest(uint32_t timerPeriod) {
    AddLogText("タイマーの精度を検査します\n");
    int millisecondChanges = 0, counterChanges = 0;
    int start = ReadMillisecondCount();
    int lastMilliseconds = start;
    int64_t lastCounter = Platform::PerformanceCounter();
    while (millisecondChanges < 60 && counterChanges < 60) {
        int now = ReadMillisecondCount();
        // The one-second limit is checked before the counter is sampled, so a last sample past the
        // limit is never counted.
        if (ElapsedMilliseconds(start) >= 1000) break;
        int64_t counter = Platform::PerformanceCounter();
        if (now != lastMilliseconds) ++millisecondChanges, lastMilliseconds = now;
        if (counter != lastCounter) ++counterChanges, lastCounter = counter;
    }
    AddLogFormatted("精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d",
                    millisecondChanges, counterChanges);
    AddLogText("\n");
    if (millisecondChanges > counterChanges) {
        AddLogFormatted("Multi Media Timer を使用します Timer 精度 : %d.00 ms ", int(timerPeriod));
        StopUsingPerformanceCounter();
    } else {
        AddLogFormatted("パフォーマンスカウンターを使用します タイマー精度 : %lf KHz ",
                        double(QueryPerformanceCounterFrequency()) / 1000.0);
    }
    AddLogText("\n");
}

}  // namespace Velkor
