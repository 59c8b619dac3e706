#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace corvanta::desktop {

// An optional value that every copy shares: for the channel, connection and source attached to
// each of many records, which would otherwise each carry a full copy (a month of mail is 100k
// messages, and a connection with its source is about a kilobyte). The value is never changed
// in place; assign a new one instead. Copies are cheap and safe to hand to other threads.
template <class T>
class SharedOptional {
  public:
    SharedOptional() noexcept = default;
    SharedOptional(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor)
    SharedOptional(T value)                     // NOLINT(google-explicit-constructor)
        : value_(std::make_shared<const T>(std::move(value))) {}
    SharedOptional(const std::optional<T>& value)  // NOLINT(google-explicit-constructor)
    {
        if (value) {
            value_ = std::make_shared<const T>(*value);
        }
    }

    [[nodiscard]] bool has_value() const noexcept { return value_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    // Only with a value, as for std::optional.
    [[nodiscard]] const T& operator*() const noexcept { return *value_; }
    [[nodiscard]] const T* operator->() const noexcept { return value_.get(); }
    void reset() noexcept { value_.reset(); }

    friend bool operator==(const SharedOptional& a, const SharedOptional& b) {
        return a.value_ == b.value_ || (a.value_ && b.value_ && *a.value_ == *b.value_);
    }
    friend bool operator==(const SharedOptional& a, const T& b) {
        return a.value_ && *a.value_ == b;
    }
    friend bool operator==(const SharedOptional& a, std::nullopt_t) noexcept { return !a.value_; }

  private:
    std::shared_ptr<const T> value_;
};

}  // namespace corvanta::desktop
