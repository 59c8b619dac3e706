#pragma once

#include "base/error.hpp"

#include <expected>
#include <string>
#include <utility>

namespace corvanta_inference {

enum class ModelErrorKind {
    Io,            // the file could not be opened, mapped or read
    Format,        // the file is truncated, malformed or inconsistent
    Unsupported,   // a valid file this layer cannot run (architecture, tensor type)
    InvalidInput,  // a caller argument is out of range (token id, position, shape)
    ContextFull,   // a position at or beyond the model's context length
    CacheFull,     // the key-value cache has no room for more positions
    Cancelled,     // the caller's cancellation check asked to stop
    Sampling,      // the logits do not form a valid distribution
};

// The message is the whole display text.
[[nodiscard]] constexpr corvanta_base::error::Format error_format(ModelErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

// Error of every fallible call of the model layer.
struct ModelError : corvanta_base::error::Error<ModelErrorKind, ModelErrorKind::Format> {};

inline ModelError model_error(ModelError::Kind kind, std::string message) {
    return ModelError{kind, std::move(message)};
}

// The failed result of a model layer call.
inline std::unexpected<ModelError> model_failure(ModelError::Kind kind, std::string message) {
    return std::unexpected(model_error(kind, std::move(message)));
}

}  // namespace corvanta_inference
