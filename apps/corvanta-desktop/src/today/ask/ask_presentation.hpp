#pragma once

// The one hand-over point for questions meant for the Ask panel: any GUI-thread code (the
// command palette's ask row) assigns a question; only the panel clears it, when it puts the
// question into its input field.

#include <QObject>
#include <QString>
#include <optional>

namespace corvanta::desktop {

class AskCorvantaPresentation : public QObject {
    Q_OBJECT

  public:
    explicit AskCorvantaPresentation(QObject* parent = nullptr) : QObject(parent) {}

    // The application's instance, made on first use (GUI thread).
    static AskCorvantaPresentation& shared();

    [[nodiscard]] const std::optional<QString>& seededQuestion() const { return seeded_; }
    // Notifies when the value changes, clearing a question included.
    void setSeededQuestion(std::optional<QString> question);

  signals:
    void seededQuestionChanged();

  private:
    std::optional<QString> seeded_;
};

}  // namespace corvanta::desktop
