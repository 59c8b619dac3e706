#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <corvanta/triage_records.hpp>
#include <cstdint>
#include <functional>
#include <memory>

#include "data/account_fence.hpp"

namespace corvanta::desktop {

class DataManager;
class DatabaseQueue;
class LocalDataService;

// The rows the triage of messages writes beside them: the triage events that record what the
// user did with a message, and the standing sender rules a triage set up. Each write is one
// block on the data layer's database queue, and only into the account it was meant for.
class TriageRows {
  public:
    // `store` may be null (nothing wired in): nothing is written.
    TriageRows(DatabaseQueue& queue, std::shared_ptr<LocalDataService> store);
    // Over the data manager's store, on its database queue.
    static std::shared_ptr<TriageRows> over(DataManager& data);

    // Writes the events `build` gives, built in the block, only while no other database was
    // opened since `generation`; a failed write is told to `log`. Not awaited.
    void recordTriageEvents(std::int64_t generation,
                            std::function<QList<corvanta_core::TriageEvent>()> build,
                            std::function<void(const QString&)> log);
    // Deletes the sender's standing rule while `fence` is still the open account.
    QFuture<void> deleteSenderRuleIn(const AccountFence& fence, const QString& senderEmail);

  private:
    DatabaseQueue& queue_;
    std::shared_ptr<LocalDataService> store_;
};

}  // namespace corvanta::desktop
