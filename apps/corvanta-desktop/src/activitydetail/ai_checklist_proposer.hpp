#pragma once

#include <QPointer>
#include <memory>

#include "activitydetail/activity_sections.hpp"

namespace corvanta::desktop {

class AIService;
class SourceThreadQueries;

// The model's checklist through the application's AI service: the title as given (else the
// activity's), and as context the transcript of the activity's source conversation as the
// enrichment finds it, else the notes, else the description without its scheduling block.
// Errors come back as the service describes them ("AI model is not loaded").
class AiChecklistProposer final : public ChecklistProposer {
  public:
    AiChecklistProposer(AIService& service, std::shared_ptr<SourceThreadQueries> reads)
        : service_(&service), reads_(std::move(reads)) {}
    void proposeChecklist(const Activity& activity, const QString& title, const QString& notes,
                          std::function<void(std::expected<QStringList, QString>)> done) override;

  private:
    QPointer<AIService> service_;
    std::shared_ptr<SourceThreadQueries> reads_;
};

}  // namespace corvanta::desktop
