#pragma once

// The address-book tool of the MCP server.

#include "corvanta/contact_records.hpp"
#include "mcp/tool.hpp"

#include <string>

namespace corvanta_core::mcp::contacts {

// First and last name (each when not blank, as stored, joined by a space), else the nickname,
// else the email, else "".
[[nodiscard]] std::string contact_display_name(const Contact& contact);

// "contacts.find": case-insensitive substring search over names, addresses, company and job
// title of the contacts that are neither deleted nor archived.
[[nodiscard]] ToolRegistration find();

}  // namespace corvanta_core::mcp::contacts
