#pragma once

// The application's side of the on-device generations: what a parsed line and an activity
// synthesised from a thread become, the error of an operation, the cancellation handle of one
// streamed generation and the receiver that carries its pieces to the GUI thread.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "ai/ai_model.hpp"
#include "corvanta/llm_engine.hpp"
#include "models/activity.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// A task, event or reminder parsed from a typed line.
struct ParsedActivity {
    QString title;
    Activity::ActivityType type = Activity::ActivityType::task;
    std::optional<QString> description;
    std::optional<Instant> startTime;
    std::optional<Instant> endTime;

    friend bool operator==(const ParsedActivity&, const ParsedActivity&) = default;
};

// An activity synthesised from a thread's content.
struct ExtractedActivityDetails {
    QString title;
    QString description;
    QStringList items;
    qint64 estimatedMinutes = 0;
    std::optional<Instant> dueDate;

    friend bool operator==(const ExtractedActivityDetails&,
                           const ExtractedActivityDetails&) = default;
};

// Either the service's own refusal (no model) or the core's failure, unchanged.
struct AIOperationError {
    std::variant<AIServiceError, corvanta_core::CoreLlmError> error;

    [[nodiscard]] bool isPreempted() const;
    [[nodiscard]] bool isModelNotLoaded() const;
    [[nodiscard]] QString description() const;
};

template <typename T>
using AIResult = std::expected<T, AIOperationError>;

// The value, or the description of the failure: a result as the callers outside the AI layer
// take it.
template <typename T>
std::expected<T, QString> describedResult(AIResult<T> result) {
    if (result) {
        return std::move(*result);
    }
    return std::unexpected(result.error().description());
}

// The cancellation of one streamed generation; a cancelled handle stays cancelled.
class AIStreamCancellation {
  public:
    AIStreamCancellation() : core_(corvanta_core::GenerationCancel::create()) {}
    void cancel() { core_->cancel(); }
    [[nodiscard]] bool isCancelled() const { return core_->is_cancelled(); }
    [[nodiscard]] const std::shared_ptr<corvanta_core::GenerationCancel>& core() const {
        return core_;
    }

  private:
    std::shared_ptr<corvanta_core::GenerationCancel> core_;
};

// Hands each piece the core produces to `receive` on the GUI thread as its own queued call, in
// order, without waiting. Pieces still queued when `context` is gone are dropped.
class AIServiceTokenSink final : public corvanta_core::TokenSink {
  public:
    AIServiceTokenSink(QObject* context, std::function<void(QString)> receive)
        : context_(context), receive_(std::move(receive)) {}
    void on_token(std::string token) override;

  private:
    QPointer<QObject> context_;
    std::function<void(QString)> receive_;
};

// The core's answers in the application's terms. A date the core wrote in another form than
// the one named is left out.
[[nodiscard]] ParsedActivity parsedActivityFrom(const corvanta_core::ParsedActivity& core);
[[nodiscard]] ExtractedActivityDetails activityDetailsFrom(
    const corvanta_core::ExtractedActivityDetails& core);
// RFC 3339 with fractional seconds and a zone ("2026-06-15T18:00:00.000Z"); nothing otherwise.
[[nodiscard]] std::optional<Instant> parseFractionalRfc3339(const QString& text);
// Leading and trailing Unicode white space and line breaks removed.
[[nodiscard]] QString trimmedText(const std::string& text);

// The longest thread content given to the activity synthesis, in characters.
inline constexpr int kActivityThreadInputLimit = 20000;

}  // namespace corvanta::desktop
