#pragma once

// The error a finished gRPC call's status stands for. Only this area sees gRPC, so the status
// is named here and never defined.

#include "device_sync/sync_transport.hpp"

namespace grpc {
class Status;
}  // namespace grpc

namespace corvanta_core::device_sync::transport {

// Permission denied (7) and unauthenticated (16) give `Unauthenticated`; every other code
// `Stream` with the status's text form: "status: <code name>, message: \"<message>\", details:
// [<bytes>], metadata: {}" (the message escaped like a string literal, the details as decimal
// bytes). An OK status is not an error; it is given as `Stream` too, and callers test for it
// first.
[[nodiscard]] ConnectError from_status(const grpc::Status& status);

}  // namespace corvanta_core::device_sync::transport
