/*
 * Picks the model for a mode by score band, names the models to download by default, merges a
 * fetched catalogue with local entries and decides whether the last fetch can still be used. The
 * choice and merge functions work on the lists passed in and keep no state. What lasts between
 * runs is the fetch record in the settings: write stores the time and device facts, read returns
 * them, and isCatalogCacheFresh compares them with the device as it is now. The last two functions
 * carry renamed model identifiers over, one for stored identifiers and one for folders on disk.
 */
#include "ai/model_selection.hpp"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>
#include <utility>

namespace corvanta::desktop {
namespace {

// Scores below 20 are low, 20 to 39 middle, 40 and above high: 19 is low, 20 middle, 40 high.
enum class SelectionBand { low, middle, high };

SelectionBand selectionBandOf(const AIModel& model) {
    if (model.qualityScore < 20) {
        return SelectionBand::low;
    }
    return model.qualityScore < 40 ? SelectionBand::middle : SelectionBand::high;
}

// Depends on the list's order: in a list sorted by ascending score, as mergeCatalog returns, this
// is the band's lowest model.
std::optional<AIModel> selectionFirst(const QList<AIModel>& models, SelectionBand band) {
    for (const AIModel& model : models) {
        if (selectionBandOf(model) == band) {
            return model;
        }
    }
    return std::nullopt;
}

// The highest (or lowest) scoring model of the band; on a tie the first.
std::optional<AIModel> selectionExtreme(const QList<AIModel>& models, SelectionBand band,
                                        bool highest) {
    std::optional<AIModel> found;
    for (const AIModel& model : models) {
        if (selectionBandOf(model) != band) {
            continue;
        }
        if (!found || (highest ? model.qualityScore > found->qualityScore
                               : model.qualityScore < found->qualityScore)) {
            found = model;
        }
    }
    return found;
}

}  // namespace

std::optional<AIModel> chooseModel(AIModelMode mode, const QList<AIModel>& downloaded,
                                   const QString& preferredId) {
    // A preferred identifier that no downloaded model has is no error: the loop ends and the
    // mode's band order decides.
    if (mode != AIModelMode::enrichment && !preferredId.isEmpty()) {
        for (const AIModel& model : downloaded) {
            if (model.id == preferredId) {
                return model;
            }
        }
    }
    const auto first = [&](SelectionBand band) { return selectionFirst(downloaded, band); };
    const auto highest = [&](SelectionBand band) {
        return selectionExtreme(downloaded, band, true);
    };
    const auto lowest = [&](SelectionBand band) {
        return selectionExtreme(downloaded, band, false);
    };
    using enum SelectionBand;
    std::optional<AIModel> found;
    switch (mode) {
        case AIModelMode::fast:
            // Each assignment inside the condition runs only if the one before it found nothing,
            // so the order of the calls is the order of preference.
            if (!(found = first(low)) && !(found = first(middle))) {
                found = highest(high);
            }
            break;
        case AIModelMode::balanced:
            // Without a middle model it takes the nearest one on either side: the lowest of the
            // high band, then the highest of the low band.
            if (!(found = first(middle)) && !(found = lowest(high))) {
                found = highest(low);
            }
            break;
        case AIModelMode::best:
            if (!(found = highest(high)) && !(found = first(middle))) {
                found = first(low);
            }
            break;
        case AIModelMode::enrichment:
            // There is no fallback to the low band, so with only scores below 20 the result is
            // empty although models are downloaded.
            if (!(found = highest(high))) {
                found = highest(middle);
            }
            break;
    }
    return found;
}

QSet<QString> defaultModelIds(const QList<AIModel>& models) {
    const AIModel* bestLow = nullptr;
    const AIModel* bestCapable = nullptr;
    for (const AIModel& model : models) {
        // A reference to the pointer, so one comparison updates whichever side of 20 the model
        // falls on.
        const AIModel*& slot = model.qualityScore < 20 ? bestLow : bestCapable;
        if (slot == nullptr || model.qualityScore > slot->qualityScore) {
            slot = &model;
        }
    }
    QSet<QString> ids;
    // A side without models leaves its pointer null, so the set holds two identifiers, one or
    // none.
    for (const AIModel* model : {bestLow, bestCapable}) {
        if (model != nullptr) {
            ids.insert(model->id);
        }
    }
    return ids;
}

QList<AIModel> mergeCatalog(const QList<AIModel>& fetched, const QList<AIModel>& current,
                            const QSet<QString>& local) {
    QList<AIModel> result = fetched;
    QSet<QString> ids;
    for (const AIModel& model : fetched) {
        ids.insert(model.id);
    }
    for (const AIModel& model : current) {
        // Fetched identifiers are already in the set, so the fetched entry wins. Adding each
        // appended one also drops a repeat within the current list.
        if (local.contains(model.id) && !ids.contains(model.id)) {
            ids.insert(model.id);
            result.append(model);
        }
    }
    std::stable_sort(result.begin(), result.end(), [](const AIModel& a, const AIModel& b) {
        if (a.qualityScore != b.qualityScore) {
            return a.qualityScore < b.qualityScore;
        }
        // Comparing the composed form makes identifiers that differ only in Unicode composition
        // equal; the stable sort then leaves them in the order they were added, fetched ones
        // first.
        return a.id.normalized(QString::NormalizationForm_C) <
               b.id.normalized(QString::NormalizationForm_C);
    });
    return result;
}

namespace {
constexpr auto kFetchTimeKey = "ai_catalog_last_fetch_time";
constexpr auto kFetchChipKey = "ai_catalog_last_fetch_chip";
constexpr auto kFetchNeuralKey = "ai_catalog_last_fetch_neural_engine";
constexpr auto kFetchMemoryKey = "ai_catalog_last_fetch_memory";
constexpr auto kFetchVersionKey = "ai_catalog_last_fetch_app_version";
}  // namespace

// Missing keys give the defaults, and a time of 0 is what isCatalogCacheFresh takes as no fetch.
CatalogFetchRecord CatalogFetchRecord::read(const QSettings& settings) {
    CatalogFetchRecord record;
    record.time = settings.value(kFetchTimeKey, 0.0).toDouble();
    record.chip = settings.value(kFetchChipKey).toString();
    record.neuralEngine = settings.value(kFetchNeuralKey, false).toBool();
    record.memoryGb = settings.value(kFetchMemoryKey, 0).toLongLong();
    record.appVersion = settings.value(kFetchVersionKey).toString();
    return record;
}

void CatalogFetchRecord::write(QSettings& settings, const DeviceCapabilities& device, double now) {
    settings.setValue(kFetchTimeKey, now);
    settings.setValue(kFetchChipKey, device.chip);
    settings.setValue(kFetchNeuralKey, device.neuralEngine);
    settings.setValue(kFetchMemoryKey, static_cast<qlonglong>(device.totalMemoryGb));
    settings.setValue(kFetchVersionKey, device.appVersion);
}

void CatalogFetchRecord::invalidate(QSettings& settings) {
    // Removing the time is enough: it reads back as 0, whatever the other keys still hold.
    settings.remove(kFetchTimeKey);
}

bool isCatalogCacheFresh(const CatalogFetchRecord& record, const DeviceCapabilities& device,
                         double now) {
    // At exactly seven days the record is stale. A clock set back gives a negative age, which
    // counts as fresh.
    if (record.time == 0 || now - record.time >= kCatalogCacheLifetimeSeconds) {
        return false;
    }
    // The system version is not compared, so a system update alone keeps the cache.
    return record.chip == device.chip && record.neuralEngine == device.neuralEngine &&
           record.memoryGb == device.totalMemoryGb && record.appVersion == device.appVersion;
}

namespace {

// Earlier identifier, current identifier: the 360M model's file was always its Q8_0 build.
constexpr std::pair<const char*, const char*> kRenamedModelIds[] = {
    {"smollm2-360m-q4", "smollm2-360m-q8"},
};

}  // namespace

// The table is walked once, so every earlier identifier must map straight to the current one, not
// to another renamed one.
QString currentModelId(const QString& id) {
    for (const auto& [before, now] : kRenamedModelIds) {
        if (id == QLatin1String(before)) {
            return QString::fromLatin1(now);
        }
    }
    return id;
}

// Can be called repeatedly, since a renamed folder is no longer found under its earlier name. A
// failed rename is ignored and leaves the old folder in place.
void renameLegacyModelFolders(const QString& modelsDirectory) {
    // QDir takes an empty path as the working directory, where nothing may be renamed.
    if (modelsDirectory.isEmpty()) {
        return;
    }
    const QDir folder(modelsDirectory);
    for (const auto& [before, now] : kRenamedModelIds) {
        const QFileInfo old(folder.filePath(QString::fromLatin1(before)));
        // isDir follows links, so a link to a folder needs its own test to be left alone.
        if (!old.isDir() || old.isSymLink() || QFileInfo::exists(folder.filePath(now))) {
            continue;
        }
        (void)QDir(modelsDirectory).rename(QString::fromLatin1(before), QString::fromLatin1(now));
    }
}

}  // namespace corvanta::desktop
