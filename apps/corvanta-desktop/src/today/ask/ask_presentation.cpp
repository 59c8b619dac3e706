/*
 * Holds one pending question in a process-wide object that is never deleted; setting an equal
 * value returns early, so listeners hear only real changes.
 */
#include "today/ask/ask_presentation.hpp"

namespace corvanta::desktop {

AskCorvantaPresentation& AskCorvantaPresentation::shared() {
    static AskCorvantaPresentation* instance = new AskCorvantaPresentation;
    return *instance;
}

void AskCorvantaPresentation::setSeededQuestion(std::optional<QString> question) {
    if (seeded_ == question) {
        return;
    }
    seeded_ = std::move(question);
    emit seededQuestionChanged();
}

}  // namespace corvanta::desktop

#include "moc_ask_presentation.cpp"
