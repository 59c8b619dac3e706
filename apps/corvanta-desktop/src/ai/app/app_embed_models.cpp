/*
 * Puts embedding model stores behind the two interfaces that search uses: a source of model file
 * paths, and a reranker that scores passages. The path source only translates the store's answers.
 * The reranker also keeps state under one mutex: a scoring first looks for validated files, asks
 * the store to prepare them if there are none, and otherwise loads the model once and keeps it.
 * Until then it returns no scores instead of waiting for the download.
 */
#include "ai/app/app_embed_models.hpp"

#include "ai/app/ai_app_services.hpp"

#include <QLoggingCategory>
#include <chrono>
#include <mutex>
#include <string_view>

#include "ai/search/search_log.hpp"
#include "corvanta/passage_reranker.hpp"

namespace corvanta::desktop {

namespace {

EmbedModelPaths pathsOf(const EmbeddingModelFiles& files) {
    return {files.weights.toStdString(), files.tokenizer.toStdString(), files.config.toStdString()};
}

class StoreEmbedModels final : public EmbedModelSource {
  public:
    explicit StoreEmbedModels(std::shared_ptr<EmbedModelStore> store) : store_(std::move(store)) {}

    std::optional<EmbedModelPaths> cachedValidatedPaths() override {
        if (const auto files = store_->cachedValidatedPaths()) {
            return pathsOf(*files);
        }
        return std::nullopt;
    }

    QFuture<Prepared> ensureModel() override {
        // The continuation has no context object, so it may run on whichever thread completes the
        // task; it touches nothing but the result.
        return store_->ensureModelTask().then(
            [](const EmbedModelStore::Result& result) -> Prepared {
                if (!result) {
                    return std::unexpected(result.error().description());
                }
                return pathsOf(*result);
            });
    }

  private:
    std::shared_ptr<EmbedModelStore> store_;
};

// A failed preparation (no network, say) is tried again after this long.
constexpr auto kRerankerRetry = std::chrono::minutes(5);

class StoreReranker final : public SearchReranker {
  public:
    explicit StoreReranker(std::shared_ptr<EmbedModelStore> store) : store_(std::move(store)) {}
    ~StoreReranker() override { store_->stop(); }
    // A copy would share the store, and destroying either one would stop it for both.
    StoreReranker(const StoreReranker&) = delete;
    StoreReranker& operator=(const StoreReranker&) = delete;

    std::optional<std::vector<float>> score(const std::string& query,
                                            const std::vector<std::string>& passages) override {
        // loaded() has released the mutex when it returns, so a long scoring blocks neither
        // prepare() nor another scoring; the local pointer keeps the model alive meanwhile.
        const std::shared_ptr<const corvanta_core::PassageReranker> model = loaded();
        if (!model) {
            return std::nullopt;
        }
        // The views point into the strings of `passages`, which must stay unchanged until the
        // scoring returns.
        const std::vector<std::string_view> views(passages.begin(), passages.end());
        auto scores = model->score(query, views);
        if (!scores) {
            qCWarning(lcSearch).noquote() << "[SearchService] reranking failed:"
                                          << QString::fromStdString(scores.error().display());
            return std::nullopt;
        }
        return std::move(*scores);
    }

    void prepare() override {
        const std::lock_guard lock(mutex_);
        // Asks at most once, since asked_ is never cleared; retries are left to loaded().
        if (!model_ && !broken_ && !asked_) {
            asked_ = store_->ensureModelTask();
            askedAt_ = std::chrono::steady_clock::now();
        }
    }

  private:
    std::shared_ptr<const corvanta_core::PassageReranker> loaded() {
        const std::lock_guard lock(mutex_);
        if (model_ || broken_) {
            return model_;
        }
        const std::optional<EmbeddingModelFiles> files = store_->cachedValidatedPaths();
        if (!files) {
            const auto now = std::chrono::steady_clock::now();
            // The wait counts from the asking, not the failure: asked at 10:00 and failed at
            // 10:01, a scoring at 10:04 asks nothing and one at 10:05 asks again. A task still
            // running is never doubled, however long it takes.
            if (!asked_ || (asked_->isFinished() && now - askedAt_ >= kRerankerRetry)) {
                asked_ = store_->ensureModelTask();
                askedAt_ = now;
            }
            return nullptr;
        }
        // Loading under the mutex makes a second early caller wait for this model instead of
        // loading its own.
        auto model = corvanta_core::PassageReranker::load(files->weights.toStdString(),
                                                          files->tokenizer.toStdString(),
                                                          files->config.toStdString());
        if (!model) {
            // Files that passed their digests and still do not load will not load later.
            broken_ = true;
            qCWarning(lcSearch).noquote() << "[SearchService] reranker load failed:"
                                          << QString::fromStdString(model.error().display());
            return nullptr;
        }
        model_ = std::make_shared<const corvanta_core::PassageReranker>(std::move(*model));
        return model_;
    }

    std::shared_ptr<EmbedModelStore> store_;
    std::mutex mutex_;
    std::shared_ptr<const corvanta_core::PassageReranker> model_;
    bool broken_ = false;
    std::optional<QFuture<EmbedModelStore::Result>> asked_;
    // Meaningful only while asked_ holds a task.
    std::chrono::steady_clock::time_point askedAt_;
};

}  // namespace

std::shared_ptr<SearchReranker> makeAppSearchReranker() {
    EmbedModelStore::Config config = EmbedModelStore::Config::configuredReranker(appModelsRoot());
    config.activities = backgroundDownloadActivities();
    // This store belongs to the reranker alone, so stopping it in the destructor affects no other
    // user.
    return std::make_shared<StoreReranker>(std::make_shared<EmbedModelStore>(std::move(config)));
}

std::shared_ptr<EmbedModelStore> makeAppEmbedModelStore() {
    EmbedModelStore::Config config = EmbedModelStore::Config::configured(appModelsRoot());
    config.activities = backgroundDownloadActivities();
    return std::make_shared<EmbedModelStore>(std::move(config));
}

// The adapter shares the store with the caller and, unlike the reranker, does not stop it when
// destroyed.
std::shared_ptr<EmbedModelSource> embedModelSourceOver(std::shared_ptr<EmbedModelStore> store) {
    return std::make_shared<StoreEmbedModels>(std::move(store));
}

}  // namespace corvanta::desktop
