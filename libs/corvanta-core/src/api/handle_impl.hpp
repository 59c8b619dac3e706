#pragma once

// What a storage handle owns, and how one is put together. Internal: the public header sees
// only `StorageHandle::Impl` by name.
//
// A new record family adds its repository here (created once, in `assemble`, never replaced)
// and its methods in a storage_handle_<family>.cpp of its own.

#include "api/lazy_embedder.hpp"
#include "automation/sender_stats.hpp"
#include "corvanta/storage_handle.hpp"
#include "db/database.hpp"
#include "store/accounts/channel.hpp"
#include "store/accounts/connection.hpp"
#include "store/accounts/synced_pref.hpp"
#include "store/activity/activity.hpp"
#include "store/activity/activity_group.hpp"
#include "store/activity/activity_history.hpp"
#include "store/activity/activity_item.hpp"
#include "store/activity/activity_resource.hpp"
#include "store/activity/focus_session.hpp"
#include "store/activity/work_log.hpp"
#include "store/assist/assist_suggestion.hpp"
#include "store/automation/automation.hpp"
#include "store/catalogue/ai_model.hpp"
#include "store/catalogue/ai_prompt.hpp"
#include "store/catalogue/capability.hpp"
#include "store/catalogue/category.hpp"
#include "store/catalogue/source.hpp"
#include "store/catalogue/source_capability.hpp"
#include "store/catalogue/source_category.hpp"
#include "store/chat/chat.hpp"
#include "store/contacts/contact.hpp"
#include "store/contacts/contact_channel.hpp"
#include "store/contacts/contact_note.hpp"
#include "store/mail/label.hpp"
#include "store/mail/message.hpp"
#include "store/mail/message_group.hpp"
#include "store/mail/saved_view.hpp"
#include "store/mail/sender_rule.hpp"
#include "store/mail/thread.hpp"
#include "store/mail/triage_event.hpp"
#include "store/queue/action_queue.hpp"
#include "store/search/embedding.hpp"
#include "store/search/search.hpp"
#include "store/search/search_queue.hpp"
#include "store/search/semantic_search.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvanta_core {

// The model files of the sentence embedder, recorded at open and not read there.
struct EmbedderFiles {
    std::string weights_path;
    std::string tokenizer_path;
    std::string config_path;
};

struct StorageHandle::Impl {
    explicit Impl(std::shared_ptr<db::Database> db)
        : database(db),
          activities(db),
          activity_groups(db),
          activity_histories(db),
          activity_items(db),
          activity_resources(db),
          contact_channels(db),
          contact_notes(db),
          contacts(db),
          focus_sessions(db),
          work_logs(db),
          // messages, threads, labels and the action queue
          action_queue(db),
          labels(db),
          messages(db),
          threads(db) {}

    std::shared_ptr<db::Database> database;
    store::ActivityRepository activities;
    store::ActivityGroupRepository activity_groups;
    store::ActivityHistoryRepository activity_histories;
    store::ActivityItemRepository activity_items;
    store::ActivityResourceRepository activity_resources;
    store::ContactChannelRepository contact_channels;
    store::ContactNoteRepository contact_notes;
    store::ContactRepository contacts;
    store::FocusSessionRepository focus_sessions;
    store::WorkLogRepository work_logs;
    // Built from `database` (declared first, so already set).
    store::SyncedPrefRepository synced_prefs{database};
    store::ChatRepository chat{database};
    store::SenderRuleRepository sender_rules{database};
    store::AiModelRepository ai_models{database};
    store::SavedViewRepository saved_views{database};
    store::AutomationRepository automation{database};
    store::TriageEventRepository triage_events{database};
    store::AiPromptRepository ai_prompts{database};
    store::SourceRepository sources{database};
    store::CapabilityRepository capabilities{database};
    store::CategoryRepository categories{database};
    store::SourceCapabilityRepository source_capabilities{database};
    store::SourceCategoryRepository source_categories{database};
    store::MessageGroupRepository message_groups{database};
    // messages, threads, labels and the action queue
    store::ActionQueueRepository action_queue;
    store::LabelRepository labels;
    store::MessageRepository messages;
    store::ThreadRepository threads;

    store::AssistSuggestionRepository assist_suggestions{database};
    // provider connections and their channels
    store::ConnectionRepository connections{database};
    store::ChannelRepository channels{database};

    // The 90-day sender statistics of this database, kept for 15 minutes.
    mutable automation::SenderStatsCache sender_stats_cache;

    // Empty unless opened with an embedder.
    std::optional<EmbedderFiles> embedder;

    // ---- search and embeddings (initialised from `database`, declared above) ----------------
    store::SearchRepository search{database};
    // Set at open (StorageHandle::opened_after_unclean_close).
    bool opened_after_unclean_close = false;
    store::EmbeddingStore embeddings{database};
    store::IndexingQueue indexing{database, store::default_embedding_text_rules()};
    store::SemanticSearch semantic{database, store::default_embedding_text_rules()};
    // The only member that changes after the build: filled from `embedder` by `assemble`, then
    // by `attach_embedder`.
    api::EmbedderSlot embedder_slot;
};

namespace api {

struct HandleFactory {
    // The last step of every open: retries the thread work that committed sweeps left pending.
    using SweepRepair = std::function<StorageResult<>(const StorageHandle&)>;

    // Builds the handle over an open database and runs `repair` once; a failure of the repair
    // is logged (warn, "deferred sweep thread repair remains pending") and the handle returned.
    [[nodiscard]] static std::shared_ptr<StorageHandle> assemble(
        std::shared_ptr<db::Database> database, std::optional<EmbedderFiles> embedder,
        const SweepRepair& repair);

    [[nodiscard]] static const StorageHandle::Impl& impl(const StorageHandle& handle) noexcept {
        return *handle.impl_;
    }
    [[nodiscard]] static const std::optional<EmbedderFiles>& embedder(
        const StorageHandle& handle) noexcept {
        return handle.impl_->embedder;
    }
};

}  // namespace api

}  // namespace corvanta_core
