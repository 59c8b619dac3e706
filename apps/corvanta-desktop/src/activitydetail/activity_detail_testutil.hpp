#pragma once
// Shared by the activity detail tests: the message-group half of a fake store, which records the
// groups saved and the messages moved, and answers lookups from what the test put in.

#include <map>
#include <optional>
#include <utility>

#include "activitydetail/activity_detail_controller.hpp"

namespace corvanta::desktop::testing {

class MessageGroupFakeStore : public ImmediateDetailStore {
  public:
    std::map<QUuid, MessageGroup> groups;
    QList<Message> messages;
    QList<MessageGroup> groupSaves;
    QList<std::pair<QUuid, std::optional<QUuid>>> moved;

    std::optional<MessageGroup> messageGroup(const QUuid& id) override {
        const auto it = groups.find(id);
        return it == groups.end() ? std::nullopt : std::optional(it->second);
    }
    void liveMessages(const QList<QUuid>& ids, std::function<void(QList<Message>)> done) override {
        QList<Message> out;
        for (const Message& m : messages) {
            if (ids.contains(m.id)) {
                out.push_back(m);
            }
        }
        done(std::move(out));
    }
    void saveMessageGroup(const MessageGroup& g) override {
        groupSaves.push_back(g);
        groups[g.id] = g;
    }
    void moveToGroup(const QUuid& id, const std::optional<QUuid>& group) override {
        moved.push_back({id, group});
    }
};

}  // namespace corvanta::desktop::testing
