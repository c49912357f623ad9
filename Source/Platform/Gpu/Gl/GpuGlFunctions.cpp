/*
 * Fills each GlFunctions pointer by passing "gl" plus its name to the caller's lookup, stopping at
 * the first null result and reporting that name through missing.
 */
#include "Platform/Gpu/Gl/GpuGlFunctions.h"

namespace Platform::GpuGl {

bool GlFunctions::Load(void* (*lookup)(const char* name), std::string* missing) {
#define VELKOR_GL_LOAD(type, name)                                  \
    name = reinterpret_cast<type>(lookup("gl" #name));             \
    if (!name) {                                                    \
        *missing = "gl" #name;                                      \
        return false;                                               \
    }
    VELKOR_GL_FUNCTIONS(VELKOR_GL_LOAD)
#undef VELKOR_GL_LOAD
    return true;
}

}  // namespace Platform::GpuGl
