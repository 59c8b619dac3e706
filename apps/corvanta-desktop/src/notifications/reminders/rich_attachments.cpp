/*
 * Gives a notification its picture: reads a few hints from the request's user info, turns them
 * into a plan, renders the plan to image bytes and writes these to a file named after the request.
 * The name stays in the in-flight set from before the write until finished() is called, which
 * covers the time when no list of notifications mentions the file yet. A sweep deletes each file
 * that is neither in flight nor named by a pending or delivered request. When a picture cannot be
 * made, the request goes on unchanged.
 */
#include "notifications/reminders/rich_attachments.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <expected>

#include "notifications/notifications_log.hpp"

namespace corvanta::desktop {

namespace {

const QString kEnabledKey = QStringLiteral("richNotificationAttachmentsEnabled");
const QString kProviderSlugKey = QStringLiteral("richAttachmentProviderSlug");
const QString kConferenceProviderKey = QStringLiteral("richAttachmentConferenceProvider");
const QString kLocationKey = QStringLiteral("richAttachmentLocation");
constexpr int kMarkSize = 128;

std::optional<QString> attachmentText(const QVariantMap& userInfo, const QString& key) {
    const QVariant v = userInfo.value(key);
    // A missing key gives an invalid variant and is refused here, as is a number, which toString()
    // would otherwise turn into text.
    if (v.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return v.toString();
}

std::optional<QByteArray> attachmentPng(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || data.isEmpty()) {
        return std::nullopt;
    }
    return data;
}

// The application's own marks, drawn rather than shipped: four coloured arcs, and four
// coloured squares.
void drawArcsMark(QPainter& p) {
    const QColor colours[] = {QColor(66, 133, 244), QColor(234, 67, 53), QColor(251, 188, 5),
                              QColor(52, 168, 83)};
    QPen pen;
    pen.setWidth(20);
    pen.setCapStyle(Qt::FlatCap);
    const QRectF ring(24, 24, kMarkSize - 48, kMarkSize - 48);
    for (int i = 0; i < 4; ++i) {
        pen.setColor(colours[i]);
        p.setPen(pen);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // arcs start at 45, 135, 225 and 315 degrees and span 80 each, which leaves gaps of 10.
        p.drawArc(ring, (45 + i * 90) * 16, 80 * 16);
    }
}

void drawSquaresMark(QPainter& p) {
    const QColor colours[] = {QColor(242, 80, 34), QColor(127, 186, 0), QColor(0, 164, 239),
                              QColor(255, 185, 0)};
    const int side = 44;
    const int gap = 6;
    // (128 - 88 - 6) / 2 = 17, so the squares cover 17 to 61 and 67 to 111 with the same margin on
    // both sides.
    const int origin = (kMarkSize - 2 * side - gap) / 2;
    for (int i = 0; i < 4; ++i) {
        // The remainder picks the column and the quotient the row: i = 2 is the left square of the
        // lower row.
        p.fillRect(origin + (i % 2) * (side + gap), origin + (i / 2) * (side + gap), side, side,
                   colours[i]);
    }
}

// A filled circle in the accent colour with a white video camera at its centre (64 × 64).
void drawVideoSymbol(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(56, 186, 192));
    p.drawEllipse(QRectF(0, 0, kMarkSize, kMarkSize));
    p.setBrush(Qt::white);
    // The body spans 32 to 76 and the lens 80 to 96, so together they are centred on 64 in a 128
    // wide mark.
    p.drawRoundedRect(QRectF(32, 46, 44, 36), 8, 8);
    QPainterPath lens;
    lens.moveTo(80, 58);
    lens.lineTo(96, 48);
    lens.lineTo(96, 80);
    lens.lineTo(80, 70);
    lens.closeSubpath();
    p.drawPath(lens);
}

// Whether the folder is a real folder of this user's, not a link: the sweep empties it, so a
// link planted in a shared place must never lead it elsewhere.
bool isOwnFolder(const QString& directory) {
    struct stat st {};
    // lstat() describes a link itself and not its target, so a link to a folder fails the S_ISDIR
    // test; stat() would let it through.
    return ::lstat(QFile::encodeName(directory).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid();
}

std::expected<void, QString> attachmentWrite(const QString& directory, const QString& filename,
                                             const QByteArray& data) {
    // Also succeeds when the path is already a link to a folder, which is why the ownership check
    // has to follow. It must come before chmod() too, because chmod() follows links.
    if (!QDir().mkpath(directory)) {
        return std::unexpected(QStringLiteral("cannot create the folder ") + directory);
    }
    if (!isOwnFolder(directory)) {
        return std::unexpected(QStringLiteral("not a folder of this user's: ") + directory);
    }
    // Owner only: the pictures tell which meetings and senders the user has.
    if (::chmod(QFile::encodeName(directory).constData(), S_IRWXU) != 0) {
        return std::unexpected(QStringLiteral("cannot restrict the folder ") + directory);
    }
    // QSaveFile writes to a temporary file and renames it on commit. A reader never sees half a
    // picture, and a failed write leaves an earlier file of the same name as it was.
    QSaveFile file(directory + u'/' + filename);
    if (!file.open(QIODevice::WriteOnly)) {
        return std::unexpected(file.errorString());
    }
    // Set before any data is written, so the content is not readable by others even for a moment.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size() || !file.commit()) {
        return std::unexpected(file.errorString());
    }
    return {};
}

}  // namespace

