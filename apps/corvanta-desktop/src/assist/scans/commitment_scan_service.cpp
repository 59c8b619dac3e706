#include "assist/scans/commitment_scan_service.hpp"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>

#include <qcoro/qcorofuture.h>

#include "assist/scans/readable_body.hpp"
#include "corvanta/conversation_text.hpp"
#include "corvanta/html_text.hpp"
#include "corvanta/text_keys.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"

namespace corvanta::desktop {

namespace core = corvanta_core;

namespace {

constexpr std::chrono::milliseconds kInitialDelay{120'000};
constexpr std::chrono::milliseconds kPassInterval{21'600'000};
constexpr std::chrono::milliseconds kRetryDelay{300'000};
constexpr double kFirstLookBack = 604'800;
constexpr std::uint32_t kKnownTitleLimit = 500;
constexpr std::uint32_t kSweepLimit = 200;

QString scanText(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// ---- cursor and lease ----------------------------------------------------------------------

bool CommitmentScanCursor::isBefore(double otherTimestamp, const QString& otherId) const {
    if (otherTimestamp != timestamp) {
        return timestamp < otherTimestamp;
    }
    return messageId < otherId;
}

QString CommitmentScanCursor::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("timestamp"), timestamp);
    o.insert(QStringLiteral("messageId"), messageId);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

std::optional<CommitmentScanCursor> CommitmentScanCursor::fromJson(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    const QJsonValue t = o.value(QStringLiteral("timestamp"));
    const QJsonValue id = o.value(QStringLiteral("messageId"));
    if (!t.isDouble() || !id.isString()) {
        return std::nullopt;
    }
    return CommitmentScanCursor{t.toDouble(), id.toString()};
}

bool CommitmentScanLease::matches(const std::optional<QUuid>& userId, qint64 currentGeneration,
                                  const std::shared_ptr<core::StorageHandle>& live) const {
    return userId.has_value() && *userId == accountId && currentGeneration == generation &&
           live != nullptr && live == storage;
}

// ---- the service ---------------------------------------------------------------------------

CommitmentScanService::CommitmentScanService(ScanCatalogue& catalogue, ScanModel& model,
                                             Environment environment, QObject* parent)
    : QObject(parent), catalogue_(catalogue), model_(model), env_(std::move(environment)) {
    if (!env_.schedule) {
        env_.schedule = qtimerScheduler(this);
    }
    if (!env_.now) {
        env_.now = systemNow;
    }
}

CommitmentScanService::~CommitmentScanService() {
    reset();
}

void CommitmentScanService::log(const QString& line) const {
    if (env_.log) {
        env_.log(line);
    } else {
        qWarning().noquote() << line;
    }
}

Instant CommitmentScanService::now() const {
    return env_.now();
}

std::function<void()> CommitmentScanService::after(std::chrono::milliseconds delay,
                                                   std::function<void()> work) {
    return env_.schedule(delay, std::move(work));
}

void CommitmentScanService::start() {
    if (started_) {
        return;
    }
    started_ = true;
    const qint64 generation = storageGeneration_->load();
    cancelInitial_ = after(kInitialDelay, [self = QPointer(this), generation] {
        if (!self || self->storageGeneration_->load() != generation) {
            return;
        }
        QCoro::Task<> task = [](QPointer<CommitmentScanService> svc,
                                qint64 started) -> QCoro::Task<> {
            QCoro::Task<> sweep = svc->runDuplicateSweepIfNeeded();
            co_await std::move(sweep);
            if (!svc || svc->storageGeneration_->load() != started) {
                co_return;
            }
            QCoro::Task<> pass = svc->runScan();
            co_await std::move(pass);
        }(self, generation);
        (void)task;
    });
    armTimer();
}

void CommitmentScanService::armTimer() {
    cancelTimer_ = after(kPassInterval, [self = QPointer(this)] {
        if (!self || !self->started_) {
            return;
        }
        self->armTimer();
        QCoro::Task<> task = self->runScan();
        (void)task;
    });
}

void CommitmentScanService::reset() {
    storageGeneration_->fetch_add(1);
    started_ = false;
    for (std::function<void()>* cancel : {&cancelTimer_, &cancelInitial_, &cancelRetry_}) {
        if (*cancel) {
            std::exchange(*cancel, {})();
        }
    }
    activeScanId_.reset();
}

std::optional<CommitmentScanLease> CommitmentScanService::takeLease() const {
    const std::optional<QUuid> user = env_.account.currentUserId();
    auto storage = env_.account.core();
    if (!user || !storage) {
        return std::nullopt;
    }
    return CommitmentScanLease{*user, storageGeneration_->load(), std::move(storage)};
}

bool CommitmentScanService::isCurrent(const CommitmentScanLease& lease) const {
    return lease.matches(env_.account.currentUserId(), storageGeneration_->load(),
                         env_.account.core());
}

std::function<bool()> CommitmentScanService::blockFence(const CommitmentScanLease& lease) const {
    // Inside the block the open database can only change between blocks, so a check there and
    // the write after it see the same account.
    return [generation = storageGeneration_, lease, core = env_.account.core] {
        return generation->load() == lease.generation && core() == lease.storage;
    };
}

void CommitmentScanService::scheduleRetry() {
    if (cancelRetry_) {
        return;
    }
    cancelRetry_ = after(kRetryDelay, [self = QPointer(this)] {
        if (!self) {
            return;
        }
        self->cancelRetry_ = {};
        QCoro::Task<> task = self->runScan();
        (void)task;
    });
}

void CommitmentScanService::finishScan(const QUuid& id) {
    if (activeScanId_ == id) {
        activeScanId_.reset();
    }
}

QCoro::Task<> CommitmentScanService::runScan() {
    if (activeScanId_ || !model_.isResident()) {
        co_return;
    }
    const double idle = env_.secondsSinceLastInput ? env_.secondsSinceLastInput() : 0;
    if (idle < kIdleSeconds) {
        scheduleRetry();
        co_return;
    }
    const std::optional<CommitmentScanLease> lease = takeLease();
    if (!lease) {
        co_return;
    }
    const QUuid id = QUuid::createUuid();
    activeScanId_ = id;
    const QPointer self(this);
    if (isCurrent(*lease)) {
        QStringList addresses = catalogue_.ownEmailAddresses();
        std::sort(addresses.begin(), addresses.end());
        QCoro::Task<> processing = processCandidates(*lease, addresses);
        co_await std::move(processing);
    }
    if (self) {
        finishScan(id);
    }
}

QCoro::Task<std::optional<CommitmentScanCursor>> CommitmentScanService::loadCursor(
    CommitmentScanLease lease) {
    struct Loaded {
        bool fenced = false;
        std::optional<CommitmentScanCursor> cursor;
        std::optional<QString> readFailure;
        std::optional<QString> writeFailure;
    };
    auto out = std::make_shared<Loaded>();
    const auto fence = blockFence(lease);
    const CommitmentScanCursor initial{now().secondsSince1970 - kFirstLookBack, QString()};
    const QPointer self(this);
    const QFuture<void> ran1 = env_.database([out, fence, storage = lease.storage, initial] {
        if (!fence()) {
            out->fenced = true;
            return;
        }
        const auto stored = storage->get_automation_state(kCursorKey);
        if (!stored) {
            out->readFailure = scanText(stored.error().display());
            return;
        }
        if (*stored) {
            if (auto cursor = CommitmentScanCursor::fromJson(scanText(**stored))) {
                out->cursor = std::move(cursor);
                return;
            }
        }
        const auto written =
            storage->set_automation_state(kCursorKey, initial.toJson().toStdString());
        if (!written) {
            out->writeFailure = scanText(written.error().display());
            return;
        }
        out->cursor = initial;
    });
    co_await ran1;
    if (!self) {
        co_return std::nullopt;
    }
    if (out->readFailure) {
        log(QStringLiteral("[CommitmentScan] cursor read failed: ") + *out->readFailure);
    }
    if (out->writeFailure) {
        log(QStringLiteral("[CommitmentScan] cursor write failed: ") + *out->writeFailure);
    }
    co_return out->cursor;
}

QCoro::Task<> CommitmentScanService::processCandidates(CommitmentScanLease lease,
                                                       QStringList selfAddresses) {
    const QPointer self(this);
    QCoro::Task<std::optional<CommitmentScanCursor>> loading = loadCursor(lease);
    const std::optional<CommitmentScanCursor> loaded = co_await std::move(loading);
    if (!self || !loaded || selfAddresses.isEmpty() || !isCurrent(lease)) {
        co_return;
    }

    struct Read {
        std::vector<core::Message> candidates;
        std::vector<core::AssistSuggestion> known;
        std::optional<QString> candidateFailure;
        std::optional<QString> knownFailure;
        bool fenced = false;
    };
    auto read = std::make_shared<Read>();
    std::vector<std::string> addresses;
    for (const QString& a : selfAddresses) {
        addresses.push_back(a.toStdString());
    }
    const QFuture<void> ran2 = env_.database(
        [read, fence = blockFence(lease), storage = lease.storage, addresses, cursor = *loaded] {
            if (!fence()) {
                read->fenced = true;
                return;
            }
            auto candidates = storage->commitment_scan_candidates(
                addresses, cursor.timestamp, cursor.messageId.toStdString(), kPassLimit);
            if (!candidates) {
                read->candidateFailure = scanText(candidates.error().display());
                return;
            }
            read->candidates = std::move(*candidates);
            auto known = storage->list_commitment_suggestions(kKnownTitleLimit);
            if (!known) {
                read->knownFailure = scanText(known.error().display());
                return;
            }
            read->known = std::move(*known);
        });
    co_await ran2;
    if (!self) {
        co_return;
    }
    if (read->candidateFailure) {
        log(QStringLiteral("[CommitmentScan] candidate query failed: ") + *read->candidateFailure);
        co_return;
    }
    if (read->fenced || !isCurrent(lease)) {
        co_return;
    }
    if (read->knownFailure) {
        log(QStringLiteral("[CommitmentScan] suggestion read failed: ") + *read->knownFailure);
        co_return;
    }
    QStringList knownTitles;
    for (const core::AssistSuggestion& s : read->known) {
        knownTitles.append(scanText(s.title));
    }

    qint64 inserted = 0;
    qint64 processed = 0;
    qint64 skipped = 0;
    CommitmentScanCursor working = *loaded;
    for (const core::Message& message : read->candidates) {
        if (!isCurrent(lease)) {
            co_return;
        }
        QCoro::Task<std::optional<Found>> extracting =
            extractSuggestions(message, lease, knownTitles);
        const std::optional<Found> found = co_await std::move(extracting);
        if (!self) {
            co_return;
        }
        if (!found) {
            break;
        }
        const QString messageId = scanText(message.id);
        CommitmentScanCursor next = working;
        if (working.isBefore(message.timestamp, messageId)) {
            next = {message.timestamp, messageId};
        }
        if (!isCurrent(lease)) {
            break;
        }
        struct Commit {
            bool fenced = false;
            std::optional<QString> failure;
        };
        auto commit = std::make_shared<Commit>();
        const QFuture<void> ran3 =
            env_.database([commit, fence = blockFence(lease), storage = lease.storage,
                           suggestions = found->suggestions, text = next.toJson()] {
                if (!fence()) {
                    commit->fenced = true;
                    return;
                }
                const auto done = storage->commit_commitment_scan_result(suggestions, kCursorKey,
                                                                         text.toStdString());
                if (!done) {
                    commit->failure = scanText(done.error().display());
                }
            });
        co_await ran3;
        if (!self) {
            co_return;
        }
        if (commit->failure) {
            log(QStringLiteral("[CommitmentScan] result commit failed: ") + *commit->failure);
            break;
        }
        if (commit->fenced) {
            break;
        }
        inserted += static_cast<qint64>(found->suggestions.size());
        processed += 1;
        skipped += found->skipped;
        working = next;
    }
    if (inserted > 0 || skipped > 0) {
        log(QStringLiteral("[CommitmentScan] inserted %1 suggestion(s) from %2 sent message(s); "
                           "skipped %3 near-duplicate(s)")
                .arg(inserted)
                .arg(processed)
                .arg(skipped));
    }
}

QCoro::Task<std::optional<CommitmentScanService::Found>> CommitmentScanService::extractSuggestions(
    const core::Message& message, CommitmentScanLease lease, QStringList& knownTitles) {
    const std::optional<Message> converted = Conversions::appMessage(message);
    if (!converted) {
        co_return Found{};
    }
    const QString text =
        scanText(core::decode_html_entities(readableEmailBody(*converted).toStdString()));
    if (text.trimmed().isEmpty()) {
        co_return Found{};
    }
    const QPointer self(this);
    QCoro::Task<Extraction> extracting = model_.extractCommitments(text);
    const Extraction phrases = co_await std::move(extracting);
    if (!self || !phrases || !isCurrent(lease)) {
        co_return std::nullopt;
    }
    Found found;
    const QString sourcePrefix = scanText(message.id).toLower() + QLatin1Char(':');
    for (qsizetype i = 0; i < phrases->size(); ++i) {
        const QString& phrase = phrases->at(i);
        const std::string utf8 = phrase.toStdString();
        if (core::is_completed_report(utf8)) {
            ++found.skipped;
            continue;
        }
        const bool duplicate =
            std::any_of(knownTitles.cbegin(), knownTitles.cend(), [&utf8](const QString& title) {
                return core::is_near_duplicate(utf8, title.toStdString());
            });
        if (duplicate) {
            ++found.skipped;
            continue;
        }
        core::AssistSuggestion s;
        s.id = uuidLower(QUuid::createUuid()).toStdString();
        s.kind = "commitment";
        s.source_key = (sourcePrefix + QString::number(i)).toStdString();
        s.title = utf8;
        s.detail = (QStringLiteral("You wrote this in \u201C") + converted->title +
                    QStringLiteral("\u201D"))
                       .toStdString();
        s.created_at = now().secondsSince1970;
        s.status = "open";
        found.suggestions.push_back(std::move(s));
        knownTitles.append(phrase);
    }
    co_return found;
}

QCoro::Task<> CommitmentScanService::runDuplicateSweepIfNeeded() {
    const std::optional<CommitmentScanLease> lease = takeLease();
    if (!lease) {
        co_return;
    }
    struct Sweep {
        bool done = false;
        bool fenced = false;
        std::vector<std::string> ids;
        std::optional<QString> analysisFailure;
    };
    const QPointer self(this);
    auto sweep = std::make_shared<Sweep>();
    const QFuture<void> ran4 =
        env_.database([sweep, fence = blockFence(*lease), storage = lease->storage] {
            if (!fence()) {
                sweep->fenced = true;
                return;
            }
            const auto state = storage->get_automation_state(kSweepKey);
            if (state && *state && **state == "done") {
                sweep->done = true;
                return;
            }
            auto ids = storage->commitment_duplicate_suggestion_ids(kSweepLimit);
            if (!ids) {
                sweep->analysisFailure = scanText(ids.error().display());
                return;
            }
            sweep->ids = std::move(*ids);
        });
    co_await ran4;
    if (!self || sweep->done || sweep->fenced) {
        co_return;
    }
    if (sweep->analysisFailure) {
        log(QStringLiteral("[CommitmentScan] duplicate sweep analysis failed: ") +
            *sweep->analysisFailure);
        co_return;
    }
    if (!isCurrent(*lease)) {
        co_return;
    }
    auto failure = std::make_shared<std::optional<QString>>();
    auto committed = std::make_shared<bool>(false);
    const QFuture<void> ran5 = env_.database([failure, committed, fence = blockFence(*lease),
                                              storage = lease->storage, ids = sweep->ids] {
        if (!fence()) {
            return;
        }
        const auto done = storage->finish_commitment_duplicate_sweep(ids, kSweepKey);
        if (!done) {
            *failure = scanText(done.error().display());
            return;
        }
        *committed = true;
    });
    co_await ran5;
    if (!self) {
        co_return;
    }
    if (*failure) {
        log(QStringLiteral("[CommitmentScan] duplicate sweep commit failed: ") + **failure);
    } else if (*committed && !sweep->ids.empty()) {
        log(QStringLiteral("[CommitmentScan] duplicate sweep dismissed %1 open commitment "
                           "suggestion(s)")
                .arg(sweep->ids.size()));
    }
}

}  // namespace corvanta::desktop

#include "moc_commitment_scan_service.cpp"
