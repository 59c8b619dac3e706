#pragma once

#include <QList>
#include <QUuid>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "models/message.hpp"

namespace corvanta::desktop {

// A message id's hash from all of its 128 bits. QUuid's own qHash folds the id's words
// together with XOR, so ids that differ in only a few places (ones made in sequence) share
// buckets and a lookup walks long chains.
struct MessageIdHash {
    std::size_t operator()(const QUuid& id) const noexcept;
};

// Where each message of one list stands, by id, so that a batch of updates finds its rows
// without walking the whole list. Built on the first replacement after `forget`, and kept by
// `replaceById`, which only overwrites messages with messages of the same id. Whoever inserts,
// removes, moves or replaces messages of the list any other way calls `forget`.
class MessagePositions {
  public:
    void forget() noexcept;

    // Replaces every message of `list` whose id has an entry in `updates` by the first such
    // entry; true when any was replaced. `list` is only written (and so detached from its
    // other holders) when one of its messages is replaced.
    bool replaceById(QList<Message>& list, const QList<Message>& updates);

  private:
    void build(const QList<Message>& list);
    // Whether the index still describes `list` at the places it was asked about.
    [[nodiscard]] bool describes(const QList<Message>& list, const QList<Message>& updates) const;

    std::unordered_map<QUuid, qsizetype, MessageIdHash> at_;
    qsizetype size_ = 0;
    bool built_ = false;
    // An id stands more than once in the list: every place is replaced by a walk instead.
    bool repeated_ = false;
};

}  // namespace corvanta::desktop
