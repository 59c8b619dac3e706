#include "ai/digest/daily_digest.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

namespace corvanta::desktop {

namespace {

Q_LOGGING_CATEGORY(lcDigest, "corvanta.digest")

// Far larger than any digest; a bigger file is not read.
constexpr qint64 kDigestFileLimit = 1 << 20;

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

}  // namespace

QByteArray DailyDigest::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("summary"), summary);
    object.insert(QStringLiteral("generatedAt"), generatedAt.secondsSince2001());
    object.insert(QStringLiteral("signature"), signature);
    object.insert(QStringLiteral("userId"), userId);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<DailyDigest> DailyDigest::fromJson(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue summary = object.value(QStringLiteral("summary"));
    const QJsonValue at = object.value(QStringLiteral("generatedAt"));
    const QJsonValue signature = object.value(QStringLiteral("signature"));
    const QJsonValue user = object.value(QStringLiteral("userId"));
    if (!summary.isString() || !at.isDouble() || !signature.isString() || !user.isString()) {
        return std::nullopt;
    }
    return DailyDigest{summary.toString(), Instant::fromSecondsSince2001(at.toDouble()),
                       signature.toString(), user.toString()};
}

DailyDigestCache::DailyDigestCache(QString path) : path_(std::move(path)) {}

QString DailyDigestCache::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/daily-digest.json");
}

std::optional<DailyDigest> DailyDigestCache::load() const {
    const std::lock_guard lock(mutex_);
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kDigestFileLimit) {
        return std::nullopt;
    }
    return DailyDigest::fromJson(file.read(kDigestFileLimit));
}

void DailyDigestCache::save(const DailyDigest& digest) {
    const std::lock_guard lock(mutex_);
    if (!QDir().mkpath(QFileInfo(path_).path())) {
        qCWarning(lcDigest) << "[DailyDigestCache] failed to encode digest; not persisting";
        return;
    }
    QSaveFile file(path_);
    // The summary speaks of the user's mail: nobody else may read it, not even for a moment.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerOnly) ||
        file.write(digest.toJson()) < 0 || !file.commit()) {
        qCWarning(lcDigest) << "[DailyDigestCache] failed to encode digest; not persisting";
        return;
    }
    QFile::setPermissions(path_, kOwnerOnly);
}

void DailyDigestCache::clear() {
    const std::lock_guard lock(mutex_);
    QFile::remove(path_);
}

}  // namespace corvanta::desktop