RichNotificationAttachmentProvider::RichNotificationAttachmentProvider(Options options)
    : options_(std::move(options)) {}

QString RichNotificationAttachmentProvider::defaultDirectory() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty()) {
        // A system without a cache location falls back to the temporary folder, which other users
        // may share; the ownership check in attachmentWrite() and sweep() matters most there.
        base = QDir::tempPath();
    }
    return base + QStringLiteral("/CorvantaNotificationAttachments");
}

bool RichNotificationAttachmentProvider::attachmentsEnabled(const QSettings* settings) {
    return settings == nullptr || settings->value(kEnabledKey, true).toBool();
}

// Depends on its arguments alone. The conference provider outranks the calendar's slug, and a
// location that is not blank turns the result into a map with the mark as its fallback.
RichNotificationAttachmentPlan RichNotificationAttachmentProvider::plan(
    const std::optional<QString>& providerSlug, const std::optional<QString>& conferenceProvider,
    const std::optional<QString>& location) {
    std::optional<RichNotificationMark> mark;
    if (providerSlug) {
        const QString slug = providerSlug->toLower();
        if (slug.contains(u"google")) {
            mark = RichNotificationMark::asset(QStringLiteral("Google"));
        } else if (slug.contains(u"microsoft")) {
            mark = RichNotificationMark::asset(QStringLiteral("Microsoft"));
        }
    }
    // Replaces whatever the slug chose, even by the general symbol: slug "microsoft" with provider
    // "zoom" ends as "video.fill". An unknown slug, in contrast, gives no mark.
    if (conferenceProvider) {
        const QString provider = conferenceProvider->toLower();
        if (provider.contains(u"google") || provider.contains(u"meet")) {
            mark = RichNotificationMark::asset(QStringLiteral("Google"));
        } else if (provider.contains(u"microsoft") || provider.contains(u"teams")) {
            mark = RichNotificationMark::asset(QStringLiteral("Microsoft"));
        } else {
            mark = RichNotificationMark::systemSymbol(QStringLiteral("video.fill"));
        }
    }
    if (location) {
        const QString trimmed = location->trimmed();
        if (!trimmed.isEmpty()) {
            return RichNotificationAttachmentPlan::map(trimmed, mark);
        }
    }
    return mark ? RichNotificationAttachmentPlan::image(*mark)
                : RichNotificationAttachmentPlan::none();
}

QString RichNotificationAttachmentProvider::attachmentFilename(const QString& identifier) {
    QString out;
    qsizetype kept = 0;
    // Walks whole code points, so a character stored as a surrogate pair counts once towards the
    // limit and becomes one "_" rather than two.
    for (const char32_t c : identifier.toUcs4()) {
        if (kept == kMaxFilenameCharacters) {
            break;
        }
        const QChar::Category category = QChar::category(c);
        // Dots and slashes are not kept, so an identifier cannot lead out of the folder:
        // "../../etc/passwd" becomes "______etc_passwd". Combining marks stay, or a decomposed
        // accented letter would fall apart into a letter and "_".
        const bool keep = QChar::isLetterOrNumber(c) || category == QChar::Mark_NonSpacing ||
                          category == QChar::Mark_SpacingCombining ||
                          category == QChar::Mark_Enclosing || c == U'-' || c == U'_';
        if (keep) {
            out.append(QString::fromUcs4(&c, 1));
        } else {
            out.append(u'_');
        }
        ++kept;
    }
    return out + QStringLiteral(".png");
}

QString RichNotificationAttachmentProvider::normalizedLocation(const QString& location) {
    return location.simplified().toLower();
}

bool RichNotificationAttachmentProvider::isMappableLocation(const QString& location) {
    // Matched anywhere in the normalized text, so the phrases must be lower-case with single
    // blanks: "Phone   Call" is found as "phone call".
    static const QStringList unmappable = {
        QStringLiteral("http://"),    QStringLiteral("https://"),       QStringLiteral("www."),
        QStringLiteral("zoom"),       QStringLiteral("google meet"),    QStringLiteral("teams"),
        QStringLiteral("webex"),      QStringLiteral("virtual"),        QStringLiteral("online"),
        QStringLiteral("phone call"), QStringLiteral("conference call")};
    const QString key = normalizedLocation(location);
    if (key.size() < 3) {
        return false;
    }
    for (const auto& phrase : unmappable) {
        if (key.contains(phrase)) {
            return false;
        }
    }
    return true;
}

