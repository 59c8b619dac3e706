#pragma once

// Key material in memory: bytes that are wiped when dropped or overwritten and that print as
// "<redacted>" in every debug, log or test output, so a key never reaches a log by accident.

#include <QByteArray>
#include <QDebug>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <vector>

namespace corvanta::desktop {

class SecretBytes {
  public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size);
    explicit SecretBytes(std::span<const std::uint8_t> bytes);
    static SecretBytes fromByteArray(const QByteArray& bytes);
    ~SecretBytes();

    SecretBytes(const SecretBytes& other);
    SecretBytes& operator=(const SecretBytes& other);
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;

    [[nodiscard]] std::size_t size() const noexcept { return bytes_.size(); }
    [[nodiscard]] bool empty() const noexcept { return bytes_.empty(); }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
    [[nodiscard]] std::span<std::uint8_t> mutableBytes() noexcept { return bytes_; }
    // A copy for APIs that take Qt bytes; the caller wipes it (`wipe(QByteArray&)`).
    [[nodiscard]] QByteArray toByteArray() const;

    // Overwrites the bytes with zeros and empties the value.
    void clear() noexcept;

    // Constant-time comparison of contents (lengths are not secret).
    friend bool operator==(const SecretBytes& a, const SecretBytes& b) noexcept;

  private:
    std::vector<std::uint8_t> bytes_;
};

// Overwrites a buffer that held key material with zeros.
void wipe(QByteArray& bytes) noexcept;
void wipe(std::span<std::uint8_t> bytes) noexcept;

QDebug operator<<(QDebug debug, const SecretBytes& secret);
std::ostream& operator<<(std::ostream& out, const SecretBytes& secret);

}  // namespace corvanta::desktop
