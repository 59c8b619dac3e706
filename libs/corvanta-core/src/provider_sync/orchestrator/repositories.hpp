#pragma once

// The repositories the provider lane's drain writes through, one set per account database.
// Kept apart from the drain's header so that code holding a storage handle's internals can build
// a set without the processor's headers.

#include "db/database.hpp"
#include "store/accounts/channel.hpp"
#include "store/accounts/connection.hpp"
#include "store/activity/activity.hpp"
#include "store/catalogue/capability.hpp"
#include "store/catalogue/source_capability.hpp"
#include "store/contacts/contact.hpp"
#include "store/contacts/contact_channel.hpp"
#include "store/mail/label.hpp"
#include "store/mail/message.hpp"
#include "store/mail/sender_rule.hpp"
#include "store/mail/thread.hpp"
#include "store/queue/action_queue.hpp"

#include <memory>

namespace corvanta_core::provider_sync::orchestrator {

// The repositories a drain writes through. Built over a bare database they have registries of
// their own; the engine passes the storage handle's, so that the application's subscribers hear
// every change. Copies share the registries.
struct Repositories {
    explicit Repositories(const std::shared_ptr<db::Database>& database);

    std::shared_ptr<db::Database> database;
    store::ActionQueueRepository action_queue;
    store::ChannelRepository channels;
    store::ConnectionRepository connections;
    store::CapabilityRepository capabilities;
    store::SourceCapabilityRepository source_capabilities;
    store::MessageRepository messages;
    store::ActivityRepository activities;
    store::ContactRepository contacts;
    store::ContactChannelRepository contact_channels;
    store::ThreadRepository threads;
    store::LabelRepository labels;
    store::SenderRuleRepository sender_rules;
};

}  // namespace corvanta_core::provider_sync::orchestrator
