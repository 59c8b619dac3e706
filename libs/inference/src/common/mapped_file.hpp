#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "common/model_error.hpp"

namespace corvanta_inference {

// A whole file mapped read-only into memory. The descriptor is closed once the mapping exists.
class MappedFile {
  public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    ~MappedFile();

    [[nodiscard]] static std::expected<MappedFile, ModelError> open(
        const std::filesystem::path& path);

    [[nodiscard]] std::span<const uint8_t> bytes() const { return {data_, size_}; }
    [[nodiscard]] size_t size() const { return size_; }

  private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace corvanta_inference
