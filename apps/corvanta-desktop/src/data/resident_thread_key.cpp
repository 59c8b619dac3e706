/*
 * Derives a conversation's key from its account thread key, keeping channel and external id, and
 * hashes those same two fields.
 */
#include "data/resident_thread_key.hpp"

#include <QHashFunctions>

#include "models/query_scopes.hpp"

namespace corvanta::desktop {

// The rules are those of the account thread key; only the type differs.
ResidentThreadKey ResidentThreadKey::forMessage(const Message& message) {
    AccountThreadKey key = AccountThreadKey::forMessage(message);
    return {key.channelId, std::move(key.externalId)};
}

ResidentThreadKey ResidentThreadKey::forThread(const Thread& thread) {
    AccountThreadKey key = AccountThreadKey::forThread(thread);
    return {key.channelId, std::move(key.externalId)};
}

size_t qHash(const ResidentThreadKey& key, size_t seed) {
    // Presence is mixed in first, so a missing channel and a present null UUID give the hash
    // different input.
    seed = qHashMulti(seed, key.channelId.has_value());
    if (key.channelId) {
        seed = qHashMulti(seed, *key.channelId);
    }
    return qHashMulti(seed, key.externalId);
}

}  // namespace corvanta::desktop
