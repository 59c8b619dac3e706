#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QSettings>
#include <QString>
#include <functional>
#include <optional>

#include "notifications/notification_delivery.hpp"

namespace corvanta::desktop {

// The picture that stands for a source or a conferencing service: one of the application's
// own marks ("Google", "Microsoft") or a drawn symbol ("video.fill").
struct RichNotificationMark {
    enum class Kind { asset, systemSymbol };
    Kind kind = Kind::asset;
    QString name;

    static RichNotificationMark asset(const QString& name) { return {Kind::asset, name}; }
    static RichNotificationMark systemSymbol(const QString& name) {
        return {Kind::systemSymbol, name};
    }

    friend bool operator==(const RichNotificationMark&, const RichNotificationMark&) = default;
};

// What picture a request gets: a mark, a map of the location (the mark as its fallback), or
// none.
struct RichNotificationAttachmentPlan {
    enum class Kind { none, image, map };
    Kind kind = Kind::none;
    std::optional<RichNotificationMark> mark;
    QString location;

    static RichNotificationAttachmentPlan none() { return {}; }
    static RichNotificationAttachmentPlan image(const RichNotificationMark& mark) {
        return {Kind::image, mark, {}};
    }
    static RichNotificationAttachmentPlan map(const QString& location,
                                              const std::optional<RichNotificationMark>& fallback) {
        return {Kind::map, fallback, location};
    }

    friend bool operator==(const RichNotificationAttachmentPlan&,
                           const RichNotificationAttachmentPlan&) = default;
};

// The attachment step of every delivery: draws the picture the request's "richAttachment…"
// user info asks for, writes it as a PNG file into the attachment folder (created 0700, files
// 0600) and attaches it; sweeps delete the files no notification needs any more. Map previews
// need a map service that would see the event's address; none is set on this platform, so a
// location falls back to the mark. Owner's thread only.
class RichNotificationAttachmentProvider final : public NotificationAttachmentStep {
  public:
    // PNG data of a map of the location, or none.
    using MapSnapshot = std::function<std::optional<QByteArray>(const QString& location)>;

    struct Options {
        QString directory = defaultDirectory();
        // The user defaults; attachments are on when null or the key is absent.
        QSettings* settings = nullptr;
        // None: no map previews.
        MapSnapshot mapSnapshot;
    };

    static constexpr qsizetype kMaxFilenameCharacters = 160;
    static constexpr qsizetype kMaxMapLocations = 4;

    explicit RichNotificationAttachmentProvider(Options options);

    // "CorvantaNotificationAttachments" in the user's cache folder.
    static QString defaultDirectory();
    static bool attachmentsEnabled(const QSettings* settings);
    static RichNotificationAttachmentPlan plan(const std::optional<QString>& providerSlug,
                                               const std::optional<QString>& conferenceProvider,
                                               const std::optional<QString>& location);
    // Letters, marks, numbers, "-" and "_" kept, every other character "_", at most 160
    // characters, then ".png".
    static QString attachmentFilename(const QString& identifier);
    // Split on white space, joined with one blank, lower-cased.
    static QString normalizedLocation(const QString& location);
    // At least three characters and no web address, video service or "online" wording.
    static bool isMappableLocation(const QString& location);
    // A 128 × 128 PNG of the mark; none for a mark the application does not have.
    static std::optional<QByteArray> markImageData(const RichNotificationMark& mark);

    // The picture of a plan: a map at most for the first four locations tried in this run
    // (cached when it worked), otherwise the fallback mark.
    std::optional<QByteArray> imageData(const RichNotificationAttachmentPlan& plan);

    Attached attach(const NotificationRequest& request) override;
    void finished(const QString& filename) override;
    void sweep(const QList<NotificationRequest>& pending,
               const QList<NotificationRequest>& delivered) override;

    [[nodiscard]] const QString& directory() const { return options_.directory; }
    [[nodiscard]] const QSet<QString>& inFlightFilenames() const { return inFlight_; }

  private:
    Options options_;
    QSet<QString> inFlight_;
    QSet<QString> attemptedMapLocations_;
    QHash<QString, QByteArray> mapDataByLocation_;
};

}  // namespace corvanta::desktop
