#include "compose/inline/inline_reply_services.hpp"

#include <QCoroTask>
#include <memory>

namespace corvanta::desktop {

namespace {

QCoro::Task<> runDraftStream(AIService* ai, QString conversation,
                             std::shared_ptr<AIStreamCancellation> cancellation,
                             std::function<void(const QString&)> token,
                             std::function<void(std::expected<QString, QString>)> finished) {
    // The task is made apart from the co_await: GCC 12 destroys a temporary callback of a
    // co_await expression twice when the awaited task ends at once (no model, say).
    std::function<void(QString)> onPiece = [token](const QString& piece) { token(piece); };
    QCoro::Task<AIResult<QString>> streaming =
        ai->streamDraftReply(std::move(conversation), std::move(cancellation), std::move(onPiece));
    AIResult<QString> result = co_await std::move(streaming);
    // Spelt out rather than through describedResult: in this coroutine GCC 12 at -O3 takes the
    // moved-from result for uninitialised (-Wmaybe-uninitialized).
    if (result) {
        finished(std::move(*result));
    } else {
        finished(std::unexpected(result.error().description()));
    }
}

}  // namespace

DraftReplyStreamer draftReplyStreamerOf(AIService& ai) {
    return [ai = &ai](const QString& conversation, std::function<void(const QString&)> token,
                      std::function<void(std::expected<QString, QString>)> finished)
               -> std::function<void()> {
        auto cancellation = std::make_shared<AIStreamCancellation>();
        // Started here and left to finish on its own; the controller drops a stale ending.
        runDraftStream(ai, conversation, cancellation, std::move(token), std::move(finished));
        return [cancellation] { cancellation->cancel(); };
    };
}

DraftModelTier draftModelTierFor(const AIService& ai) {
    const std::optional<AIModel> model = ai.downloadedModel(AIModelMode::best);
    return model ? draftModelTierOf(model->id) : DraftModelTier::small;
}

}  // namespace corvanta::desktop
