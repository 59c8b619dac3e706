#pragma once

// The messages home's label and folder catalogs, one entry per shown channel: the last good
// catalog stays while a reload runs, the newest load's failure is kept, and of overlapping
// loads only the newest one of a channel is applied. Each load takes the next number of one
// counter for all channels, so a channel pruned and loaded again never reuses a number that
// an old load still carries. GUI thread only.

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QUuid>
#include <expected>
#include <functional>
#include <optional>

#include "models/channel.hpp"
#include "store/message_label_catalog.hpp"

namespace corvanta::desktop {

class MessageLabelCatalogModel : public QObject {
    Q_OBJECT
  public:
    using Result = std::expected<MessageLabelCatalog, MessageLabelCatalogError>;
    // Reads one channel's catalog; the answer is handled on the model's thread.
    using Loader = std::function<QFuture<Result>(const QUuid& channelId)>;

    struct Entry {
        // The catalog of the last load that succeeded.
        std::optional<MessageLabelCatalog> catalog;
        // A load started and the newest one has not finished.
        bool isLoading = false;
        // The failure of the newest finished load.
        std::optional<MessageLabelCatalogError> error;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit MessageLabelCatalogModel(Loader loader, QObject* parent = nullptr);

    [[nodiscard]] const QHash<QUuid, Entry>& entries() const { return entries_; }
    [[nodiscard]] std::optional<Entry> entry(const QUuid& channelId) const;

    // Keeps the entries of `channels` only, then loads each of them (in order) that has no
    // entry, or every one with `force`.
    void refresh(const QList<Channel>& channels, bool force);
    // Starts a load of the channel's catalog; the answer arrives through `entries`.
    void load(const Channel& channel);

  signals:
    void entriesChanged();

  private:
    void apply(const QUuid& channelId, quint64 generation, const Result& result);

    Loader loader_;
    QHash<QUuid, Entry> entries_;
    // The number of each channel's newest load.
    QHash<QUuid, quint64> generations_;
    quint64 lastGeneration_ = 0;
};

}  // namespace corvanta::desktop