std::optional<QByteArray> RichNotificationAttachmentProvider::markImageData(
    const RichNotificationMark& mark) {
    QImage image(kMarkSize, kMarkSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before anything is drawn.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (mark.kind == RichNotificationMark::Kind::asset && mark.name == u"Google") {
        drawArcsMark(p);
    } else if (mark.kind == RichNotificationMark::Kind::asset && mark.name == u"Microsoft") {
        drawSquaresMark(p);
    } else if (mark.kind == RichNotificationMark::Kind::systemSymbol &&
               mark.name == u"video.fill") {
        drawVideoSymbol(p);
    } else {
        return std::nullopt;
    }
    // Ends painting before the image is read for encoding.
    p.end();
    return attachmentPng(image);
}

std::optional<QByteArray> RichNotificationAttachmentProvider::imageData(
    const RichNotificationAttachmentPlan& plan) {
    switch (plan.kind) {
        case RichNotificationAttachmentPlan::Kind::none:
            return std::nullopt;
        case RichNotificationAttachmentPlan::Kind::image:
            return plan.mark ? markImageData(*plan.mark) : std::nullopt;
        case RichNotificationAttachmentPlan::Kind::map:
            break;
    }
    const QString key = normalizedLocation(plan.location);
    // Looked up before the limit is checked, so a location that worked keeps its map after all
    // four tries are spent.
    if (const auto cached = mapDataByLocation_.constFind(key);
        cached != mapDataByLocation_.constEnd()) {
        return *cached;
    }
    // The limit counts tries, not successes. A location that cannot be mapped is turned away
    // before it uses one of them.
    if (options_.mapSnapshot && isMappableLocation(plan.location) &&
        !attemptedMapLocations_.contains(key) && attemptedMapLocations_.size() < kMaxMapLocations) {
        // Recorded before the call, so a failed location is not asked for again in this run.
        attemptedMapLocations_.insert(key);
        if (auto data = options_.mapSnapshot(plan.location.trimmed())) {
            mapDataByLocation_.insert(key, *data);
            return data;
        }
    }
    return plan.mark ? markImageData(*plan.mark) : std::nullopt;
}

NotificationAttachmentStep::Attached RichNotificationAttachmentProvider::attach(
    const NotificationRequest& request) {
    if (!attachmentsEnabled(options_.settings)) {
        return {request, std::nullopt};
    }
    const auto slug = attachmentText(request.userInfo, kProviderSlugKey);
    const auto provider = attachmentText(request.userInfo, kConferenceProviderKey);
    const auto location = attachmentText(request.userInfo, kLocationKey);
    const auto data = imageData(plan(slug, provider, location));
    if (!data) {
        return {request, std::nullopt};
    }
    const QString filename = attachmentFilename(request.identifier);
    // Entered before the write, so a sweep that runs before the request is listed as pending keeps
    // the file.
    inFlight_.insert(filename);
    if (const auto written = attachmentWrite(options_.directory, filename, *data); !written) {
        // The failure result carries no filename, so no later finished() call could release this
        // entry.
        inFlight_.remove(filename);
        qCWarning(lcNotifications).noquote()
            << QStringLiteral("[Notifications] rich attachment unavailable: ") + written.error();
        return {request, std::nullopt};
    }
    NotificationRequest withPicture = request;
    withPicture.attachmentPath = options_.directory + u'/' + filename;
    return {withPicture, filename};
}

// Only ends the protection; the file itself goes in a later sweep unless a request still names it.
void RichNotificationAttachmentProvider::finished(const QString& filename) {
    inFlight_.remove(filename);
}

void RichNotificationAttachmentProvider::sweep(const QList<NotificationRequest>& pending,
                                               const QList<NotificationRequest>& delivered) {
    QSet<QString> keep = inFlight_;
    for (const auto* list : {&pending, &delivered}) {
        for (const auto& r : *list) {
            // Uses the same naming as attach(), so identifiers that were cut to the same name keep
            // their shared file while either is listed.
            keep.insert(attachmentFilename(r.identifier));
        }
    }
    const QDir dir(options_.directory);
    // Checked again before deleting, since the folder may have been replaced by a link since the
    // last write.
    if (!dir.exists() || !isOwnFolder(options_.directory)) {
        return;
    }
    // Hidden and system entries are included so that odd leftovers go too; subfolders are not
    // listed and stay.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!keep.contains(name)) {
            (void)QFile::remove(dir.filePath(name));
        }
    }
}

}  // namespace corvanta::desktop
