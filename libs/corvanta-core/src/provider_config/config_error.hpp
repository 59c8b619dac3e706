#pragma once

// The one error of reading a capability configuration or a channel sync state document.

#include <cstddef>
#include <string>

namespace corvanta_core::provider_config {

struct ConfigError {
    enum class Kind {
        Syntax,          // not JSON, text after the value, an early end of the text
        InvalidType,     // a value of the wrong JSON type ("invalid type: ...")
        InvalidValue,    // a number out of range, a text the member does not accept
        InvalidLength,   // an array form too short or too long for its record
        MissingField,    // a required member is absent
        DuplicateField,  // a member given twice in one record object
        RecursionLimit,  // arrays and objects nested too deep
    };
    Kind kind = Kind::Syntax;
    // The reason, naming the member concerned but never a value read from the document.
    std::string message;
    // Where reading stopped: line from 1, column in characters read on that line.
    std::size_t line = 1;
    std::size_t column = 0;

    // "<message> at line <l> column <c>".
    [[nodiscard]] std::string display() const {
        return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
    }
};

}  // namespace corvanta_core::provider_config
