#pragma once

// The activity write funnel. Construct once per open account database, over its storage handle,
// and keep it beside the handle: every create, update, upsert and completion of an activity the
// application makes goes through it, so that all of them get the same normalisation, field
// history, message linking and provider write-back.
//
// Every call runs to completion on the caller's thread as one transaction, and returns the row
// as it was written (the funnel may rewrite the schedule and status of reminders and the
// scheduling block of a completed repeating task): show what comes back, not what was sent.
// When another row already holds the activity's key, the write lands on that row and the
// returned row carries that row's id. The handle's observers and the notifier are told after the
// commit, on the caller's thread.

#include "base/error.hpp"
#include "corvanta/activity_records.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core {

class StorageHandle;

namespace planning {
class ActivityService;
}  // namespace planning

// Not flat: callers branch on AlreadyExists and NotFound to choose between create and update.
enum class CoreActivityErrorKind {
    // "an activity with id <id> already exists"; `message` is the id.
    AlreadyExists,
    // "no activity with id <id>"; `message` is the id.
    NotFound,
    // "storage error: <message>"; `message` is the storage layer's text.
    Storage,
};

[[nodiscard]] corvanta_base::error::Format error_format(CoreActivityErrorKind kind) noexcept;

struct CoreActivityError
    : corvanta_base::error::Error<CoreActivityErrorKind, CoreActivityErrorKind::Storage> {
    friend bool operator==(const CoreActivityError&, const CoreActivityError&) = default;
};

template <class T>
using ActivityResultOf = std::expected<T, CoreActivityError>;

// Implemented by the application to wake its own action-queue drain after the funnel queued a
// provider write-back. Called with no lock of the core held; exceptions are caught and logged.
class ActionQueueNotifier {
  public:
    virtual ~ActionQueueNotifier() = default;
    virtual void queued_provider_action() = 0;
};

class CoreActivityService {
  public:
    // Without a notifier, write-backs are still stored and wait for the next drain.
    CoreActivityService(std::shared_ptr<StorageHandle> storage,
                        std::shared_ptr<ActionQueueNotifier> notifier);
    ~CoreActivityService();
    CoreActivityService(CoreActivityService&&) noexcept;
    CoreActivityService& operator=(CoreActivityService&&) noexcept;
    CoreActivityService(const CoreActivityService&) = delete;
    CoreActivityService& operator=(const CoreActivityService&) = delete;

    // `now_millis`: milliseconds since the Unix epoch (the system time when its day is outside
    // the years 1 to 9999). `actor` is stored as the author of every history row written.

    // Fails with AlreadyExists rather than overwriting.
    [[nodiscard]] ActivityResultOf<Activity> create(const Activity& activity,
                                                    std::string_view actor,
                                                    std::int64_t now_millis) const;
    // NotFound when the row is not stored. The only write that queues a provider write-back.
    [[nodiscard]] ActivityResultOf<Activity> update(const Activity& activity,
                                                    std::string_view actor,
                                                    std::int64_t now_millis) const;
    // Update when the row is stored, else create.
    [[nodiscard]] ActivityResultOf<Activity> upsert(const Activity& activity,
                                                    std::string_view actor,
                                                    std::int64_t now_millis) const;
    // Marks the activity done. A repeating activity moves to its next occurrence on the local
    // calendar of `tz_id` (an IANA zone; unknown means UTC) with weeks starting on
    // `first_weekday` (1 = Sunday ... 7 = Saturday), and a repeating master leaves a completed
    // occurrence row behind.
    [[nodiscard]] ActivityResultOf<ActivityCompletion> complete(std::string_view id,
                                                                std::string_view actor,
                                                                std::int64_t now_millis,
                                                                std::string_view tz_id,
                                                                std::int32_t first_weekday) const;

  private:
    std::unique_ptr<planning::ActivityService> service_;
};

}  // namespace corvanta_core
