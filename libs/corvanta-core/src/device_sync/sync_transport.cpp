#include "device_sync/sync_transport.hpp"

namespace corvanta_core::device_sync {

corvanta_base::error::Format error_format(ConnectErrorKind kind) noexcept {
    switch (kind) {
        case ConnectErrorKind::Connect:
            return corvanta_base::error::prefixed("connect: ");
        case ConnectErrorKind::Stream:
            return corvanta_base::error::prefixed("stream: ");
        case ConnectErrorKind::Unauthenticated:
            break;
    }
    return corvanta_base::error::prefixed("unauthenticated");
}

}  // namespace corvanta_core::device_sync
