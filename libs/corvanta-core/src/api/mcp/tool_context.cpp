/*
 * Builds the context that tool handlers run against and turns storage and activity failures into
 * the one error type tools return. The context's activity service and its storage handle come from
 * the same storage. Both storage overloads end in one place, so the message prefix is settled
 * once.
 */
#include "api/mcp/tool_context.hpp"

#include "api/record_access.hpp"
#include "api/services/activity_funnel.hpp"
#include "base/clock.hpp"

#include <utility>

namespace corvanta_core::mcp {

ToolContext make_tool_context(std::shared_ptr<StorageHandle> storage,
                              std::shared_ptr<planning::ActivityChangeObserver> observer,
                              std::int32_t first_weekday) {
    // Dereferences `storage`, so it must not be null, and must run before the handle is moved into
    // the result below.
    planning::ActivityService funnel = api::activity_funnel(*storage);
    if (observer) {
        funnel = std::move(funnel).with_change_observer(std::move(observer));
    }
    return ToolContext{std::move(storage),
                       std::make_shared<const planning::ActivityService>(std::move(funnel)),
                       first_weekday};
}

ToolError storage_tool_error(const CoreStorageError& error) {
    // The Other kind's display already starts with "storage error: "; keep the prefix once.
    std::string text = error.kind == CoreStorageErrorKind::Other ? error.message : error.display();
    return ToolError{{ToolErrorKind::Storage, std::move(text), {}}};
}

ToolError storage_tool_error(const db::DatabaseError& error) {
    // Converting first lets the other overload apply its prefix rule here too.
    return storage_tool_error(api::to_core_error(error));
}

ToolError activity_tool_error(const planning::ActivityServiceError& error) {
    if (error.kind == planning::ActivityServiceErrorKind::NotFound) {
        return ToolError::not_found("no activity with id `" + error.id + "`");
    }
    return ToolError{{ToolErrorKind::Activity, error.display(), {}}};
}

double tool_now() {
    // Dividing as a double keeps the milliseconds: 1500 gives 1.5, where integer division would
    // give 1.
    return static_cast<double>(corvanta_base::clock::now_millis()) / 1000.0;
}

}  // namespace corvanta_core::mcp
