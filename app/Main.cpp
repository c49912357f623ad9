// Tonvia's entry point.
#include "TonviaApp.h"

int main() { return Tonvia::RunTonvia(); }
