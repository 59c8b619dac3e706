#pragma once

// One run of a chosen sync strategy: its sequence of steps executed on a table of run variables,
// with provider requests built from the endpoint templates, items handed to the entity store, the
// next cursor captured, a page token kept between runs, backfill windows walked and a cursor the
// provider no longer accepts dropped. The run records its progress in the channel's sync state;
// what it needs of the sync engine (the provider client, the entity store, inline images) it
// reaches through the interfaces below.
//
// Bounds against a hostile provider: an iterating step takes at most kMaxIterateItems elements,
// a run sends at most kMaxRequestsPerRun requests, iterating steps nest at most
// kMaxIterateNesting deep, and a strategy walks at most kMaxPagesPerStrategy pages; a next-page
// token equal to the one just used ends the run with an error instead of fetching the same page
// again.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/rfc3339.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_config/channel_state.hpp"
#include "provider_config/provider_client.hpp"
#include "provider_config/strategy.hpp"

namespace corvanta_core::provider_config {

inline constexpr std::size_t kMaxIterateItems = 10000;
inline constexpr std::size_t kMaxRequestsPerRun = 10000;
inline constexpr std::size_t kMaxIterateNesting = 8;
inline constexpr std::int64_t kMaxPagesPerStrategy = 100000;

enum class EntityStoreErrorKind {
    // The entity persistence failed; the message is its text.
    Storage,
};

// The message is the whole text.
[[nodiscard]] constexpr corvanta_base::error::Format error_format(EntityStoreErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

struct EntityStoreError : corvanta_base::error::Error<EntityStoreErrorKind> {};

// One record a "save" step hands over, with the identifier it is stored under.
struct StoredItem {
    std::string id;
    corvanta_base::json::Value record;
};

// Where a run's records go: the sync engine's entity persistence for the run's channel.
class EntityStore {
  public:
    virtual ~EntityStore() = default;
    [[nodiscard]] virtual std::expected<void, EntityStoreError> save(
        std::string_view kind, std::vector<StoredItem> items) = 0;
    [[nodiscard]] virtual std::expected<void, EntityStoreError> remove(
        std::string_view kind, std::vector<std::string> ids) = 0;
    // Whether the item with this provider identifier is already stored for the channel, so that
    // its details need not be fetched again. A store without the check keeps every item.
    [[nodiscard]] virtual bool is_settled(std::string_view /*id*/) { return false; }
};

// Resolves the inline images of mail items (an "inline_images" step): returns the items with
// their images embedded and appends a warning per image it could not fetch.
class InlineImageResolver {
  public:
    virtual ~InlineImageResolver() = default;
    [[nodiscard]] virtual corvanta_base::json::Value resolve(
        const SequenceStep& step, corvanta_base::json::Value items,
        std::vector<std::string>& warnings) = 0;
};

struct RunServices {
    ProviderClient& client;
    EntityStore& store;
    InlineImageResolver* inline_images = nullptr;  // none: "inline_images" passes items on
};

// Items a "transform" step's mapping left out, for the engine's report. The keys are provider
// identifiers: they go into fields of a log event, never into an error text.
struct MappingDrops {
    std::int64_t count = 0;
    std::vector<std::string> keys;             // the first five
    std::vector<std::string> transformations;  // up to five distinct names
    std::string first_error;                   // the first failure's text
};

struct RunResult {
    // The strategy's sequence did not run to its end: the first failing step's message (the
    // run's error), the later steps did not run.
    std::vector<std::string> step_errors;
    std::vector<std::string> warnings;
    std::string record_kind;  // the run's record kind when it ended
    bool more_pages = false;  // a page token is kept: the strategy stays in progress
    bool completed = false;   // the strategy was finished as completed
    bool cursor_invalidated = false;
    std::int64_t saved = 0;            // items handed to "save" steps
    std::int64_t listed = 0;           // items received from the provider
    std::int64_t deleted = 0;          // identifiers handed to "delete" steps
    std::int64_t settled_skipped = 0;  // items "filter_settled" dropped
    MappingDrops dropped;
};

// Runs `strategy` once for the channel. `state` is the channel's sync state, changed in place:
// the strategy is started when it is not in progress, and finished as completed or failed unless
// a page is pending or a backfill window was advanced. Never fails: errors are in the result.
[[nodiscard]] RunResult run_strategy(const CapabilityConfig& config, const StrategyConfig& strategy,
                                     ChannelState& state, const ChannelInfo& channel,
                                     const RunServices& services,
                                     corvanta_base::rfc3339::UnixTime now);

}  // namespace corvanta_core::provider_config
