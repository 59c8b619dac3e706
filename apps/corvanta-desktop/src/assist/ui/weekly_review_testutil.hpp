#pragma once

// A weekly review the test holds, as the review sheet reads it.

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>
#include <optional>

#include "assist/ui/weekly_review_sheet_model.hpp"

namespace corvanta::desktop::testing {

// Shows `shown`, `loading`, `presented` and `headlineText`; an approval is logged as
// "approve <pattern>" and answers "Rule created.".
class HeldWeeklyReview final : public WeeklyReviewSource {
  public:
    explicit HeldWeeklyReview(QStringList& log) : log_(log) {}

    std::optional<corvanta_core::WeeklyReview> shown;
    bool loading = false;
    bool presented = false;
    std::optional<QString> headlineText;

    std::optional<corvanta_core::WeeklyReview> review() const override { return shown; }
    bool isLoading() const override { return loading; }
    bool isPresented() const override { return presented; }
    void setPresented(bool on) override { presented = on; }
    std::optional<QString> headline() const override { return headlineText; }
    QCoro::Task<QString> approve(corvanta_core::WeeklyReviewSuggestion suggestion) override {
        log_ << QStringLiteral("approve ") + QString::fromStdString(suggestion.pattern);
        co_return QStringLiteral("Rule created.");
    }

  private:
    QStringList& log_;
};

}  // namespace corvanta::desktop::testing
