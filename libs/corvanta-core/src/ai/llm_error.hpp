#pragma once

// The error of the on-device language-model work: a message made of fixed words, followed by
// the cause's own message where there is one ("tokenize prompt: " + cause).

#include "base/error.hpp"

#include <expected>

namespace corvanta_core::ai {

enum class LlmErrorKind {
    // The message is the whole text.
    Failed,
};

[[nodiscard]] constexpr corvanta_base::error::Format error_format(LlmErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

struct LlmError : corvanta_base::error::Error<LlmErrorKind> {};

template <class T = void>
using LlmResult = std::expected<T, LlmError>;

}  // namespace corvanta_core::ai
