#pragma once

#include <QPointer>

#include "activitydetail/activity_sections.hpp"

namespace corvanta::desktop {

class AIService;

// The model's checklist through the application's AI service: the title as given, the notes
// as the context, else the description without its scheduling block. Errors come back as the
// service describes them ("AI model is not loaded").
class AiChecklistProposer final : public ChecklistProposer {
  public:
    explicit AiChecklistProposer(AIService& service) : service_(&service) {}
    void proposeChecklist(const Activity& activity, const QString& title, const QString& notes,
                          std::function<void(std::expected<QStringList, QString>)> done) override;

  private:
    QPointer<AIService> service_;
};

}  // namespace corvanta::desktop
