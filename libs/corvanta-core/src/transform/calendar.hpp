#pragma once

// Readers of Google-shaped calendar payloads shared by the calendar transforms and their tests.
// Internal to the transform area.

#include <optional>
#include <span>

#include "transform/transform.hpp"

namespace corvanta_core::transform {

// The exception lines among the elements of an event's recurrence list, lazily and in order:
// copies of the strings that begin with "EXDATE", "RDATE" or "EXRULE" (byte-wise, letter case
// as written). Other strings ("RRULE:..." among them) and elements that are not strings are
// skipped. The elements must outlive the reader; after the last line `next()` gives none, and
// from then on.
class RecurrenceExceptionLines {
  public:
    explicit RecurrenceExceptionLines(std::span<const Value> elements) noexcept : rest_(elements) {}
    [[nodiscard]] std::optional<Value> next();

  private:
    std::span<const Value> rest_;
};

[[nodiscard]] inline RecurrenceExceptionLines recurrence_exception_lines(
    std::span<const Value> elements) noexcept {
    return RecurrenceExceptionLines(elements);
}

}  // namespace corvanta_core::transform
