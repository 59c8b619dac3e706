#pragma once

#include <QtGlobal>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvanta::desktop {

// The last full listing of one collection, read from storage and converted (neither hydrated
// nor sorted), so that reloads queued behind one another read storage once. A generation
// counter keeps a listing read before a change from being stored after it: `invalidate()`
// advances the generation and drops the entry, and `storeIfCurrent` stores only for the
// generation it was given. Every operation is atomic under the cache's own lock; storage is
// never read under it.
template <class T>
class CollectionQueryCache {
  public:
    struct Snapshot {
        quint64 generation = 0;
        std::optional<T> value;
    };

    CollectionQueryCache() = default;
    // Starts at `generation` instead of 0.
    explicit CollectionQueryCache(quint64 generation) { state_.generation = generation; }

    // Advances the generation (wrapping to 0 after the maximum) and drops the entry.
    void invalidate() {
        const std::lock_guard lock(mutex_);
        ++state_.generation;  // unsigned: wraps
        state_.entry.reset();
    }

    // An entry exists only for the current generation, since invalidate() drops it.
    [[nodiscard]] Snapshot snapshot() const {
        const std::lock_guard lock(mutex_);
        Snapshot s{state_.generation, std::nullopt};
        if (state_.entry) {
            s.value = state_.entry->value;
        }
        return s;
    }

    void storeIfCurrent(T value, quint64 generation) {
        const std::lock_guard lock(mutex_);
        if (state_.generation == generation) {
            state_.entry = Entry{generation, std::move(value)};
        }
    }

    void store(T value) {
        const std::lock_guard lock(mutex_);
        state_.entry = Entry{state_.generation, std::move(value)};
    }

  private:
    struct Entry {
        quint64 generation = 0;
        T value;
    };
    struct State {
        quint64 generation = 0;
        std::optional<Entry> entry;
    };

    mutable std::mutex mutex_;
    State state_;
};

// A reload of a cached collection, run on the database queue: empty without open storage
// (the cache untouched); else the cached listing; else `read()`, stored only when no
// invalidation came in between, and used either way.
template <class T, class Read>
T readThrough(CollectionQueryCache<T>& cache, bool connected, Read&& read) {
    if (!connected) {
        return T{};
    }
    auto snapshot = cache.snapshot();
    if (snapshot.value) {
        return std::move(*snapshot.value);
    }
    T fresh = std::forward<Read>(read)();
    cache.storeIfCurrent(fresh, snapshot.generation);
    return fresh;
}

// The same over a read that may fail (`read()` gives a std::expected of T): a failure is
// answered as it is and never stored, so that it does not pass for an empty listing later.
template <class T, class Read>
auto tryReadThrough(CollectionQueryCache<T>& cache, bool connected, Read&& read)
    -> std::invoke_result_t<Read&> {
    if (!connected) {
        return T{};
    }
    auto snapshot = cache.snapshot();
    if (snapshot.value) {
        return std::move(*snapshot.value);
    }
    auto fresh = read();
    if (fresh) {
        cache.storeIfCurrent(*fresh, snapshot.generation);
    }
    return fresh;
}

}  // namespace corvanta::desktop
