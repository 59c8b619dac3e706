#pragma once

// The one shape of an error type: a kind from the area's own enum, a message, and the display
// text of the failure beneath it (the cause), when there is one. An area describes each kind
// once, in `error_format(Kind)` found by argument-dependent lookup next to its enum; `display()`
// puts the text together from that description:
//
//     <prefix><message>                   for a kind without a cause
//     <prefix><message><separator><cause> for a kind with one
//
// An area's error derives from `Error<Kind>` and adds only plain fields callers inspect (a
// result code, a length), never another error type:
//
//     enum class ExecutorErrorKind { Busy, Stopped };
//     corvanta_base::error::Format error_format(ExecutorErrorKind kind) noexcept;
//     struct ExecutorError : corvanta_base::error::Error<ExecutorErrorKind> {};

#include <string>
#include <string_view>

namespace corvanta_base::error {

// How one kind is shown.
struct Format {
    // Shown before the message.
    std::string_view prefix;
    // Whether the kind carries a cause; when it does, `separator` goes between message and
    // cause (also when either is empty).
    bool has_cause = false;
    std::string_view separator;
};

// The message as the whole text.
inline constexpr Format kPlain{};

// `prefix` then the message.
[[nodiscard]] constexpr Format prefixed(std::string_view prefix) noexcept {
    return Format{prefix, false, {}};
}

// `prefix`, the message, `separator`, then the cause.
[[nodiscard]] constexpr Format with_cause(std::string_view prefix,
                                          std::string_view separator = {}) noexcept {
    return Format{prefix, true, separator};
}

// `DefaultKind` is the kind of a default-constructed error.
template <class K, K DefaultKind = K{}>
struct Error {
    using Kind = K;

    Kind kind = DefaultKind;
    std::string message;
    // The display text of the failure this one reports, for kinds whose format has a cause.
    std::string cause;

    [[nodiscard]] std::string display() const {
        const Format format = error_format(kind);
        std::string text;
        text.reserve(format.prefix.size() + message.size() + format.separator.size() +
                     cause.size());
        text.append(format.prefix).append(message);
        if (format.has_cause) {
            text.append(format.separator).append(cause);
        }
        return text;
    }

    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace corvanta_base::error
