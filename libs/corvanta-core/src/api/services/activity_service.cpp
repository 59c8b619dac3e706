// The exported activity write funnel over a storage handle: the funnel of the planning area
// built on the handle's own repositories, so that the handle's observers hear its writes.

#include "corvanta/activity_service.hpp"

#include "api/handle_impl.hpp"
#include "api/services/activity_funnel.hpp"
#include "planning/activity_service.hpp"
#include "store/accounts/channel.hpp"
#include "store/accounts/connection.hpp"

#include <utility>

namespace corvanta_core {

namespace {

// Wakes the application's drain.
class CallbackWaker final : public planning::ActionQueueWaker {
  public:
    explicit CallbackWaker(std::shared_ptr<ActionQueueNotifier> notifier)
        : notifier_(std::move(notifier)) {}
    void queued_provider_action() override { notifier_->queued_provider_action(); }

  private:
    std::shared_ptr<ActionQueueNotifier> notifier_;
};

// The message of the exported error has two uses: it holds the bare id for AlreadyExists and
// NotFound, and the failure's text for Storage. error_format builds its sentences on that, so a
// new case must be added in both places.
CoreActivityError to_core(const planning::ActivityServiceError& error) {
    switch (error.kind) {
        case planning::ActivityServiceErrorKind::AlreadyExists:
            return {CoreActivityError::Kind::AlreadyExists, error.id};
        case planning::ActivityServiceErrorKind::NotFound:
            return {CoreActivityError::Kind::NotFound, error.id};
        case planning::ActivityServiceErrorKind::Storage:
            // Leaves the switch for the return below, which serves as the common exit. Spelling
            // the case out, with no default, lets the compiler warn when a kind is added.
            break;
    }
    return {CoreActivityError::Kind::Storage, error.message};
}

// Carries the planning area's result over to the exported type: the value is moved out unchanged
// and the error goes through to_core. The rvalue parameter fits the service calls below, whose
// results are temporaries.
template <class T>
ActivityResultOf<T> exported(planning::ActivityResult<T>&& result) {
    if (!result) {
        return std::unexpected(to_core(result.error()));
    }
    return std::move(*result);
}

}  // namespace

// Supplies the words around the message that to_core stored. For NotFound with the message "a2"
// the display reads "no activity with id a2".
corvanta_base::error::Format error_format(CoreActivityErrorKind kind) noexcept {
    switch (kind) {
        case CoreActivityErrorKind::AlreadyExists:
            // The text goes on after the id: the separator closes it, the cause stays empty.
            return corvanta_base::error::with_cause("an activity with id ", " already exists");
        case CoreActivityErrorKind::NotFound:
            return corvanta_base::error::prefixed("no activity with id ");
        case CoreActivityErrorKind::Storage:
            break;
    }
    return corvanta_base::error::prefixed("storage error: ");
}

namespace api {

// Passes on the handle's own repositories for the tables the funnel writes; a fresh repository in
// their place would bypass the handle's observers.
planning::ActivityService activity_funnel(const StorageHandle& storage) {
    const auto& impl = HandleFactory::impl(storage);
    // Channels and connections are only read here, so fresh repositories over the database do.
    planning::ActivityRepositories repos{
        impl.activities,
        impl.activity_histories,
        impl.activity_resources,
        impl.messages,
        store::ChannelRepository(impl.database),
        store::ConnectionRepository(impl.database),
        impl.sources,
        impl.action_queue,
    };
    return planning::ActivityService(impl.database, std::move(repos));
}

}  // namespace api

// The storage handle is dereferenced at once and must not be null. A null notifier is allowed: the
// service then keeps no CallbackWaker and nobody is woken.
CoreActivityService::CoreActivityService(std::shared_ptr<StorageHandle> storage,
                                         std::shared_ptr<ActionQueueNotifier> notifier) {
    planning::ActivityService service = api::activity_funnel(*storage);
    if (notifier) {
        // with_waker is called on an rvalue and its result is assigned back, so the service must
        // not be used between the two steps.
        service =
            std::move(service).with_waker(std::make_shared<CallbackWaker>(std::move(notifier)));
    }
    service_ = std::make_unique<planning::ActivityService>(std::move(service));
}

// Defined here, where planning::ActivityService is a complete type, because destroying or
// replacing the unique_ptr needs its full definition.
CoreActivityService::~CoreActivityService() = default;
CoreActivityService::CoreActivityService(CoreActivityService&&) noexcept = default;
CoreActivityService& CoreActivityService::operator=(CoreActivityService&&) noexcept = default;

// Like the three methods below, turns the caller's milliseconds into the funnel's write instant
// and translates the result. The time is given by the caller, so no clock is read here.
ActivityResultOf<Activity> CoreActivityService::create(const Activity& activity,
                                                       std::string_view actor,
                                                       std::int64_t now_millis) const {
    return exported(
        service_->create(activity, actor, planning::write_instant_from_millis(now_millis)));
}

ActivityResultOf<Activity> CoreActivityService::update(const Activity& activity,
                                                       std::string_view actor,
                                                       std::int64_t now_millis) const {
    return exported(
        service_->update(activity, actor, planning::write_instant_from_millis(now_millis)));
}

ActivityResultOf<Activity> CoreActivityService::upsert(const Activity& activity,
                                                       std::string_view actor,
                                                       std::int64_t now_millis) const {
    return exported(
        service_->upsert(activity, actor, planning::write_instant_from_millis(now_millis)));
}

// Beyond the instant, completion takes the caller's time zone and first weekday, which are handed
// on unchecked here. The result can hold a completed occurrence beside the activity.
ActivityResultOf<ActivityCompletion> CoreActivityService::complete(
    std::string_view id, std::string_view actor, std::int64_t now_millis, std::string_view tz_id,
    std::int32_t first_weekday) const {
    return exported(service_->complete(id, actor, planning::write_instant_from_millis(now_millis),
                                       tz_id, first_weekday));
}

}  // namespace corvanta_core
