#pragma once

// Change observers of the observable tables.
//
// Each observable repository owns one `ObserverRegistry` (shared: the repository, every
// `Subscription`, every open `BatchGuard` and a pending flush keep it alive). Subscribers get the
// complete list their filter selects, once when they subscribe and again after every write, by
// the single method `on_change(snapshot)` of their observer interface (abstract classes held by
// shared_ptr).
//
// Locks and their order:
//   - a subscription's own mutex, then the registry's `subscribers` mutex (the only nesting: the
//     subscription runs its unregister action while holding its mutex);
//   - the registry's `batch` mutex, never held together with `subscribers`.
// No registry lock is held while a list runs or an observer is called, so an observer may call
// any storage operation from `on_change`. Objects whose destruction may run foreign code (an
// observer, a pending flush that holds the registry) are moved out under the lock and destroyed
// after it is released.
//
// Exceptions thrown by an observer are caught and logged; they never reach the writer.

#include "base/logging.hpp"
#include "db/database.hpp"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace corvanta_core::db {

inline constexpr std::string_view kLogTarget = "corvanta_core::storage::observable";

// Something that counts notification batches; `BatchGuard` closes one level when released.
class BatchControl {
  public:
    virtual ~BatchControl() = default;
    virtual void close_batch() noexcept = 0;
};

// One open level of a notification batch. Move-only; releasing it closes the level, and the
// release that closes the outermost level runs the deferred pass when something was written.
class BatchGuard {
  public:
    BatchGuard() = default;
    explicit BatchGuard(std::shared_ptr<BatchControl> control) noexcept
        : control_(std::move(control)) {}
    BatchGuard(BatchGuard&& other) noexcept = default;
    BatchGuard& operator=(BatchGuard&& other) noexcept;
    BatchGuard(const BatchGuard&) = delete;
    BatchGuard& operator=(const BatchGuard&) = delete;
    ~BatchGuard() { release(); }

    // Closes the level now; later calls (and the destructor) do nothing.
    void release() noexcept;

  private:
    std::shared_ptr<BatchControl> control_;
};

// The handle of one registration. Move-only; cancelling or destroying it removes the
// registration exactly once.
class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::function<void()> unregister);
    Subscription(Subscription&& other) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    // Stops the callbacks; a second call is a no-op. A pass that had already copied the
    // subscriber may still deliver once.
    void cancel() noexcept;
    // True until the first cancel.
    [[nodiscard]] bool active() const;

  private:
    struct State {
        mutable std::mutex mu;
        std::optional<std::function<void()>> unregister;
    };
    std::unique_ptr<State> state_;
};

namespace detail {
// Calls `deliver()` and logs (warn) whatever it throws.
void call_observer(const std::function<void()>& deliver) noexcept;
}  // namespace detail

template <class Filter, class Observer>
class ObserverRegistry final
    : public BatchControl,
      public std::enable_shared_from_this<ObserverRegistry<Filter, Observer>> {
  public:
    struct Entry {
        Filter filter;
        std::shared_ptr<Observer> observer;
    };

    ObserverRegistry() = default;
    ObserverRegistry(const ObserverRegistry&) = delete;
    ObserverRegistry& operator=(const ObserverRegistry&) = delete;

    [[nodiscard]] std::uint64_t register_subscriber(Filter filter,
                                                    std::shared_ptr<Observer> observer) {
        const std::uint64_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard lock(subscribers_mu_);
        subscribers_.emplace(id, Entry{std::move(filter), std::move(observer)});
        return id;
    }

    // Removes the registration when still present. The entry (and with it possibly the last
    // reference to the observer) is destroyed after the lock is released.
    void unregister(std::uint64_t id) noexcept {
        std::optional<Entry> removed;
        {
            std::lock_guard lock(subscribers_mu_);
            auto it = subscribers_.find(id);
            if (it != subscribers_.end()) {
                removed.emplace(std::move(it->second));
                subscribers_.erase(it);
            }
        }
    }

    // A copy of every registration for one delivery pass, in the map's order.
    [[nodiscard]] std::vector<Entry> copy_subscribers() const {
        std::lock_guard lock(subscribers_mu_);
        std::vector<Entry> out;
        out.reserve(subscribers_.size());
        for (const auto& [id, entry] : subscribers_) {
            out.push_back(entry);
        }
        return out;
    }

    [[nodiscard]] std::size_t subscriber_count() const {
        std::lock_guard lock(subscribers_mu_);
        return subscribers_.size();
    }

    // When a batch is open, marks it dirty and returns true (the caller delivers nothing now).
    [[nodiscard]] bool defer_if_batched() {
        std::lock_guard lock(batch_mu_);
        if (depth_ > 0) {
            dirty_ = true;
            return true;
        }
        return false;
    }

    // Opens one batch level; the first level installs `flush`, run when the outermost level
    // closes dirty.
    [[nodiscard]] BatchGuard open_batch(std::function<void()> flush) {
        {
            std::lock_guard lock(batch_mu_);
            ++depth_;
        }
        std::function<void()> unused;
        {
            std::lock_guard lock(batch_mu_);
            if (!pending_flush_) {
                pending_flush_ = std::move(flush);
            } else {
                unused = std::move(flush);
            }
        }
        return BatchGuard(this->shared_from_this());
    }

    [[nodiscard]] std::uint32_t batch_depth() const {
        std::lock_guard lock(batch_mu_);
        return depth_;
    }

    void close_batch() noexcept override {
        std::function<void()> flush;
        bool run = false;
        {
            std::lock_guard lock(batch_mu_);
            if (depth_ == 0) {
                return;
            }
            --depth_;
            if (depth_ > 0) {
                return;
            }
            run = std::exchange(dirty_, false);
            flush = std::move(pending_flush_);
            pending_flush_ = nullptr;
        }
        // The flush holds a reference to this registry: it is run or dropped only here, with
        // no lock held, and may be the last owner.
        if (run && flush) {
            detail::call_observer(flush);
        }
    }

  private:
    std::atomic<std::uint64_t> next_id_{1};
    mutable std::mutex subscribers_mu_;
    std::map<std::uint64_t, Entry> subscribers_;
    mutable std::mutex batch_mu_;
    std::uint32_t depth_ = 0;
    std::function<void()> pending_flush_;
    bool dirty_ = false;
};

