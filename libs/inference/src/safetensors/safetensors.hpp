#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/mapped_file.hpp"
#include "common/model_error.hpp"

namespace corvanta_inference {

enum class SafeDtype {
    BOOL,
    U8,
    I8,
    F8_E4M3,
    F8_E5M2,
    I16,
    U16,
    F16,
    BF16,
    I32,
    U32,
    F32,
    F64,
    I64,
    U64
};

[[nodiscard]] std::string_view safe_dtype_name(SafeDtype dtype);

struct SafeTensorInfo {
    std::string name;
    SafeDtype dtype = SafeDtype::F32;
    std::vector<uint64_t> shape;
    uint64_t begin = 0;  // byte offsets into the data section
    uint64_t end = 0;

    [[nodiscard]] uint64_t element_count() const;
};

// A safetensors file: an 8-byte little-endian header length, a JSON header naming each tensor's
// dtype, shape and byte range, then the data. Every range is checked against the file, and every
// byte of the data section must belong to exactly one tensor.
class SafeTensors {
  public:
    static constexpr uint64_t kMaxHeaderBytes = 100ULL * 1024 * 1024;

    [[nodiscard]] static std::expected<SafeTensors, ModelError> open(
        const std::filesystem::path& path);
    [[nodiscard]] static std::expected<SafeTensors, ModelError> parse(std::vector<uint8_t> bytes);

    [[nodiscard]] const std::vector<SafeTensorInfo>& tensors() const { return tensors_; }
    [[nodiscard]] const SafeTensorInfo* find(std::string_view name) const;
    [[nodiscard]] std::span<const uint8_t> data(const SafeTensorInfo& info) const;
    // Converts an F32, F16 or BF16 tensor to 32-bit floats.
    [[nodiscard]] std::expected<std::vector<float>, ModelError> to_f32(
        const SafeTensorInfo& info) const;
    [[nodiscard]] const std::map<std::string, std::string>& metadata() const { return metadata_; }

  private:
    [[nodiscard]] static std::expected<SafeTensors, ModelError> parse_view(SafeTensors st);

    MappedFile mapped_;
    std::vector<uint8_t> owned_;
    std::span<const uint8_t> bytes_;
    uint64_t data_start_ = 0;
    std::vector<SafeTensorInfo> tensors_;
    std::map<std::string, size_t, std::less<>> index_;
    std::map<std::string, std::string> metadata_;
};

}  // namespace corvanta_inference
