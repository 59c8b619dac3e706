#pragma once

// The planning area's activity write funnel over a storage handle's own repositories, so that
// the handle's observers hear its writes. Shared by the exported activity service and the MCP
// tools, which add their own waker or change observer.

#include "corvanta/storage_handle.hpp"
#include "planning/activity_service.hpp"

namespace corvanta_core::api {

[[nodiscard]] planning::ActivityService activity_funnel(const StorageHandle& storage);

}  // namespace corvanta_core::api
