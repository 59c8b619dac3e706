/*
 * Maps an error kind to the format its displayed text begins with; Other leaves the switch and
 * shares the general prefix with values outside the enumerators.
 */
#include "corvanta/llm_error.hpp"

namespace corvanta_core {

corvanta_base::error::Format error_format(CoreLlmErrorKind kind) noexcept {
    switch (kind) {
        case CoreLlmErrorKind::Unavailable:
            return corvanta_base::error::prefixed("llm unavailable: ");
        case CoreLlmErrorKind::Preempted:
            return corvanta_base::error::prefixed("llm preempted by interactive request");
        case CoreLlmErrorKind::Other:
            break;
    }
    return corvanta_base::error::prefixed("llm error: ");
}

}  // namespace corvanta_core
