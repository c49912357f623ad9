// Starts and ends the library through its public header only.
#include <Velkor/Velkor.h>

int main() {
    if (Velkor::StartLibrary() != 0) return 1;
    int counted = Velkor::ReadMillisecondCount() >= 0;
    Velkor::EndLibrary();
    return counted ? 0 : 2;
}
