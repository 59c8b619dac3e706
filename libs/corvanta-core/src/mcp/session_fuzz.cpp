// Feeds arbitrary bytes, cut into arbitrary pieces, through the line framing and the JSON-RPC
// session of an MCP connection. Every answer must be one JSON-RPC message (or a batch of them)
// that reads back as JSON; nothing may crash or hang.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "base/json.hpp"
#include "mcp/session.hpp"
#include "schema/account_database.hpp"

namespace json = corvanta_base::json;
namespace mcp = corvanta_core::mcp;

namespace mcp_fuzz {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

class AlwaysSignedIn final : public mcp::SessionGate {
  public:
    bool is_active() override { return true; }
};

bool is_message(const json::Value& v) {
    const json::Object* o = v.if_object();
    if (o == nullptr) {
        return false;
    }
    const json::Value* version = o->find("jsonrpc");
    return version != nullptr && *version == json::Value("2.0") &&
           (o->contains("result") != o->contains("error"));
}

void check_answer(const std::string& answer) {
    auto parsed = json::parse(answer);
    check(parsed.has_value());
    if (const json::Array* batch = parsed->if_array()) {
        check(!batch->empty());
        for (const json::Value& item : *batch) {
            check(is_message(item));
        }
    } else {
        check(is_message(*parsed));
    }
}

}  // namespace mcp_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto database = corvanta_core::schema::open_account_database_in_memory();
    if (!database) {
        std::abort();
    }
    if (size == 0) {
        return 0;
    }
    static auto registry =
        std::make_shared<const mcp::ToolRegistry>(std::vector<mcp::ToolRegistration>{});
    static auto authorizer = std::make_shared<const mcp::Authorizer>(
        *database, std::make_shared<mcp_fuzz::AlwaysSignedIn>(), nullptr);
    const mcp::PeerIdentity peer{"Fuzzer", "linux:/fuzz", mcp::IdentityConfidence::Unsigned, ""};
    mcp::McpSession session(mcp::CorvantaMcp(registry, nullptr, authorizer, peer));

    // The first byte picks the piece size the stream arrives in, and whether to start
    // initialized.
    const std::size_t piece = 1 + (data[0] % 64);
    if ((data[0] & 0x80) != 0) {
        (void)session.handle_line(
            R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})");
    }
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    mcp::LineBuffer lines(4096);
    while (!rest.empty()) {
        const std::size_t n = rest.size() < piece ? rest.size() : piece;
        lines.feed(rest.substr(0, n));
        rest.remove_prefix(n);
        while (auto line = lines.next()) {
            mcp_fuzz::check(line->text.size() <= 4096);
            if (line->oversized) {
                mcp_fuzz::check_answer(mcp::McpSession::oversized_answer());
                continue;
            }
            if (auto answer = session.handle_line(line->text)) {
                mcp_fuzz::check_answer(*answer);
            }
        }
    }
    return 0;
}
