/*
 * Lets transfer tests script an attachment engine and check what was logged. Each engine call
 * takes the mutex, records the request and then answers: with `failure` if one is set, otherwise
 * from the prepared files or metadata. Recording comes first, so failed requests are visible too.
 */
#pragma once

// Shared by the transfer tests: a capture of the "app" log lines, from any thread, and a
// provider engine serving attachments from a table.

#include <QMutex>
#include <map>

#include "store/store_testutil.hpp"
#include "sync/transfer/attachment_cache.hpp"

namespace corvanta::desktop::testing {

// The "app" category the transfers log to.
class TransferLogCapture : public CategoryLogCapture {
  public:
    TransferLogCapture() : CategoryLogCapture("app") {}
};

// Serves attachments from a table; records every request.
class FakeAttachmentEngine final : public AttachmentEngine {
  public:
    std::expected<corvanta_core::DownloadedAttachment, corvanta_core::AttachmentError>
    download_attachment(const std::string& message_id, const std::string& attachment_id) override {
        QMutexLocker lock(&mutex);
        // Message and attachment id joined by a bar, so "m1" and "a2" are recorded as "m1|a2".
        downloads.push_back(QString::fromStdString(message_id + "|" + attachment_id));
        if (failure) {
            return std::unexpected(corvanta_core::AttachmentError{
                {corvanta_core::AttachmentErrorKind::Failed, *failure, {}}});
        }
        // Looked up by attachment id alone; the message id is recorded but does not affect the
        // answer.
        const auto found = files.find(attachment_id);
        if (found == files.end()) {
            return std::unexpected(corvanta_core::AttachmentError{
                {corvanta_core::AttachmentErrorKind::Failed, "no such attachment", {}}});
        }
        // The name and type are the same for every attachment; only the bytes come from the table.
        return corvanta_core::DownloadedAttachment{"ignored.bin", "application/x-ignored",
                                                   found->second};
    }
    std::expected<corvanta_core::AttachmentMetadataResult, corvanta_core::AttachmentError>
    refresh_message_attachments(const std::string& message_id) override {
        QMutexLocker lock(&mutex);
        refreshedFor = QString::fromStdString(message_id);
        if (failure) {
            return std::unexpected(corvanta_core::AttachmentError{
                {corvanta_core::AttachmentErrorKind::Failed, *failure, {}}});
        }
        return corvanta_core::AttachmentMetadataResult{metadata};
    }

    // Returns a copy made under the lock, so a test can look while downloads still run on other
    // threads.
    QStringList downloadsMade() {
        QMutexLocker lock(&mutex);
        return downloads;
    }

    QMutex mutex;
    std::map<std::string, std::vector<std::uint8_t>> files;
    // Being set is what counts: even an empty text makes both calls fail.
    std::optional<std::string> failure;
    std::string metadata;
    QStringList downloads;
    QString refreshedFor;
};

}  // namespace corvanta::desktop::testing
