#pragma once

// The status line text of an HTTP status code: "404 Not Found", "599 <unknown status code>".

#include <string>

namespace corvanta_core::provider_http {

[[nodiscard]] std::string status_text(long code);

}  // namespace corvanta_core::provider_http
