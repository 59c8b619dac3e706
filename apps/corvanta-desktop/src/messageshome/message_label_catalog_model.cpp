/*
 * Keeps one catalog entry per channel and fills it through the loader. `refresh` prunes first and
 * then starts the loads that are needed; `load` marks the entry as loading and hands out a number;
 * `apply` accepts an answer only if that number is still the channel's current one. Each of these
 * steps announces itself through `entriesChanged`.
 */
#include "messageshome/message_label_catalog_model.hpp"

#include <QPointer>
#include <QSet>

#include "data/deliver_when_done.hpp"

namespace corvanta::desktop {

MessageLabelCatalogModel::MessageLabelCatalogModel(Loader loader, QObject* parent)
    : QObject(parent), loader_(std::move(loader)) {}

std::optional<MessageLabelCatalogModel::Entry> MessageLabelCatalogModel::entry(
    const QUuid& channelId) const {
    const auto it = entries_.constFind(channelId);
    if (it == entries_.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

void MessageLabelCatalogModel::refresh(const QList<Channel>& channels, bool force) {
    QSet<QUuid> shown;
    for (const Channel& c : channels) {
        shown.insert(c.id);
    }
    entries_.removeIf([&shown](const auto& it) { return !shown.contains(it.key()); });
    // A load of a removed channel still under way finds no number and is dropped.
    generations_.removeIf([&shown](const auto& it) { return !shown.contains(it.key()); });
    emit entriesChanged();
    for (const Channel& c : channels) {
        if (force || !entries_.contains(c.id)) {
            load(c);
        }
    }
}

void MessageLabelCatalogModel::load(const Channel& channel) {
    const QUuid id = channel.id;
    // Starting from the existing entry keeps its last good catalog visible during the reload; a
    // channel without an entry starts from a default one.
    Entry e = entries_.value(id);
    e.isLoading = true;
    e.error.reset();
    entries_.insert(id, e);
    // If a channel's load 4 is followed by load 5, the answer to 4 no longer matches the stored 5
    // and is dropped, whichever of the two finishes first.
    const quint64 generation = ++lastGeneration_;
    generations_.insert(id, generation);
    emit entriesChanged();
    if (!loader_) {
        // The number is already stored, so this failure passes the check in `apply` like a real
        // answer and ends the loading state before `load` returns.
        apply(id, generation,
              std::unexpected(MessageLabelCatalogError{
                  MessageLabelCatalogError::Kind::storageUnavailable, {}}));
        return;
    }
    thenOn(this, loader_(id), [self = QPointer(this), id, generation](const QFuture<Result>& f) {
        if (!self) {
            return;
        }
        // A read that ended without an answer (it threw, or its queue went away) failed.
        Result result = std::unexpected(
            MessageLabelCatalogError{MessageLabelCatalogError::Kind::storageUnavailable, {}});
        try {
            // Asking for the result of a future that holds none is not allowed, hence the count
            // check. A stored exception is rethrown here; one not derived from `std::exception`
            // leaves the preset storage failure in place.
            if (f.resultCount() > 0) {
                result = f.result();
            }
        } catch (const std::exception& thrown) {
            result = std::unexpected(MessageLabelCatalogError{
                MessageLabelCatalogError::Kind::readFailed, QString::fromUtf8(thrown.what())});
        } catch (...) {
        }
        self->apply(id, generation, result);
    });
}

void MessageLabelCatalogModel::apply(const QUuid& channelId, quint64 generation,
                                     const Result& result) {
    const auto it = generations_.constFind(channelId);
    if (it == generations_.constEnd() || *it != generation) {
        return;
    }
    if (result) {
        MessageLabelCatalog kept{channelId, result->mode, {}};
        for (const MessageLabel& label : result->labels) {
            // A label without a channel is kept as belonging to the channel asked for; one that
            // names another channel is left out.
            if (!label.channelId || *label.channelId == channelId) {
                kept.labels.append(label);
            }
        }
        entries_.insert(channelId, Entry{std::move(kept), false, std::nullopt});
    } else {
        // Only the loading flag and the error change, so a failed reload still leaves the earlier
        // catalog to show.
        Entry e = entries_.value(channelId);
        e.isLoading = false;
        e.error = result.error();
        entries_.insert(channelId, e);
    }
    emit entriesChanged();
}

}  // namespace corvanta::desktop

#include "moc_message_label_catalog_model.cpp"
