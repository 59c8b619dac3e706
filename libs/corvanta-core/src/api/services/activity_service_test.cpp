/*
 * Runs the exported activity service over a real storage handle and checks what reaches the
 * outside: observer calls, the notifier, queued provider actions and errors. The fixture
 * subscribes a counting observer for activities, histories and the action queue, and each test
 * compares counts before and after a write. Failures are provoked by duplicate and missing ids and
 * by a fault injected into the database. Times are passed in milliseconds, while the records hold
 * seconds.
 */
#include "corvanta/activity_service.hpp"

#include "api/handle_fixture_testutil.hpp"
#include "corvanta/storage_handle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::IsOk;

// 2024-03-04 09:00 UTC.
constexpr std::int64_t kNineMillis = 1'709'542'800'000;

// A minimal open task of one hour. The times are seconds, so the millisecond constant is divided
// by 1000: it starts at 1709542800 and ends at 1709546400.
Activity task(std::string id) {
    Activity a;
    a.id = std::move(id);
    a.type = "task";
    a.title = "Write report";
    a.status = "working";
    a.mode = "active";
    a.start_time = static_cast<double>(kNineMillis) / 1000;
    a.end_time = a.start_time + 3600;
    return a;
}

// Counts calls, not records: one call with several records adds one. The count is atomic so that
// it can be read while a call arrives on another thread.
template <class Record, class Base>
class Counting : public Base {
  public:
    void on_change(std::vector<Record>) override { ++count; }
    std::atomic<int> count{0};
};

class CountingNotifier : public ActionQueueNotifier {
  public:
    void queued_provider_action() override { ++count; }
    std::atomic<int> count{0};
};

// Builds the service and the subscriptions over one handle. The subscriptions are kept as members
// so that they last for the whole test.
class ActivityServiceHandleTest : public testutil::HandleFixture {
  protected:
    void SetUp() override {
        // The base sets up the handle, so it has to run before anything here uses it.
        HandleFixture::SetUp();
        ASSERT_TRUE(handle);
        service.emplace(handle, notifier);
        auto watched = handle->observe_activities({}, activities);
        ASSERT_THAT(watched, IsOk());
        activity_subscription.emplace(std::move(*watched));
        auto subscribed = handle->observe_activity_histories({}, histories);
        ASSERT_THAT(subscribed, IsOk());
        history_subscription.emplace(std::move(*subscribed));
        auto queue = handle->observe_action_queue({}, queued);
        ASSERT_THAT(queue, IsOk());
        queue_subscription.emplace(std::move(*queue));
    }

    std::shared_ptr<CountingNotifier> notifier = std::make_shared<CountingNotifier>();
    std::optional<CoreActivityService> service;
    std::shared_ptr<Counting<Activity, ActivityObserver>> activities =
        std::make_shared<Counting<Activity, ActivityObserver>>();
    std::shared_ptr<Counting<ActivityHistory, ActivityHistoryObserver>> histories =
        std::make_shared<Counting<ActivityHistory, ActivityHistoryObserver>>();
    std::shared_ptr<Counting<ActionQueueEntry, ActionQueueObserver>> queued =
        std::make_shared<Counting<ActionQueueEntry, ActionQueueObserver>>();
    std::optional<Subscription> activity_subscription;
    std::optional<Subscription> history_subscription;
    std::optional<Subscription> queue_subscription;
};

