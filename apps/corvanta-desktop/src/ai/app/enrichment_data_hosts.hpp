#pragma once

// The enrichment pipeline's and the source conversation's view of the data manager.

#include <functional>
#include <memory>

#include "ai/enrichment/activity_tracking.hpp"
#include "ai/enrichment/enrichment_pipeline.hpp"

namespace corvanta::desktop {

class DataManager;
class MessageRows;

// A message's readable body: for an e-mail whose stored payload is a JSON object, its plain-text
// body, else its HTML body as plain text; in every other case its preview.
[[nodiscard]] QString messageBodyText(const Message& message);

// The source conversation queries over the data manager (SourceThreadQueries): the
// collections it published when asked, then the stored rows through `messages`, on its queue.
[[nodiscard]] std::shared_ptr<SourceThreadQueries> sourceThreadQueriesOver(
    DataManager& data, std::shared_ptr<MessageRows> messages);

struct EnrichmentHostHooks {
    // Hands an entry to the action queue's background lane.
    std::function<void(const Action&)> ensureBackgroundAction;
    // An open detail pane showing the activity shows its saved state; may be unset.
    std::function<void(const QUuid&)> refreshDetail;
};

[[nodiscard]] std::shared_ptr<EnrichmentHost> enrichmentHostOver(
    DataManager& data, std::shared_ptr<MessageRows> messages, EnrichmentHostHooks hooks);

}  // namespace corvanta::desktop
