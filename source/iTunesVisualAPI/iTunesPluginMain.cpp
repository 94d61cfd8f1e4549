#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t iTunesPluginMainMachO(uint32_t, void*, void*) { return -4; }
