#include "activitydetail/ai_checklist_proposer.hpp"

#include <QCoro/QCoroTask>

#include "ai/ai_service.hpp"
#include "ai/enrichment/activity_tracking.hpp"

namespace corvanta::desktop {

void AiChecklistProposer::proposeChecklist(
    const Activity& activity, const QString& title, const QString& notes,
    std::function<void(std::expected<QStringList, QString>)> done) {
    if (!service_) {
        done(std::unexpected(QStringLiteral("AI model is not loaded")));
        return;
    }
    const std::optional<QString> given = notes.isEmpty() ? std::nullopt : std::optional(notes);
    const QString context = reads_ ? checklistContext(*reads_, activity, given)
                                   : given.value_or(activity.cleanDescription());
    const QString name = title.isEmpty() ? activity.title : title;
    QCoro::connect(service_->breakDownTask(name, context), service_.data(),
                   [done = std::move(done)](const AIResult<QStringList>& result) {
                       done(describedResult(result));
                   });
}

}  // namespace corvanta::desktop
