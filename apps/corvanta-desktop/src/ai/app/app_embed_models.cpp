#include "ai/app/app_embed_models.hpp"

#include "ai/app/ai_app_services.hpp"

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

}  // namespace

std::shared_ptr<EmbedModelStore> makeAppEmbedModelStore() {
    EmbedModelStore::Config config = EmbedModelStore::Config::configured(appModelsRoot());
    config.activities = backgroundDownloadActivities();
    return std::make_shared<EmbedModelStore>(std::move(config));
}

std::shared_ptr<EmbedModelSource> embedModelSourceOver(std::shared_ptr<EmbedModelStore> store) {
    return std::make_shared<StoreEmbedModels>(std::move(store));
}

}  // namespace corvanta::desktop
