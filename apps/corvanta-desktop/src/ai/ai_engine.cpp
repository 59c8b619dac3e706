/*
 * Chooses the downloaded model for a mode, builds a language engine over it and words the one-line
 * AI status. configureEngine is the centre: it takes the model from downloadedModel, its tokenizer
 * folder and chat format from the profile table, needs the file check passed, and then has
 * makeEngine build the engine. llmEngine_ and activeModel_ are the shared state; they are set and
 * reset together, and engineChanged follows a change. The two prepare methods decide whether to
 * call it, and statusSummary reads the same pair with the catalogue and the download states.
 */
#include <QtGlobal>
#include <cmath>

#include "ai/ai_log.hpp"
#include "ai/ai_service.hpp"
#include "corvanta/storage_handle.hpp"
#include "store/core_bootstrap.hpp"

namespace corvanta::desktop {

namespace core = corvanta_core;

// The key is a catalogue identifier; a model with no entry here cannot run. The table is built on
// first use and never changes, so iterators into it stay valid.
const QHash<QString, EngineProfile>& engineProfiles() {
    static const QHash<QString, EngineProfile> profiles = {
        {QStringLiteral("smollm2-360m-q8"),
         {QStringLiteral("smollm2-360m-q8"), QStringLiteral("chatml")}},
        {QStringLiteral("smollm2-1.7b-q8"),
         {QStringLiteral("smollm2-1.7b-q8"), QStringLiteral("chatml")}},
        {QStringLiteral("llama-3.2-1b-q4"),
         {QStringLiteral("llama-3.2-1b-q4"), QStringLiteral("llama3")}},
        {QStringLiteral("llama-3.2-3b-q4"),
         {QStringLiteral("llama-3.2-3b-q4"), QStringLiteral("llama3")}},
        {QStringLiteral("mistral-7b-q4"),
         {QStringLiteral("mistral-7b-q4"), QStringLiteral("mistral")}},
    };
    return profiles;
}

namespace {

QString modeName(AIModelMode mode) {
    switch (mode) {
        case AIModelMode::fast:
            return QStringLiteral("fast");
        case AIModelMode::balanced:
            return QStringLiteral("balanced");
        case AIModelMode::best:
            return QStringLiteral("best");
        case AIModelMode::enrichment:
            return QStringLiteral("enrichment");
    }
    return {};
}

}  // namespace

// When the environment supplies a lookup its answer is final, nullopt included; the bundled
// resources are then not searched.
std::optional<QString> AIService::tokenizerFor(const QString& folder) const {
    if (env_.tokenizerPath) {
        return env_.tokenizerPath(folder);
    }
    return CorvantaCoreBootstrap::resourcePath(QStringLiteral("tokenizer"), QStringLiteral("json"),
                                               QStringLiteral("llm-tokenizers/") + folder);
}

core::LlmResultOf<std::shared_ptr<LanguageEngine>> AIService::makeEngine(
    const QString& modelPath, const QString& tokenizerPath, const QString& chatFormat) const {
    if (env_.makeEngine) {
        return env_.makeEngine(modelPath, tokenizerPath, chatFormat);
    }
    std::shared_ptr<core::StorageHandle> prompts =
        env_.promptStorage ? env_.promptStorage() : nullptr;
    auto engine = core::LlmEngine::configure(modelPath.toStdString(), tokenizerPath.toStdString(),
                                             chatFormat.toStdString(), std::move(prompts));
    if (!engine) {
        return std::unexpected(engine.error());
    }
    return languageEngineOver(std::move(*engine));
}

// Ends in one of three ways: the running engine stays, is dropped, or is replaced. No profile, no
// tokenizer or a pending file check leaves it; no downloaded model, a changed file or a failed
// build drops it.
void AIService::configureEngine(AIModelMode mode) {
    const std::optional<AIModel> chosen = downloadedModel(mode);
    if (!chosen) {
        qCInfo(lcAi).noquote()
            << "[AIService] configureEngine: no downloaded model available for mode " +
                   modeName(mode);
        // Read before the resets, so that a call with nothing to drop emits no signal.
        const bool changed = llmEngine_ || activeModel_;
        llmEngine_.reset();
        activeModel_.reset();
        if (changed) {
            emit engineChanged();
        }
        return;
    }
    if (llmEngine_ && activeModel_ && activeModel_->id == chosen->id) {
        return;
    }
    const auto profile = engineProfiles().constFind(chosen->id);
    if (profile == engineProfiles().cend()) {
        qCWarning(lcAi).noquote() << "[AIService] configureEngine: model " + chosen->id +
                                         " has no on-device engine configuration and cannot "
                                         "run on-device";
        return;
    }
    const std::optional<QString> tokenizer = tokenizerFor(profile->tokenizerFolder);
    if (!tokenizer) {
        qCWarning(lcAi).noquote() << "[AIService] configureEngine: bundled tokenizer missing for " +
                                         profile->tokenizerFolder;
        return;
    }
    // A file changed on disk since its download is not loaded: it goes, and is downloaded again.
    // One not yet hashed in this run is configured once it is.
    const ModelFileCheck file = checkModelFile(*chosen, mode);
    if (file == ModelFileCheck::checking) {
        return;
    }
    if (file == ModelFileCheck::changed) {
        const bool changed = llmEngine_ || activeModel_;
        llmEngine_.reset();
        activeModel_.reset();
        if (changed) {
            emit engineChanged();
        }
        autoDownloadModels();
        return;
    }
    // Taken before the swap: going from one model to another emits engineChanged alone, and
    // readinessRecovered follows only when there was no engine before.
    const bool hadEngine = static_cast<bool>(llmEngine_);
    auto engine = makeEngine(modelPath(*chosen), *tokenizer, profile->chatFormat);
    // Two failures: an error, or success with a null engine. error() may be read only in the first
    // case.
    if (!engine || !*engine) {
        const QString why =
            engine ? QStringLiteral("no engine") : QString::fromStdString(engine.error().display());
        qCWarning(lcAi).noquote() << "[AIService] configureEngine failed for " + chosen->name +
                                         ": " + why;
        llmEngine_.reset();
        activeModel_.reset();
        emit engineChanged();
        return;
    }
    llmEngine_ = std::move(*engine);
    activeModel_ = chosen;
    qCInfo(lcAi).noquote() << "[AIService] Engine configured for " + chosen->name +
                                  " (format: " + profile->chatFormat + ")";
    emit engineChanged();
    if (!hadEngine) {
        emit readinessRecovered();
    }
}

void AIService::prepareDefaultEngine() {
    // Without this test configureEngine would drop a running engine when no balanced model is
    // downloaded.
    if (downloadedModel(AIModelMode::balanced)) {
        configureEngine(AIModelMode::balanced);
    }
}

// Can return false though the model is on disk: while its file is being checked configureEngine
// returns at once, and the caller has to ask again.
bool AIService::prepareEnrichmentEngine() {
    if (!downloadedModel(AIModelMode::enrichment)) {
        retryFailedDownloads();
        autoDownloadModels();
        return false;
    }
    configureEngine(AIModelMode::enrichment);
    // The score of the model that is running is tested, as configureEngine may have left another
    // engine in place.
    return llmEngine_ && activeModel_ && activeModel_->qualityScore >= 20;
}

// The first condition that holds wins: resident engine, download, failure, model on disk,
// catalogue present. A failed download is thus hidden while another one runs.
AIStatusSummary AIService::statusSummary() const {
    using Tone = AIStatusSummary::Tone;
    if (isModelResident()) {
        const QString name = activeModel_ ? activeModel_->name : QStringLiteral("model");
        return {QStringLiteral("brain.head.profile"),
                QStringLiteral("On-device AI ready — ") + name, Tone::normal};
    }
    // In catalogue order, so that the line does not jump between two downloads.
    std::optional<double> downloading;
    bool failed = false;
    for (const AIModel& model : availableModels_) {
        const auto state = downloadStates_.constFind(model.id);
        if (state == downloadStates_.cend()) {
            continue;
        }
        if (state->kind == AIModelDownloadState::Kind::downloading && !downloading) {
            downloading = state->progress;
        } else if (state->kind == AIModelDownloadState::Kind::failed) {
            failed = true;
        }
    }
    // This pass also reaches states whose model is not in the catalogue. Hash order is arbitrary,
    // but a download found above is kept.
    for (auto it = downloadStates_.cbegin(); it != downloadStates_.cend(); ++it) {
        if (it->kind == AIModelDownloadState::Kind::downloading && !downloading) {
            downloading = it->progress;
        } else if (it->kind == AIModelDownloadState::Kind::failed) {
            failed = true;
        }
    }
    if (downloading) {
        // Halves round away from zero: 0.125 gives 12.5 and shows 13%, and 0.999 already shows
        // 100%.
        const auto percent = static_cast<qint64>(std::round(*downloading * 100.0));
        return {QStringLiteral("arrow.down.circle.fill"),
                QStringLiteral("Downloading AI model… %1%").arg(percent), Tone::accent};
    }
    if (failed) {
        return {QStringLiteral("exclamationmark.triangle.fill"),
                QStringLiteral("AI model download failed"), Tone::warning};
    }
    if (downloadedModel(AIModelMode::balanced)) {
        return {QStringLiteral("hourglass"), QStringLiteral("Loading AI model…"), Tone::accent};
    }
    if (!availableModels_.isEmpty()) {
        return {QStringLiteral("arrow.down.circle"), QStringLiteral("AI model not downloaded"),
                Tone::warning};
    }
    return {QStringLiteral("exclamationmark.triangle.fill"),
            QStringLiteral("AI model catalog unavailable"), Tone::warning};
}

}  // namespace corvanta::desktop
