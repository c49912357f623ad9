// Placeholder of soft images until they are built: no picture loads.
#include "VkSoftImage.h"

namespace Velkor {

int StartSoftImages() { return 0; }
int EndSoftImages() { return 0; }
int DeleteAllSoftImages() { return 0; }
int LoadSoftImageFile(const char*) { return -1; }
int QuerySoftImageSize(int, int*, int*) { return -1; }
int ReadSoftImagePixel(int, int, int, int*, int*, int*, int*) { return -1; }
int ReleaseSoftImage(int) { return -1; }

}  // namespace Velkor
