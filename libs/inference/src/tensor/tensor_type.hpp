#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvanta_inference {

// Tensor element types of GGUF files, numbered as in the file format.
enum class TensorType : uint32_t {
    F32 = 0,
    F16 = 1,
    Q4_0 = 2,
    Q4_1 = 3,
    Q5_0 = 6,
    Q5_1 = 7,
    Q8_0 = 8,
    Q8_1 = 9,
    Q2_K = 10,
    Q3_K = 11,
    Q4_K = 12,
    Q5_K = 13,
    Q6_K = 14,
    Q8_K = 15,
    I8 = 24,
    I16 = 25,
    I32 = 26,
    I64 = 27,
    F64 = 28,
    BF16 = 30,
};

struct TensorTypeTraits {
    std::string_view name;
    size_t block_size;  // elements per block
    size_t type_size;   // bytes per block
    bool runnable;      // the kernels can dequantise it and take dot products with it
};

// Traits of a known type id; nullopt for ids this layer does not know.
[[nodiscard]] std::optional<TensorTypeTraits> tensor_type_traits(uint32_t type);
[[nodiscard]] std::string_view tensor_type_name(TensorType type);

// Bytes of one row of `elements` values; nullopt when the row is not a whole number of blocks.
[[nodiscard]] std::optional<size_t> row_size(TensorType type, uint64_t elements);

}  // namespace corvanta_inference
