#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "data/account_fence.hpp"
#include "data/collection_query_cache.hpp"
#include "data/contact_write_back.hpp"
#include "data/database_queue.hpp"
#include "data/hydration_lookup.hpp"
#include "models/contact.hpp"
#include "models/contact_channel.hpp"
#include "models/contact_note.hpp"

namespace corvanta::desktop {

class DataManager;
class LocalDataService;

// The stored contacts of the open account, with their links and notes, and the mail and
// activities that name them. Each read and write is one block on the data layer's database
// queue; with no store wired in the reads answer empty and the writes fail.
class ContactRows {
  public:
    // The rows of the open account database; valid only inside the block it is handed to.
    class Open {
      public:
        explicit Open(LocalDataService* store) : store_(store) {}

        // Whether a store is wired in at all.
        [[nodiscard]] bool isWiredIn() const { return store_ != nullptr; }
        // The stored contact; none with no database open or no such row.
        [[nodiscard]] std::optional<Contact> storedContact(const QUuid& id) const;
        // Whether the contact's stored row is archived; false without one.
        [[nodiscard]] bool isStoredArchived(const QUuid& id) const;
        // Stores the contacts in one batch; false with no store, or when the core refused.
        bool storeContacts(const QList<Contact>& contacts) const;
        // The contact's stored links.
        [[nodiscard]] QList<ContactChannel> storedLinks(const QUuid& contactId) const;
        // Stores the note; the core's error text, or that no account is open.
        [[nodiscard]] std::optional<QString> storeNote(const ContactNote& note) const;

      private:
        LocalDataService* store_;
    };

    // `lookups` and `cache` outlive every block of the queue (the data manager's, which drains
    // first). Made on the GUI thread, where the cross-links answer.
    ContactRows(DatabaseQueue& queue, std::shared_ptr<LocalDataService> store,
                const HydrationLookupSlot& lookups, CollectionQueryCache<QList<Contact>>& cache);
    // Over the data manager's store, on its database queue, with its lookup and contacts cache.
    static std::shared_ptr<ContactRows> over(DataManager& data);

    // Runs `work(open)` in one block on the queue; `done` hears on `receiver`'s thread as
    // DatabaseQueue::run(receiver, ...) tells it.
    template <class F, class Done>
    void withOpenRows(QObject* receiver, F work, Done done) {
        queue_.run(
            receiver,
            [store = store_, work = std::move(work)]() mutable {
                Open open(store.get());
                return work(open);
            },
            std::move(done));
    }
    // The same, answered in the returned future.
    template <class F>
    auto withOpenRows(F work) -> QFuture<std::invoke_result_t<F&, Open&>> {
        return queue_.run([store = store_, work = std::move(work)]() mutable {
            Open open(store.get());
            return work(open);
        });
    }

    // The stored contacts, read through the contacts' cache; any thread.
    QFuture<QList<Contact>> queryContacts();
    // The most recent messages and events of the identities (at most 50 each), hydrated, or
    // the empty results when the account changed meanwhile or a read failed. GUI thread.
    QFuture<ContactCrossLinkResults> queryContactCrossLinks(const QList<QString>& canonicalEmails,
                                                            qint64 limit);

  private:
    DatabaseQueue& queue_;
    std::shared_ptr<LocalDataService> store_;
    const HydrationLookupSlot& lookups_;
    CollectionQueryCache<QList<Contact>>& cache_;
    // Where the cross-links' second step comes back to; last, so that it goes first.
    QObject context_;
};

}  // namespace corvanta::desktop
