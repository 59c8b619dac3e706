#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/mapped_file.hpp"
#include "common/model_error.hpp"
#include "tensor/tensor_type.hpp"

namespace corvanta_inference {

enum class GgufValueType : uint32_t {
    U8 = 0,
    I8 = 1,
    U16 = 2,
    I16 = 3,
    U32 = 4,
    I32 = 5,
    F32 = 6,
    BOOL = 7,
    STRING = 8,
    ARRAY = 9,
    U64 = 10,
    I64 = 11,
    F64 = 12,
};

// One metadata value. Scalars use the field of their kind: unsigned integers `uint_value`,
// signed `int_value`, floats `float_value`, booleans `bool_value`, strings `string_value`.
// Arrays keep their elements by kind in `strings`, `uints` (unsigned), `ints` (signed and bool),
// `floats` or `arrays` (nested arrays).
struct GgufValue {
    GgufValueType type = GgufValueType::U8;
    uint64_t uint_value = 0;
    int64_t int_value = 0;
    double float_value = 0;
    bool bool_value = false;
    std::string string_value;

    GgufValueType element_type = GgufValueType::U8;
    std::vector<std::string> strings;
    std::vector<uint64_t> uints;
    std::vector<int64_t> ints;
    std::vector<double> floats;
    std::vector<GgufValue> arrays;
};

struct GgufTensorInfo {
    std::string name;
    TensorType type = TensorType::F32;
    uint32_t n_dims = 0;
    std::array<uint64_t, 4> ne{1, 1, 1, 1};  // ne[0] is the innermost (row) dimension
    uint64_t offset = 0;                     // from the start of the data section
    uint64_t nbytes = 0;

    [[nodiscard]] uint64_t element_count() const { return ne[0] * ne[1] * ne[2] * ne[3]; }
    [[nodiscard]] uint64_t rows() const { return ne[1] * ne[2] * ne[3]; }
};

// A GGUF file (versions 2 and 3), in memory. Every count, size, dimension and offset of the
// header and the tensor directory is checked against the file before it is used.
class GgufFile {
  public:
    static constexpr uint32_t kDefaultAlignment = 32;

    // By default the file is mapped so that the system may back it with huge pages (see
    // MappedFile::Backing): a decoder streams all of its tensors once per token.
    [[nodiscard]] static std::expected<std::shared_ptr<const GgufFile>, ModelError> open(
        const std::filesystem::path& path,
        MappedFile::Backing backing = MappedFile::Backing::HugePages);

    [[nodiscard]] uint32_t version() const { return version_; }
    [[nodiscard]] uint32_t alignment() const { return alignment_; }
    [[nodiscard]] const std::vector<std::pair<std::string, GgufValue>>& metadata() const {
        return kv_;
    }
    [[nodiscard]] const std::vector<GgufTensorInfo>& tensors() const { return tensors_; }

    [[nodiscard]] const GgufValue* find(std::string_view key) const;
    [[nodiscard]] const GgufTensorInfo* find_tensor(std::string_view name) const;
    [[nodiscard]] std::span<const uint8_t> tensor_data(const GgufTensorInfo& info) const;

    // Typed metadata readers; a missing key or a value of another kind is an error.
    [[nodiscard]] std::expected<uint64_t, ModelError> get_uint(std::string_view key) const;
    [[nodiscard]] std::expected<int64_t, ModelError> get_int(std::string_view key) const;
    [[nodiscard]] std::expected<double, ModelError> get_float(std::string_view key) const;
    [[nodiscard]] std::expected<bool, ModelError> get_bool(std::string_view key) const;
    [[nodiscard]] std::expected<std::string, ModelError> get_string(std::string_view key) const;
    [[nodiscard]] std::expected<std::vector<std::string>, ModelError> get_string_array(
        std::string_view key) const;
    [[nodiscard]] std::expected<std::vector<float>, ModelError> get_float_array(
        std::string_view key) const;
    [[nodiscard]] std::expected<std::vector<int64_t>, ModelError> get_int_array(
        std::string_view key) const;

  private:
    [[nodiscard]] static std::expected<std::shared_ptr<const GgufFile>, ModelError> parse(
        MappedFile mapped);

    MappedFile mapped_;
    uint32_t version_ = 0;
    uint32_t alignment_ = kDefaultAlignment;
    uint64_t data_start_ = 0;
    std::vector<std::pair<std::string, GgufValue>> kv_;
    std::map<std::string, size_t, std::less<>> kv_index_;
    std::vector<GgufTensorInfo> tensors_;
    std::map<std::string, size_t, std::less<>> tensor_index_;
};

}  // namespace corvanta_inference
