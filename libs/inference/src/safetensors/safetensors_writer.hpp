/*
 * Declares an in-memory builder for safetensors files, fed with floats or ready-made bytes.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "safetensors/safetensors.hpp"

namespace corvanta_inference {

// Builds safetensors bytes: tensors are laid out in insertion order.
class SafeTensorsWriter {
  public:
    void add_f32(const std::string& name, std::vector<uint64_t> shape, const std::vector<float>& v);
    void add_raw(const std::string& name, SafeDtype dtype, std::vector<uint64_t> shape,
                 std::vector<uint8_t> bytes);
    // Leaves the entries in place, so more tensors can be added and the file built again. Throws
    // on a name that is not valid UTF-8.
    [[nodiscard]] std::vector<uint8_t> to_bytes() const;

  private:
    struct Entry {
        std::string name;
        SafeDtype dtype;
        std::vector<uint64_t> shape;
        std::vector<uint8_t> bytes;
    };
    std::vector<Entry> entries_;
};

}  // namespace corvanta_inference
