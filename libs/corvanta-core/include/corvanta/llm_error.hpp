#pragma once

// The error of the on-device language model's exported methods and of chat retrieval. What
// reaches a user is `display()`: the case's prefix followed by the message.

#include "base/error.hpp"

#include <expected>

namespace corvanta_core {

enum class CoreLlmErrorKind {
    // "llm unavailable: <message>": the model could not be loaded (missing or corrupt files,
    // unsupported format, unknown chat format). The engine does not retry.
    Unavailable,
    // "llm error: <message>": generation or retrieval failed at run time.
    Other,
    // "llm preempted by interactive request": background work stopped for interactive work;
    // retry it later.
    Preempted,
};

[[nodiscard]] corvanta_base::error::Format error_format(CoreLlmErrorKind kind) noexcept;

struct CoreLlmError : corvanta_base::error::Error<CoreLlmErrorKind, CoreLlmErrorKind::Other> {
    friend bool operator==(const CoreLlmError&, const CoreLlmError&) = default;
};

template <class T>
using LlmResultOf = std::expected<T, CoreLlmError>;

}  // namespace corvanta_core
