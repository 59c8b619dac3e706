#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/model_error.hpp"
#include "gguf/gguf.hpp"
#include "tensor/tensor_type.hpp"

namespace corvanta_inference {

// Writes GGUF version 3 files: metadata in insertion order, then the tensor directory and the
// data, each tensor at an offset aligned to `alignment`.
class GgufWriter {
  public:
    using Fill = std::function<void(uint8_t* dst, size_t nbytes)>;

    explicit GgufWriter(uint32_t alignment = GgufFile::kDefaultAlignment);

    void set_u32(const std::string& key, uint32_t v);
    void set_u64(const std::string& key, uint64_t v);
    void set_i32(const std::string& key, int32_t v);
    void set_f32(const std::string& key, float v);
    void set_bool(const std::string& key, bool v);
    void set_string(const std::string& key, const std::string& v);
    void set_string_array(const std::string& key, const std::vector<std::string>& v);
    void set_f32_array(const std::string& key, const std::vector<float>& v);
    void set_i32_array(const std::string& key, const std::vector<int32_t>& v);

    // `ne` lists dimensions innermost first; `data` must hold the tensor's exact size.
    void add_tensor(const std::string& name, TensorType type, std::vector<uint64_t> ne,
                    std::vector<uint8_t> data);
    // As above, with the data produced while writing (for large files).
    void add_tensor(const std::string& name, TensorType type, std::vector<uint64_t> ne, Fill fill);

    [[nodiscard]] std::expected<void, ModelError> write(const std::filesystem::path& path) const;
    [[nodiscard]] std::vector<uint8_t> to_bytes() const;

  private:
    struct Tensor {
        std::string name;
        TensorType type;
        std::vector<uint64_t> ne;
        size_t nbytes;
        Fill fill;
    };
    void put_key(const std::string& key, GgufValueType type);
    [[nodiscard]] std::vector<uint8_t> header() const;

    uint32_t alignment_;
    uint64_t kv_count_ = 0;
    std::vector<uint8_t> kv_;
    std::vector<Tensor> tensors_;
};

}  // namespace corvanta_inference
