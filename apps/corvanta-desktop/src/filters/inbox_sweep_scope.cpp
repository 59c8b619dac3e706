#include "filters/inbox_sweep_scope.hpp"

#include <QHash>
#include <type_traits>
#include <vector>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {
namespace {

std::string coreText(const QUuid& id) {
    return uuidLower(id).toStdString();
}

}  // namespace

std::optional<InboxSweepScope> inboxSweepScopeMatching(const MessageFilter& filter,
                                                       const QList<Channel>& channels,
                                                       const QList<Connection>& connections,
                                                       const QSet<QUuid>& accountFilter,
                                                       const std::optional<Instant>& olderThan,
                                                       Instant now) {
    if (filter.isSnoozed() || filter.isTrash()) {
        return std::nullopt;
    }
    QHash<QUuid, QUuid> sourceOfConnection;
    for (const Connection& c : connections) {
        sourceOfConnection.insert(c.id, c.source.id);
    }
    const auto sourceOf = [&sourceOfConnection](const Channel& c) -> std::optional<QUuid> {
        const auto it = sourceOfConnection.constFind(c.connectionId);
        return it == sourceOfConnection.cend() ? std::nullopt : std::optional(*it);
    };

    corvanta_core::MessageFilter core;
    std::optional<QList<const Channel*>> candidates;
    std::optional<QUuid> single;
    bool refused = false;
    std::visit(
        [&](const auto& s) {
            using Case = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<Case, MessageFilter::OfCapability>) {
                candidates.emplace();
                for (const Channel& c : channels) {
                    if (c.capability == s.capability.slug) {
                        candidates->push_back(&c);
                    }
                }
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfSource>) {
                candidates.emplace();
                for (const Channel& c : channels) {
                    if (sourceOf(c) == s.source.id) {
                        candidates->push_back(&c);
                    }
                }
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfChannel>) {
                single = s.channel.id;
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfChannelLabel>) {
                // A label of another account's channel would sweep this channel's mail under
                // that label's id, while the list shows nothing for it.
                if (s.label.channelId && *s.label.channelId != s.channel.id) {
                    refused = true;
                    return;
                }
                single = s.channel.id;
                core.label_external_id = s.label.externalId.toStdString();
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfObligation>) {
                core.thread_obligation = toText(s.obligation).toStdString();
            } else if constexpr (std::is_same_v<Case, MessageFilter::Unread>) {
                core.unread_only = true;
            } else if constexpr (std::is_same_v<Case, MessageFilter::Priority>) {
                core.thread_priority = "high";
            } else {
                static_assert(std::is_same_v<Case, MessageFilter::All> ||
                              std::is_same_v<Case, MessageFilter::Snoozed> ||
                              std::is_same_v<Case, MessageFilter::Trash>);
            }
        },
        filter.selection);
    if (refused) {
        return std::nullopt;
    }

    std::optional<std::vector<std::string>> channelList;
    if (accountFilter.isEmpty()) {
        if (candidates) {
            channelList.emplace();
            for (const Channel* c : *candidates) {
                channelList->push_back(coreText(c->id));
            }
        }
    } else {
        QSet<QUuid> selected;
        std::vector<std::string> selectedInOrder;
        for (const Channel& c : channels) {
            const std::optional<QUuid> source = sourceOf(c);
            if (accountFilter.contains(c.id) || (source && accountFilter.contains(*source))) {
                if (!selected.contains(c.id)) {
                    selected.insert(c.id);
                    selectedInOrder.push_back(coreText(c.id));
                }
            }
        }
        if (candidates) {
            channelList.emplace();
            for (const Channel* c : *candidates) {
                if (selected.contains(c->id)) {
                    channelList->push_back(coreText(c->id));
                }
            }
        } else if (single) {
            if (!selected.contains(*single)) {
                channelList.emplace();
            }
        } else {
            channelList = std::move(selectedInOrder);
        }
    }
    if (channelList && channelList->empty()) {
        return std::nullopt;
    }

    core.status = "pending";
    core.exclude_deleted = true;
    core.visible_asof = now.secondsSince1970;
    if (olderThan) {
        core.until_timestamp = olderThan->secondsSince1970;
    }
    if (single) {
        core.channel_id = coreText(*single);
    }
    core.channel_ids = std::move(channelList);
    return InboxSweepScope{std::move(core)};
}

}  // namespace corvanta::desktop