TEST_F(ActivityServiceHandleTest, WritesReachTheHandlesObserversAndTheNotifier) {
    // The rows are inserted in the order source, connection, channel, since each one names the id
    // of the one before.
    side_exec(
        "INSERT INTO source (id, slug) VALUES ('src-gh', 'github'); INSERT INTO connection (id, "
        "source_id) VALUES ('conn-gh', 'src-gh'); INSERT INTO channel (id, connection_id, "
        "source_id, capability) VALUES ('ch-gh', 'conn-gh', 'src-gh', 'tasks');");
    Activity gh = task("gh1");
    gh.channel_id = "ch-gh";
    gh.source_type = "github";
    // The link has mixed case in the host, a doubled slash and a slash at the end, so the payload
    // expected below also shows that such a link does not disturb the result.
    gh.html_link = "https://GitHub.com/o/r//issues/7/";
    gh.universal_reference = "github:o/r#7";
    // Counts are taken just before the write, so calls made while subscribing do not matter.
    const int activity_calls = activities->count;
    const int history_calls = histories->count;
    const int queue_calls = queued->count;

    auto created = service->create(gh, "user-1", kNineMillis);
    ASSERT_TRUE(created) << created.error().display();
    EXPECT_EQ(activities->count.load(), activity_calls + 1);
    EXPECT_EQ(histories->count.load(), history_calls + 1);
    // Creating the task tells the activity and history observers but queues nothing for the
    // provider; completing it below does.
    EXPECT_EQ(queued->count.load(), queue_calls);

    // One minute after the creation.
    auto completed = service->complete("gh1", "user-1", kNineMillis + 60'000, "UTC", 2);
    ASSERT_TRUE(completed) << completed.error().display();
    EXPECT_EQ(completed->activity.status, "completed");
    EXPECT_FALSE(completed->completed_occurrence);
    EXPECT_EQ(activities->count.load(), activity_calls + 2);
    EXPECT_EQ(queued->count.load(), queue_calls + 1);
    // The notifier is checked apart from the queue observer: the first is reached through the
    // service's waker, the second through the handle's subscription.
    EXPECT_EQ(notifier->count.load(), 1);
    auto entries = handle->list_action_queue({});
    ASSERT_THAT(entries, IsOk());
    ASSERT_EQ(entries->size(), 1U);
    // Owner "o", repository "r" and issue "7" match both the link and the reference of the task,
    // and completion turns into the provider state "closed". The comparison is by text, so the
    // order of the keys counts.
    EXPECT_EQ(
        entries->front().payload,
        R"({"pathParams":{"issueNumber":"7","owner":"o","repo":"r"},"providerState":"closed"})");
}

TEST_F(ActivityServiceHandleTest, ErrorsCarryTheirCaseAndId) {
    ASSERT_TRUE(service->create(task("a1"), "user-1", kNineMillis));
    struct Case {
        ActivityResultOf<Activity> result;
        CoreActivityError::Kind kind;
        std::string message;
        std::string display;
    };
    // The first case creates an id that exists already and the second updates one that was never
    // stored. The message is the bare id; the sentence around it appears in display().
    const std::vector<Case> cases = {
        {service->create(task("a1"), "user-1", kNineMillis), CoreActivityError::Kind::AlreadyExists,
         "a1", "an activity with id a1 already exists"},
        {service->update(task("a2"), "user-1", kNineMillis), CoreActivityError::Kind::NotFound,
         "a2", "no activity with id a2"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result);
        EXPECT_EQ(c.result.error().kind, c.kind);
        EXPECT_EQ(c.result.error().message, c.message);
        EXPECT_EQ(c.result.error().display(), c.display);
    }
    auto missing = service->complete("a2", "user-1", kNineMillis, "UTC", 2);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, CoreActivityError::Kind::NotFound);

    // A failure after the row write: nothing stored, nobody told, the storage text.
    inject_fault("BEFORE INSERT", "activity_history", "1");
    const int activity_calls = activities->count;
    auto failed = service->upsert(task("a3"), "user-1", kNineMillis);
    // Cleared before the first assertion, so that a failed check cannot leave the fault in place
    // for later statements.
    clear_fault();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, CoreActivityError::Kind::Storage);
    EXPECT_EQ(failed.error().display(), "storage error: sqlite error: injected");
    EXPECT_EQ(activities->count.load(), activity_calls);
    // The activity row must be gone as well, although it was written before the history insert
    // failed: both writes stand or fall together.
    EXPECT_EQ(handle->get_activity("a3").error().kind, CoreStorageError::Kind::NotFound);

    // One millisecond before the epoch.
    auto early = service->upsert(task("a4"), "user-1", -1);
    ASSERT_TRUE(early);
    // -1 ms lies in the second that starts at -1, 999 ms into it, giving -0.001 s. Division that
    // rounds toward zero would pick second 0 instead. The expected value is written as the same
    // sum, so exact equality can hold.
    EXPECT_EQ(early->updated_at, -1 + 0.999);
}

}  // namespace
}  // namespace corvanta_core
