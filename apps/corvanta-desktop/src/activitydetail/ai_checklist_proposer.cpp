/*
 * Asks the AI service to break an activity into steps, using a title and a context read beforehand
 * where a reader is available. A missing service is answered at once with an error; otherwise the
 * callback waits for the context and then the model.
 */
#include "activitydetail/ai_checklist_proposer.hpp"

#include <QCoro/QCoroTask>

#include "ai/ai_service.hpp"
#include "ai/enrichment/activity_tracking.hpp"
#include "data/deliver_when_done.hpp"

namespace corvanta::desktop {

void AiChecklistProposer::proposeChecklist(
    const Activity& activity, const QString& title, const QString& notes,
    std::function<void(std::expected<QStringList, QString>)> done) {
    if (!service_) {
        done(std::unexpected(QStringLiteral("AI model is not loaded")));
        return;
    }
    const std::optional<QString> given = notes.isEmpty() ? std::nullopt : std::optional(notes);
    const QString name = title.isEmpty() ? activity.title : title;
    // Runs at most once, since it moves the callback out; the service is tested again because the
    // context may arrive later than this call.
    auto propose = [service = service_, name,
                    done = std::move(done)](const QString& context) mutable {
        if (!service) {
            done(std::unexpected(QStringLiteral("AI model is not loaded")));
            return;
        }
        QCoro::connect(service->breakDownTask(name, context), service.data(),
                       [done = std::move(done)](const AIResult<QStringList>& result) {
                           done(describedResult(result));
                       });
    };
    if (!reads_) {
        // Without a reader the notes, or else the description, serve directly.
        propose(given.value_or(activity.cleanDescription()));
        return;
    }
    // The context is read off the GUI thread and answered on it, while the service lives.
    thenOn(service_.data(), reads_->checklistContext(activity, given),
           [propose = std::move(propose)](const QString& context) mutable { propose(context); });
}

}  // namespace corvanta::desktop
