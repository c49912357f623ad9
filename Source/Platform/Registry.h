// What the module and class registries are made of. Each piece of the layer
// offers its modules' entry points and its classes through these lists; the
// registry (SystemModules.cpp) gathers them under the names the library asks
// for.
#pragma once

#include <initializer_list>

#include "Platform/System/System.h"

namespace Platform {

struct EntryPoint {
    const char* name;
    void* function;
};

struct ModuleDefinition {
    const char* name;
    std::initializer_list<EntryPoint> entryPoints;
};

struct ClassDefinition {
    ClassId id;
    void* (*create)();
};

template <typename Function>
void* AsEntry(Function* function) {
    return reinterpret_cast<void*>(function);
}

}  // namespace Platform