// What every observable repository shares: the database, its registry and its list query. The
// list function is the repository's own `list`; it must not keep the registry alive.
template <class Record, class Filter, class Observer>
class ObservableTable {
  public:
    using Registry = ObserverRegistry<Filter, Observer>;
    using ListFn = std::function<DatabaseResult<std::vector<Record>>(const Filter&)>;

    explicit ObservableTable(ListFn list)
        : registry_(std::make_shared<Registry>()), list_(std::move(list)) {}

    [[nodiscard]] const std::shared_ptr<Registry>& registry() const noexcept { return registry_; }

    // Registers, then delivers the first snapshot on this thread before returning. When that
    // list fails nothing stays registered and no callback is made.
    [[nodiscard]] DatabaseResult<Subscription> observe(Filter filter,
                                                       std::shared_ptr<Observer> observer) const {
        if (!observer) {
            return std::unexpected(DatabaseError::invalid_data("observer is missing"));
        }
        Filter own = filter;
        const std::uint64_t id = registry_->register_subscriber(std::move(filter), observer);
        auto snapshot = run_list(list_, own);
        if (!snapshot) {
            registry_->unregister(id);
            return std::unexpected(std::move(snapshot.error()));
        }
        deliver(*observer, std::move(*snapshot));
        std::shared_ptr<Registry> strong = registry_;
        return Subscription([strong = std::move(strong), id]() mutable {
            strong->unregister(id);
            strong.reset();
        });
    }

    // Re-delivers to every subscriber, or marks the open batch dirty.
    [[nodiscard]] DatabaseResult<> refresh() const { return refresh_with(*registry_, list_); }

    [[nodiscard]] BatchGuard begin_batch() const {
        std::shared_ptr<Registry> registry = registry_;
        ListFn list = list_;
        return registry_->open_batch([registry, list]() { (void)refresh_with(*registry, list); });
    }

  private:
    static DatabaseResult<std::vector<Record>> run_list(const ListFn& list, const Filter& filter) {
        try {
            return list(filter);
        } catch (const std::exception& e) {
            return std::unexpected(
                DatabaseError::invalid_data(std::string("list failed: ") + e.what()));
        }
    }

    static void deliver(Observer& observer, std::vector<Record> snapshot) noexcept {
        detail::call_observer([&] { observer.on_change(std::move(snapshot)); });
    }

    static DatabaseResult<> refresh_with(Registry& registry, const ListFn& list) {
        if (registry.defer_if_batched()) {
            return {};
        }
        auto entries = registry.copy_subscribers();
        for (auto& entry : entries) {
            auto snapshot = run_list(list, entry.filter);
            if (!snapshot) {
                return std::unexpected(std::move(snapshot.error()));
            }
            deliver(*entry.observer, std::move(*snapshot));
        }
        return {};
    }

    std::shared_ptr<Registry> registry_;
    ListFn list_;
};

}  // namespace corvanta_core::db
