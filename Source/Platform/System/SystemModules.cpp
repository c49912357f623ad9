// The module and class registries: the names of the system libraries and
// classes the library loads at run time, resolved to pieces of this layer.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Audio/Audio.h"
#include "Platform/Codec/Codec.h"
#include "Platform/Gpu/Gpu.h"
#include "Platform/Input/Input.h"
#include "Platform/Registry.h"
#include "Platform/System/SystemModules.h"
#include "Platform/Testing.h"
#include "Platform/Window/Window.h"

namespace Platform {
namespace {

// The multimedia timer: the library's millisecond clock and timer period.
const ModuleDefinition kWinmm{"winmm.dll",
                              {{"timeGetTime", AsEntry(&MillisecondCount)},
                               {"timeBeginPeriod", AsEntry(&BeginTimerPeriod)},
                               {"timeEndPeriod", AsEntry(&EndTimerPeriod)},
                               {"timeGetDevCaps", AsEntry(&TimerMinimumPeriod)},
                               {"joyGetPosEx", AsEntry(&JoystickGetPosition)},
                               {"joyGetDevCapsA", AsEntry(&JoystickGetCaps)}}};

// The component runtime: apartments and class creation.
const ModuleDefinition kOle32{"ole32.dll",
                              {{"CoInitializeEx", AsEntry(&InitializeComponents)},
                               {"CoUninitialize", AsEntry(&ReleaseComponents)},
                               {"CoCreateInstance", AsEntry(&CreateClassInstance)},
                               {"CoTaskMemAlloc", AsEntry(&malloc)},
                               {"CoTaskMemFree", AsEntry(&free)}}};

// The pad interface under each of the names it has had.
const ModuleDefinition kXInput14{"xinput1_4.dll",
                                 {{"XInputGetState", AsEntry(&PadGetState)},
                                  {"XInputSetState", AsEntry(&PadSetState)}}};
// The same entry points as xinput1_4.dll, so each of the three names resolves to the same pad
// functions.
const ModuleDefinition kXInput13{"xinput1_3.dll",
                                 {{"XInputGetState", AsEntry(&PadGetState)},
                                  {"XInputSetState", AsEntry(&PadSetState)}}};
const ModuleDefinition kXInput910{"xinput9_1_0.dll",
                                  {{"XInputGetState", AsEntry(&PadGetState)},
                                   {"XInputSetState", AsEntry(&PadSetState)}}};
// The compression manager: conversion streams to PCM.
const ModuleDefinition kMsacm32{"msacm32.dll",
                                {{"acmFormatSuggest", AsEntry(&SuggestCodecFormat)},
                                 {"acmStreamOpen", AsEntry(&OpenCodecStream)},
                                 {"acmStreamClose", AsEntry(&CloseCodecStream)},
                                 {"acmStreamSize", AsEntry(&CodecStreamSize)},
                                 {"acmStreamPrepareHeader", AsEntry(&PrepareCodecHeader)},
                                 {"acmStreamConvert", AsEntry(&ConvertCodecStream)},
                                 {"acmStreamUnprepareHeader", AsEntry(&UnprepareCodecHeader)},
                                 {"acmMetrics", AsEntry(&CodecMetrics)}}};

// The media framework: whole sound files decoded to PCM.
const ModuleDefinition kQuartz{"quartz.dll", {{"DecodeMediaToPcm", AsEntry(&DecodeMediaToPcm)}}};


// The window system's optional calls.
const ModuleDefinition kUser32{"User32.dll", {{"WINNLSEnableIME", AsEntry(&EnableInputMethod)}}};

// The voice engine, with the positional-sound set-up it carries.
const ModuleDefinition kAudioEngineModule{"XAudio2_8.dll",
                                          {{"XAudio2Create", AsEntry(&CreateAudioEngine)},
                                           {"X3DAudioInitialize", AsEntry(&InitializeSpatialAudio)}}};

// The positional-sound set-up for engines made through their classes.
const ModuleDefinition kSpatialAudioModule{"X3DAudio1_7.dll",
                                           {{"X3DAudioInitialize", AsEntry(&InitializeSpatialAudio)}}};

// The buffer device's output enumeration.
const ModuleDefinition kSoundDeviceModule{"DSOUND.DLL",
                                          {{"DirectSoundEnumerateA", AsEntry(&EnumerateSoundDevices)}}};

// The graphics system objects, plain and extended.
const ModuleDefinition kGraphics{"d3d9.dll",
                                 {{"Direct3DCreate9", AsEntry(&CreateGpuSystem)},
                                  {"Direct3DCreate9Ex", AsEntry(&CreateGpuSystemEx)}}};

// LoadModule walks this list in order, comparing names with ASCII case folded, so "user32.dll"
// finds the definition named "User32.dll".
const ModuleDefinition* const kModules[] = {&kWinmm, &kOle32, &kXInput14, &kXInput13, &kXInput910, &kUser32, &kGraphics,
                                            &kAudioEngineModule, &kSpatialAudioModule, &kSoundDeviceModule,
                                            &kMsacm32, &kQuartz};

// CreateClassInstance compares each full identifier with the defaulted ==, member by member, and
// calls the factory of the first match.
const std::vector<ClassDefinition> kClasses{
    {kInputSystem7Class, &CreateInputSystem7},
    {kInputSystem8Class, &CreateInputSystem8},
    {kAudioEngineVersion7Class, &CreateAudioEngineVersion7},
    {kAudioEngineVersion6Class, &CreateAudioEngineVersion6},
    {kSoundDeviceClass, &CreateSoundDevice},
    {kVerticalBlankClass, &CreateVerticalBlankWaiter},
};

// What tests have hidden: module names kept lowercase, entry points as pairs of lowercase module
// name and exact-case entry name, and classes by full identifier; every lookup and every change
// takes the one mutex.
struct Hidden {
    std::mutex mutex;
    std::set<std::string> modules;
    std::set<std::pair<std::string, std::string>> entryPoints;
    std::vector<ClassId> classes;
};
Hidden hidden;

// Only ASCII A to Z are folded; bytes above 0x7F, such as CP932 lead bytes, stay as they are.
std::string Lowercase(const char* text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return result;
}

}  // namespace

// A module handle is its definition, seen from outside as an opaque type.
Module* LoadModule(const char* name) {
    if (!name) return nullptr;
    std::string wanted = Lowercase(name);
    {
        std::lock_guard lock(hidden.mutex);
        // A hidden module fails exactly as an unknown one; the lock is dropped before the search,
        // which reads only the constant tables.
        if (hidden.modules.count(wanted)) return nullptr;
    }
    for (const ModuleDefinition* module : kModules)
        if (Lowercase(module->name) == wanted)
            return reinterpret_cast<Module*>(const_cast<ModuleDefinition*>(module));
    return nullptr;
}

void* FindEntryPoint(Module* module, const char* name) {
    if (!module || !name) return nullptr;
    const auto* definition = reinterpret_cast<const ModuleDefinition*>(module);
    {
        std::lock_guard lock(hidden.mutex);
        // The module part of the key is folded but the entry-point name keeps its case, matching
        // the exact strcmp below.
        if (hidden.entryPoints.count({Lowercase(definition->name), name})) return nullptr;
    }
    for (const EntryPoint& entry : definition->entryPoints)
        if (strcmp(entry.name, name) == 0) return entry.function;
    return nullptr;
}

// LoadModule allocates nothing, so there is nothing to free and handles stay usable afterwards.
void FreeModule(Module*) {}

void* CreateClassInstance(const ClassId& id) {
    {
        std::lock_guard lock(hidden.mutex);
        // A hidden class yields null just as an unknown one does; only presence is checked, so the
        // same identifier hidden twice changes nothing.
        if (std::find(hidden.classes.begin(), hidden.classes.end(), id) != hidden.classes.end())
            return nullptr;
    }
    for (const ClassDefinition& definition : kClasses)
        if (definition.id == id) return definition.create();
    return nullptr;
}

namespace {
std::mutex componentsMutex;
// The nesting depth of InitializeComponents calls; extra ReleaseComponents calls stop it at 0
// instead of going negative.
int componentsDepth = 0;
}  // namespace

int InitializeComponents() {
    std::lock_guard lock(componentsMutex);
    ++componentsDepth;
    // Reports success for every call, nested ones included.
    return 0;
}

void ReleaseComponents() {
    std::lock_guard lock(componentsMutex);
    if (componentsDepth > 0) --componentsDepth;
}

namespace Testing {

// Hidden until RestoreAllModulesAndClasses; the name is folded the same way LoadModule folds the
// one it looks up, so any spelling hides the module.
void HideModule(const char* name) {
    std::lock_guard lock(hidden.mutex);
    hidden.modules.insert(Lowercase(name));
}

void HideEntryPoint(const char* module, const char* entryPoint) {
    std::lock_guard lock(hidden.mutex);
    // The entry-point name keeps its case, so it hides only the exact spelling FindEntryPoint is
    // asked for.
    hidden.entryPoints.insert({Lowercase(module), entryPoint});
}

void HideClass(const ClassId& id) {
    std::lock_guard lock(hidden.mutex);
    // A vector, since ClassId defines only equality and no ordering; hiding the same class twice
    // stores it twice.
    hidden.classes.push_back(id);
}

// Clears all three lists at once under the lock, bringing every module, entry point and class
// back.
void RestoreAllModulesAndClasses() {
    std::lock_guard lock(hidden.mutex);
    hidden.modules.clear();
    hidden.entryPoints.clear();
    hidden.classes.clear();
}

}  // namespace Testing
}  // namespace Platform
