// Parses arbitrary bytes as a safetensors file and converts every tensor it names. Nothing may
// crash, read out of bounds or allocate more than the file could describe.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "safetensors/safetensors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto st = corvanta_inference::SafeTensors::parse(std::vector<uint8_t>(data, data + size));
    if (!st) {
        return 0;
    }
    volatile float sink = 0;
    for (const auto& info : st->tensors()) {
        (void)st->find(info.name);
        const auto bytes = st->data(info);
        (void)bytes;
        if (auto values = st->to_f32(info); values && !values->empty()) {
            sink = sink + values->front();
        }
    }
    return 0;
}
