#pragma once

#include <QFuture>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "corvanta/message_records.hpp"
#include "corvanta/sender_stats.hpp"
#include "corvanta/storage_handle.hpp"
#include "corvanta/sweep_records.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// A request to sweep one sender's or one domain's mail. Each intent is a new request with its
// own id, even for the same scope and verb.
struct SenderSweepIntent {
    struct Scope {
        enum class Kind { sender, domain };
        Kind kind = Kind::sender;
        // The bare address or the domain, used as given.
        QString value;

        static Scope sender(QString address) { return {Kind::sender, std::move(address)}; }
        static Scope domain(QString domain) { return {Kind::domain, std::move(domain)}; }
        friend bool operator==(const Scope&, const Scope&) = default;
    };
    enum class Verb { archive, markRead, trash };

    SenderSweepIntent(Scope whose, Verb what)
        : scope(std::move(whose)), verb(what), id(QUuid::createUuid()) {}

    Scope scope;
    Verb verb;
    QUuid id;

    // The core's filter of the intent at `asOf`: the inbox for archive, the unread for mark
    // read, everything not deleted for trash; the sender or domain through the core's own
    // sender predicates.
    [[nodiscard]] corvanta_core::MessageFilter messageFilter(Instant asOf) const;
};

// "Archive", "Mark read", "Delete".
QString toText(SenderSweepIntent::Verb verb);
corvanta_core::SweepOp sweepOp(SenderSweepIntent::Verb verb);

// The scope of a sweep of a whole inbox view: the inbox's own filter, passed through.
struct InboxSweepScope {
    corvanta_core::MessageFilter filter;
};

// What an executed sweep gave: its journal id for undo and the number of messages changed, or
// the user-facing text of its failure (no id, nothing affected).
struct SenderSweepExecution {
    std::optional<QString> sweepId;
    qint64 affected = 0;
    std::optional<QString> error;

    static SenderSweepExecution failure(QString text) { return {std::nullopt, 0, std::move(text)}; }
    friend bool operator==(const SenderSweepExecution&, const SenderSweepExecution&) = default;
};

// The count a user confirmed, as the core takes it: 0 ... 4294967295.
std::uint32_t clampSweepCount(qint64 count);

// What creating a standing sender rule gave.
struct SenderRuleCreationOutcome {
    enum class Kind { created, alreadyExists, failed };
    Kind kind = Kind::failed;
    QString message;

    static SenderRuleCreationOutcome created() { return {Kind::created, {}}; }
    static SenderRuleCreationOutcome alreadyExists() { return {Kind::alreadyExists, {}}; }
    static SenderRuleCreationOutcome failed(QString message) {
        return {Kind::failed, std::move(message)};
    }
    friend bool operator==(const SenderRuleCreationOutcome&,
                           const SenderRuleCreationOutcome&) = default;
};

// The automation service as the sender rules use it. GUI thread, except the work handed to
// its storage queue.
class SenderRuleAutomation {
  public:
    virtual ~SenderRuleAutomation() = default;
    // Moves the service to `storage`; a move to another handle raises the generation.
    virtual void bind(const std::shared_ptr<corvanta_core::StorageHandle>& storage) = 0;
    [[nodiscard]] virtual std::uint64_t storageGeneration() const = 0;
    // Runs `work` on the service's storage queue; the future finishes after it.
    virtual QFuture<void> onAutomationQueue(std::function<void()> work) = 0;
    // Reloads the rule lists from `expectedCore` while it is still the bound handle.
    virtual QFuture<void> refresh(
        const std::shared_ptr<corvanta_core::StorageHandle>& expected) = 0;
    // Starts one automation pass over `expectedCore`; not awaited.
    virtual void runPass(bool force,
                         const std::shared_ptr<corvanta_core::StorageHandle>& expected) = 0;
};

}  // namespace corvanta::desktop
