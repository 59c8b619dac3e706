#pragma once

#include <QtGlobal>

namespace corvanta_core {
class StorageHandle;
}

namespace corvanta::desktop {

// The provider connections with a channel sync of the provider lane that is queued and due at
// `now` (seconds since 1970) or running, each counted once: by the entry's connection, else its
// channel, else its own id. 0 without a storage handle; a failing listing counts as empty.
// Beside `LocalDataService`, over the handle it holds (`core()`), from any thread.
qint64 providerSyncSourceCount(const corvanta_core::StorageHandle* storage, double now);

}  // namespace corvanta::desktop
