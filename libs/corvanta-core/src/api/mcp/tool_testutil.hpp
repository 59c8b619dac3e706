#pragma once

// A fixture account for the MCP tools: a storage handle of its own, the tool context over it
// with a change observer that records what the activity funnel reports, and calls of a tool
// with arguments written as JSON text.

#include "api/handle_fixture_testutil.hpp"
#include "api/mcp/change_notifier.hpp"
#include "api/mcp/tool_context.hpp"
#include "base/json.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::mcp::tooltest {

// What the application's change callback received, one list per call.
class RecordedChanges {
  public:
    void add(std::vector<EntityChange> changes) {
        std::lock_guard lock(mu_);
        calls_.push_back(std::move(changes));
    }
    std::vector<std::vector<EntityChange>> calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }
    // The change a write of these activity ids reports.
    static std::vector<EntityChange> of(std::vector<std::string> ids) {
        return {EntityChange{"activity", std::move(ids), {}}};
    }

  private:
    mutable std::mutex mu_;
    std::vector<std::vector<EntityChange>> calls_;
};

class ToolFixture : public corvanta_core::testutil::HandleFixture {
  protected:
    void SetUp() override {
        HandleFixture::SetUp();
        context = make_tool_context(
            handle, std::make_shared<CallbackChanges>([this](std::vector<EntityChange> changes) {
                changes_.add(std::move(changes));
            }),
            1);
    }

    ToolResult call(const ToolRegistration& tool, std::string_view args_json) const {
        auto args = corvanta_base::json::parse(args_json);
        EXPECT_TRUE(args && args->is_object()) << args_json;
        if (!args || !args->is_object()) {
            return std::unexpected(ToolError::invalid_params("test arguments are not an object"));
        }
        return tool.handler(context, *args->if_object());
    }
    // The answer of a call that must succeed.
    corvanta_base::json::Object ok(const ToolRegistration& tool, std::string_view args_json) const {
        ToolResult r = call(tool, args_json);
        EXPECT_TRUE(r) << args_json << ": " << r.error().display();
        return r && r->is_object() ? *r->if_object() : corvanta_base::json::Object();
    }
    // The display text of a call that must fail ("" when it succeeded).
    std::string failure(const ToolRegistration& tool, std::string_view args_json) const {
        ToolResult r = call(tool, args_json);
        EXPECT_FALSE(r) << args_json;
        return r ? std::string() : r.error().display();
    }
    std::int64_t count_rows(const std::string& sql) {
        auto n = side_->query_one<std::int64_t>(sql);
        EXPECT_TRUE(n.has_value()) << n.error().display();
        return n.value_or(-1);
    }

    // Every change the tools reported, one list per call of the change callback.
    std::vector<std::vector<EntityChange>> reported() const { return changes_.calls(); }

    ToolContext context;

  private:
    RecordedChanges changes_;
};

// The member `key` of an object answer (null when it is missing).
inline const corvanta_base::json::Value& member(const corvanta_base::json::Object& o,
                                                std::string_view key) {
    static const corvanta_base::json::Value kMissing;
    const corvanta_base::json::Value* v = o.find(key);
    return v != nullptr ? *v : kMissing;
}
inline const corvanta_base::json::Array& items(const corvanta_base::json::Object& o,
                                               std::string_view key) {
    static const corvanta_base::json::Array kEmpty;
    const corvanta_base::json::Array* a = member(o, key).if_array();
    return a != nullptr ? *a : kEmpty;
}

}  // namespace corvanta_core::mcp::tooltest
