// The failures tests ask of the font piece, and its open objects.
#include <mutex>
#include <set>

#include "Platform/Font/FontInternal.h"
#include "Platform/Testing.h"

namespace Platform {
namespace {

// One mutex guards every count, code set and open-object tally.
struct FontFailures {
    std::mutex mutex;
    int fontCreations = 0;
    int memoryContexts = 0;
    int fontSelections = 0;
    int greyBitmaps = 0;
    bool outlinesUnavailable = false;
    // Codes here fail every outline query.
    std::set<uint32_t> failingCodes;
    std::set<uint32_t> failingBitmapCodes;  // the size query still answers
    // Current number of each kind of object open, moved by NoteFontObject.
    Testing::OpenFontObjects open;
} failures;

// A count is how many next calls fail: with 2, two calls return true and the third false; zero or
// below never fails.
bool TakeOne(int* count) {
    std::lock_guard lock(failures.mutex);
    if (*count <= 0) return false;
    --*count;
    return true;
}

// Replaces the count rather than adding to it.
void SetCount(int* count, int value) {
    std::lock_guard lock(failures.mutex);
    *count = value;
}

}  // namespace

bool FontCreationFails() { return TakeOne(&failures.fontCreations); }
bool MemoryContextFails() { return TakeOne(&failures.memoryContexts); }
bool FontSelectionFails() { return TakeOne(&failures.fontSelections); }
bool GreyBitmapFails() { return TakeOne(&failures.greyBitmaps); }

// Reads without using anything up, unlike TakeOne: a failing code fails every call until restored.
bool GlyphOutlineFails(uint32_t code, bool withBuffer) {
    std::lock_guard lock(failures.mutex);
    return failures.outlinesUnavailable || failures.failingCodes.count(code) ||
           (withBuffer && failures.failingBitmapCodes.count(code));
}

// NewCounted adds one and DeleteCounted takes one, so a nonzero tally is an object still open.
void NoteFontObject(FontObject kind, int change) {
    std::lock_guard lock(failures.mutex);
    switch (kind) {
        case FontObject::Font: failures.open.fonts += change; break;
        case FontObject::Context: failures.open.contexts += change; break;
        case FontObject::Bitmap: failures.open.bitmaps += change; break;
    }
}

namespace Testing {

void FailNextFontCreations(int count) { SetCount(&failures.fontCreations, count); }
void FailNextMemoryContexts(int count) { SetCount(&failures.memoryContexts, count); }
void FailNextFontSelections(int count) { SetCount(&failures.fontSelections, count); }
void FailNextGreyBitmaps(int count) { SetCount(&failures.greyBitmaps, count); }

// Codes accumulate until RestoreFontBehaviour clears them.
void FailGlyphOutline(uint32_t code, bool bitmapCallsOnly) {
    std::lock_guard lock(failures.mutex);
    (bitmapCallsOnly ? failures.failingBitmapCodes : failures.failingCodes).insert(code);
}

void MakeGlyphOutlinesUnavailable(bool unavailable) {
    std::lock_guard lock(failures.mutex);
    failures.outlinesUnavailable = unavailable;
}

// The open-object tallies are left alone, so objects leaked before a restore still show.
void RestoreFontBehaviour() {
    std::lock_guard lock(failures.mutex);
    failures.fontCreations = failures.memoryContexts = failures.fontSelections = failures.greyBitmaps = 0;
    failures.outlinesUnavailable = false;
    failures.failingCodes.clear();
    failures.failingBitmapCodes.clear();
}

// A copy taken under the lock, so the tallies read together.
OpenFontObjects CountOpenFontObjects() {
    std::lock_guard lock(failures.mutex);
    return failures.open;
}

}  // namespace Testing
}  // namespace Platform
