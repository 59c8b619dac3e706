#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "common/model_error.hpp"
#include "tensor/tensor_type.hpp"

namespace corvanta_inference::kernels {

// Encodes rows of `row_len` floats in a runnable tensor type (F32, F16, BF16, Q8_0, Q4_0, Q4_K,
// Q5_K, Q6_K): the bytes a GGUF file holds for them. Used to write model files.
[[nodiscard]] std::expected<std::vector<uint8_t>, ModelError> quantize_rows(
    TensorType type, std::span<const float> data, size_t row_len);

// Decodes such bytes back to floats with the portable kernels.
[[nodiscard]] std::expected<std::vector<float>, ModelError> dequantize_rows(
    TensorType type, std::span<const uint8_t> bytes, size_t elements);

}  // namespace corvanta_inference::kernels
