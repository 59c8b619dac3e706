#include "data/message_positions.hpp"

#include <cstring>

namespace corvanta::desktop {

namespace {

// The 64-bit finaliser of MurmurHash3.
std::uint64_t mixed(std::uint64_t x) noexcept {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

}  // namespace

std::size_t MessageIdHash::operator()(const QUuid& id) const noexcept {
    std::uint64_t low = 0;
    static_assert(sizeof(id.data4) == sizeof(low));
    std::memcpy(&low, id.data4, sizeof(low));
    const std::uint64_t high =
        (std::uint64_t{id.data1} << 32) | (std::uint64_t{id.data2} << 16) | std::uint64_t{id.data3};
    return static_cast<std::size_t>(mixed(high ^ mixed(low)));
}

void MessagePositions::forget() noexcept {
    built_ = false;
}

void MessagePositions::build(const QList<Message>& list) {
    at_.clear();
    at_.reserve(static_cast<std::size_t>(list.size()));
    repeated_ = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!at_.try_emplace(list.at(i).id, i).second) {
            repeated_ = true;
        }
    }
    size_ = list.size();
    built_ = true;
}

bool MessagePositions::describes(const QList<Message>& list, const QList<Message>& updates) const {
    if (!built_ || size_ != list.size()) {
        return false;
    }
    for (const Message& update : updates) {
        const auto it = at_.find(update.id);
        if (it != at_.end() && list.at(it->second).id != update.id) {
            return false;
        }
    }
    return true;
}

bool MessagePositions::replaceById(QList<Message>& list, const QList<Message>& updates) {
    if (updates.isEmpty()) {
        return false;
    }
    // A list changed without `forget` is caught here where its size or the places asked
    // about no longer match; the index is then built again.
    if (!describes(list, updates)) {
        build(list);
    }
    bool replaced = false;
    if (repeated_) {
        std::unordered_map<QUuid, qsizetype, MessageIdHash> firstAt;
        firstAt.reserve(static_cast<std::size_t>(updates.size()));
        for (qsizetype i = 0; i < updates.size(); ++i) {
            firstAt.try_emplace(updates.at(i).id, i);
        }
        for (qsizetype i = 0; i < list.size(); ++i) {
            const auto it = firstAt.find(list.at(i).id);
            if (it != firstAt.end()) {
                list[i] = updates.at(it->second);
                replaced = true;
            }
        }
        return replaced;
    }
    // From the last update to the first, so that of an id given twice the first one stays.
    for (qsizetype i = updates.size() - 1; i >= 0; --i) {
        const auto it = at_.find(updates.at(i).id);
        if (it != at_.end()) {
            list[it->second] = updates.at(i);
            replaced = true;
        }
    }
    return replaced;
}

}  // namespace corvanta::desktop
