// Processor, memory and operating-system information of the system piece.
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform/System/System.h"
#include "Platform/Testing.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace Platform {
namespace {

// Set through Testing::SetLogicalProcessorCount; 0 or a negative value leaves the real count in
// effect.
std::atomic<int> processorCountOverride{0};

// Reads "Name:   1234 kB" from /proc/meminfo; 0 when absent.
uint64_t ReadMeminfoKilobytes(const char* name) {
    FILE* file = fopen("/proc/meminfo", "r");
    if (!file) return 0;
    char line[256];
    uint64_t value = 0;
    size_t nameLength = strlen(name);
    while (fgets(line, sizeof line, file)) {
        // The name must be followed directly by a colon, so "MemTotal" cannot match a longer name
        // with the same start; strtoull skips the spaces and stops at " kB", and only the first
        // matching line counts.
        if (strncmp(line, name, nameLength) == 0 && line[nameLength] == ':') {
            value = strtoull(line + nameLength + 1, nullptr, 10);
            break;
        }
    }
    fclose(file);
    return value;
}

}  // namespace

CpuInfo QueryCpu() {
    CpuInfo info;
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax, ebx, ecx, edx;
    // Leaf 0 gives the vendor text in EBX, EDX, ECX order; vendor[12] stays zero from the
    // initializer, so the twelve bytes end as a terminated string.
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return info;
    info.hasCpuid = true;
    memcpy(info.vendor + 0, &ebx, 4);
    memcpy(info.vendor + 4, &edx, 4);
    memcpy(info.vendor + 8, &ecx, 4);
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        // Leaf 1 EDX feature bits: 4 time-stamp counter, 23 MMX, 25 SSE, 26 SSE2.
        info.timeStampCounter = edx & (1u << 4);
        info.mmx = edx & (1u << 23);
        info.sse = edx & (1u << 25);
        info.sse2 = edx & (1u << 26);
    }
    unsigned highestExtended = __get_cpuid_max(0x80000000u, nullptr);
    // The brand text spans extended leaves 0x80000002 to 0x80000004, 16 bytes each, 48 in all;
    // brand[48] stays zero as the terminator.
    if (highestExtended >= 0x80000004u) {
        unsigned words[12];
        for (unsigned leaf = 0; leaf < 3; ++leaf)
            __get_cpuid(0x80000002u + leaf, &words[leaf * 4], &words[leaf * 4 + 1],
                        &words[leaf * 4 + 2], &words[leaf * 4 + 3]);
        memcpy(info.brand, words, 48);
        info.hasBrand = true;
    }
#endif
    return info;
}

int LogicalProcessorCount() {
    int forced = processorCountOverride.load();
    if (forced > 0) return forced;
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure; the count never goes below 1.
    return count > 0 ? int(count) : 1;
}

MemoryStatus QueryMemoryStatus() {
    MemoryStatus status;
    // /proc/meminfo counts kilobytes, and MemAvailable includes memory the kernel can reclaim, not
    // only unused pages.
    status.totalPhysical = ReadMeminfoKilobytes("MemTotal") * 1024;
    status.freePhysical = ReadMeminfoKilobytes("MemAvailable") * 1024;
    // When /proc/meminfo cannot be read or lacks MemTotal, sysinfo supplies both figures in units
    // of mem_unit bytes; its freeram counts only unused memory.
    if (status.totalPhysical == 0) {
        struct sysinfo info {};
        if (sysinfo(&info) == 0) {
            status.totalPhysical = uint64_t(info.totalram) * info.mem_unit;
            status.freePhysical = uint64_t(info.freeram) * info.mem_unit;
        }
    }
    return status;
}

OsVersion QueryOsVersion() {
    OsVersion version;
    // The code is set before uname, so it stays 266 even when uname fails.
    version.code = 266;
    utsname names{};
    if (uname(&names) != 0) {
        version.name = "Linux";
        return version;
    }
    // A release reads "6.1.0-28-amd64": the numbers before the first dash
    // are the version, the number after it the distribution's build.
    std::string release = names.release;
    // With sysname "Linux", "6.1.0-28-amd64" gives name "Linux 6.1.0" and build 28 (atoi stops at
    // the next dash); with no dash, substr keeps the whole release and build stays 0.
    size_t dash = release.find('-');
    version.name = std::string(names.sysname) + " " + release.substr(0, dash);
    if (dash != std::string::npos) version.build = atoi(release.c_str() + dash + 1);
    version.servicePack = names.version;
    return version;
}

// Fixed whatever the narrow encoding is set to, as the header states.
int AnsiCodePage() { return 932; }
int OemCodePage() { return 932; }

namespace Testing {
void SetLogicalProcessorCount(int count) { processorCountOverride.store(count); }
}  // namespace Testing

}  // namespace Platform
