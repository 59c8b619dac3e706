// The drain's repositories taken from a storage handle (apart from the engine: the handle's
// internals and the processor's headers do not meet in one translation unit).

#include "api/handle_impl.hpp"
#include "api/provider_sync/provider_sync_repositories.hpp"

namespace corvanta_core::api {

provider_sync::orchestrator::Repositories handle_repositories(const StorageHandle& storage) {
    const auto& impl = HandleFactory::impl(storage);
    provider_sync::orchestrator::Repositories repos(impl.database);
    repos.action_queue = impl.action_queue;
    repos.channels = impl.channels;
    repos.connections = impl.connections;
    repos.capabilities = impl.capabilities;
    repos.source_capabilities = impl.source_capabilities;
    repos.messages = impl.messages;
    repos.activities = impl.activities;
    repos.contacts = impl.contacts;
    repos.contact_channels = impl.contact_channels;
    repos.threads = impl.threads;
    repos.labels = impl.labels;
    repos.sender_rules = impl.sender_rules;
    return repos;
}

}  // namespace corvanta_core::api
