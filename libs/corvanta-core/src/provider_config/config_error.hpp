#pragma once

// The one error of reading a capability configuration or a channel sync state document.

#include "base/error.hpp"

#include <cstddef>
#include <string>

namespace corvanta_core::provider_config {

enum class ConfigErrorKind {
    Syntax,          // not JSON, text after the value, an early end of the text
    InvalidType,     // a value of the wrong JSON type ("invalid type: ...")
    InvalidValue,    // a number out of range, a text the member does not accept
    InvalidLength,   // an array form too short or too long for its record
    MissingField,    // a required member is absent
    DuplicateField,  // a member given twice in one record object
    RecursionLimit,  // arrays and objects nested too deep
};

// The message is the reason; `ConfigError::display` adds where reading stopped.
[[nodiscard]] constexpr corvanta_base::error::Format error_format(ConfigErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

// The message is the reason, naming the member concerned but never a value read from the
// document.
struct ConfigError : corvanta_base::error::Error<ConfigErrorKind, ConfigErrorKind::Syntax> {
    // Where reading stopped: line from 1, column in characters read on that line.
    std::size_t line = 1;
    std::size_t column = 0;

    // "<message> at line <l> column <c>" (the location is kept as plain fields, which the
    // template's text has no place for).
    [[nodiscard]] std::string display() const {
        return Error::display() + " at line " + std::to_string(line) + " column " +
               std::to_string(column);
    }
};

}  // namespace corvanta_core::provider_config
