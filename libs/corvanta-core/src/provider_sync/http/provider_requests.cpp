#include "provider_sync/http/provider_requests.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "runtime/executor.hpp"

namespace corvanta_core::provider_http {

namespace json = corvanta_base::json;

namespace {

ProviderError internal_error(std::string text) {
    ProviderError e;
    e.kind = ProviderErrorKind::Other;
    e.message = std::move(text);
    return e;
}

}  // namespace

std::expected<Value, CappedFetchError> ProviderRequests::fetch_json_capped(
    const EndpointConfig& endpoint, const PathParams& params,
    std::size_t /*max_body_bytes*/) const {
    auto body = fetch_json(endpoint, params);
    if (!body) {
        return std::unexpected(CappedFetchError{false, std::move(body.error())});
    }
    return std::move(*body);
}

std::vector<Value> page_items(const Value& body) {
    static constexpr std::array<std::string_view, 10> kListMembers = {
        "messages", "items",       "value",     "events", "contacts",
        "data",     "connections", "resources", "labels", "history"};
    // A listing that is an array itself (issue trackers list repositories and issues so).
    if (const json::Array* list = body.if_array()) {
        return *list;
    }
    const json::Object* object = body.if_object();
    if (object == nullptr) {
        return {};
    }
    for (std::string_view name : kListMembers) {
        const Value* member = object->find(name);
        if (const json::Array* list = member != nullptr ? member->if_array() : nullptr) {
            return *list;
        }
    }
    if (object->contains("id")) {
        return {body};
    }
    return {};
}

// What the caller and the workers share: the maps, a slot per map, and the workers' claim on
// the next map.
struct ScopedDetailFetch::Shared {
    Shared(const ProviderRequests& c, EndpointConfig e, std::vector<PathParams> p)
        : client(c),
          endpoint(std::move(e)),
          params(std::move(p)),
          slots(params.size()),
          threw(params.size(), 0),
          workers("corvanta-detail-fetch", kDetailChunk) {}

    // One worker: claims the next map while it is within the window ahead of the caller,
    // fetches it and fills its slot, until the maps run out or the fetch stops. Only the slot
    // the caller waits for wakes it; a worker waits for room only while the window is full.
    void work() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (!stopping && claimed < params.size() && claimed >= consumed + kDetailWindow) {
                ++idle;
                room.wait(lock, [this] {
                    return stopping || claimed >= params.size() ||
                           claimed < consumed + kDetailWindow;
                });
                --idle;
            }
            if (stopping || claimed >= params.size()) {
                return;
            }
            const std::size_t i = claimed++;
            lock.unlock();
            std::optional<DetailResult> result;
            bool failed = false;
            try {
                result = client.fetch_json(endpoint, params[i]);
            } catch (...) {
                failed = true;
            }
            lock.lock();
            if (failed) {
                threw[i] = 1;
            } else {
                slots[i] = std::move(result);
            }
            if (i == consumed) {
                lock.unlock();
                filled.notify_one();
                lock.lock();
            }
        }
    }

    void stop() noexcept {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        room.notify_all();
        workers.stop();
    }

    const ProviderRequests& client;
    EndpointConfig endpoint;
    std::vector<PathParams> params;
    std::mutex mutex;
    std::condition_variable filled;  // the slot the caller waits for (`consumed`) was filled
    std::condition_variable room;    // the window moved on
    std::vector<std::optional<DetailResult>> slots;
    std::vector<char> threw;
    std::size_t claimed = 0;
    std::size_t consumed = 0;
    std::size_t idle = 0;  // workers waiting for room
    bool stopping = false;
    // Last, so that it is stopped (and its threads joined) before the state they use goes.
    runtime::Executor workers;
};

ScopedDetailFetch::ScopedDetailFetch(const ProviderRequests& client, EndpointConfig endpoint,
                                     std::vector<PathParams> params)
    : shared_(std::make_unique<Shared>(client, std::move(endpoint), std::move(params))) {}

ScopedDetailFetch::ScopedDetailFetch(ScopedDetailFetch&&) noexcept = default;
ScopedDetailFetch& ScopedDetailFetch::operator=(ScopedDetailFetch&&) noexcept = default;

ScopedDetailFetch::~ScopedDetailFetch() {
    if (shared_) {
        shared_->stop();
    }
}

std::optional<DetailResult> ScopedDetailFetch::next() {
    if (!shared_ || internal_failure_ || yielded_ >= shared_->params.size()) {
        return std::nullopt;
    }
    Shared& shared = *shared_;
    if (!started_) {
        started_ = true;
        const std::size_t count = std::min(kDetailChunk, shared.params.size());
        for (std::size_t i = 0; i < count; ++i) {
            if (!shared.workers.try_run([&shared] { shared.work(); })) {
                shared.stop();
                internal_failure_ = true;
                return DetailResult(std::unexpected(internal_error("failed to spawn thread")));
            }
        }
    }
    std::unique_lock lock(shared.mutex);
    const std::size_t i = yielded_;
    shared.filled.wait(lock, [&] { return shared.slots[i].has_value() || shared.threw[i] != 0; });
    if (shared.threw[i] != 0) {
        lock.unlock();
        shared.stop();
        internal_failure_ = true;
        return DetailResult(std::unexpected(internal_error("a scoped thread panicked")));
    }
    DetailResult result = std::move(*shared.slots[i]);
    shared.slots[i].reset();
    yielded_ = i + 1;
    shared.consumed = yielded_;
    const bool wake = shared.idle > 0;
    lock.unlock();
    if (wake) {
        shared.room.notify_one();
    }
    return result;
}

}  // namespace corvanta_core::provider_http
