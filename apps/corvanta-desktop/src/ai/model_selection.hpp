#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "ai/ai_model.hpp"

class QSettings;

namespace corvanta::desktop {

// The model serving `mode` among the downloaded models (in catalogue order). The preferred
// identifier wins for every mode but `enrichment` when a downloaded model has it.
[[nodiscard]] std::optional<AIModel> chooseModel(AIModelMode mode, const QList<AIModel>& downloaded,
                                                 const QString& preferredId);

// The identifiers the application downloads on its own: the highest model scoring below 20 and
// the highest scoring 20 or more, ties to the first.
[[nodiscard]] QSet<QString> defaultModelIds(const QList<AIModel>& models);

// The fetched models plus the current ones in `local` (on disk or downloading) that the fetch
// no longer lists, sorted by quality score, then identifier.
[[nodiscard]] QList<AIModel> mergeCatalog(const QList<AIModel>& fetched,
                                          const QList<AIModel>& current,
                                          const QSet<QString>& local);

// The facts of the last catalogue fetch, as kept in the settings.
struct CatalogFetchRecord {
    double time = 0;
    QString chip;
    bool neuralEngine = false;
    qint64 memoryGb = 0;
    QString appVersion;

    static CatalogFetchRecord read(const QSettings& settings);
    static void write(QSettings& settings, const DeviceCapabilities& device, double now);
    // Makes the next fetch ask the cloud.
    static void invalidate(QSettings& settings);
};

inline constexpr double kCatalogCacheLifetimeSeconds = 604800;

// The identifier a model has now for one that earlier versions gave it (kept in settings and in
// the model folder's names); any other identifier as it is.
[[nodiscard]] QString currentModelId(const QString& id);
// Renames the folders in `modelsDirectory` named by an earlier identifier to the current one,
// unless a folder of that name is there already.
void renameLegacyModelFolders(const QString& modelsDirectory);

[[nodiscard]] bool isCatalogCacheFresh(const CatalogFetchRecord& record,
                                       const DeviceCapabilities& device, double now);

}  // namespace corvanta::desktop
