// The attachments of the open conversation's rows: a missing attachment list fetched again
// when a row is first expanded, the body's images embedded (and left out of the list), and each
// expanded card's attachment list.

#include "data/deliver_when_done.hpp"
#include "mailrender/inline_message_content.hpp"
#include "sync/transfer/attachment_cache.hpp"
#include "thread/detail/attachment_list.hpp"
#include "thread/detail/attachment_preview.hpp"
#include "thread/detail/thread_detail_controller.hpp"

namespace corvanta::desktop {

namespace {

// Lets code that knows only the InlineImageContent interface use the mail renderer's static
// functions. It has no state of its own, and results, including an empty optional, are passed on
// unchanged.
class MailInlineImageContent final : public InlineImageContent {
  public:
    QSet<QString> referencedInlineImages(const QList<MessageFileAttachment>& attachments,
                                         const QString& messageData) override {
        return InlineMessageContent::referencedInlineImages(attachments, messageData);
    }
    QSet<QString> unreferencedImageAttachments(const QList<MessageFileAttachment>& attachments,
                                               const QSet<QString>& excluding) override {
        return InlineMessageContent::unreferencedImageAttachments(attachments, excluding);
    }
    std::optional<QString> replacingInlineImages(
        const QString& messageData, const QHash<QString, QString>& replacements) override {
        return InlineMessageContent::embedInlineImages(messageData, replacements);
    }
    std::optional<QString> appendingImagePreviews(const QList<ImagePreview>& previews,
                                                  const QString& messageData) override {
        QList<InlineMessageContent::EmbeddedImage> images;
        for (const ImagePreview& p : previews) {
            // Filled by position: id, file name, data URL have to stay in the field order of
            // EmbeddedImage.
            images.push_back({p.attachmentId, p.filename, p.dataUrl});
        }
        return InlineMessageContent::appendImageFigures(messageData, images);
    }
};

}  // namespace

std::shared_ptr<InlineImageContent> mailInlineImageContent() {
    return std::make_shared<MailInlineImageContent>();
}

// An absent attachment list differs from an empty one: an empty list is a known answer and is
// published at once, while an absent one is fetched first if there is a cache. Either way the
// message ends in publishHydrated().
void ThreadDetailController::completeHydration(Message message) {
    if (message.attachments || !services_.attachments) {
        publishHydrated(message);
        return;
    }
    // Stored before attachment lists were kept: the provider builds it again. A failure (sync
    // stopped) leaves it absent: no list, no images.
    loading_.insert(message.id);
    // The callback holds its own share of this flag, so it can test it before touching any member
    // of the controller.
    const std::shared_ptr<bool> alive = alive_;
    thenOn(this, services_.attachments->refreshAttachmentMetadata(message.id),
           [this, alive, message](
               const std::expected<QList<MessageFileAttachment>, AttachmentAccessError>& list) {
               if (!*alive) {
                   return;
               }
               loading_.remove(message.id);
               Message shown = message;
               if (list) {
                   shown.attachments = *list;
               }
               publishHydrated(shown);
           });
}

// Publishes in two steps: the body is shown right away, then replaced once its images are
// resolved. Until then bodyImageIds holds every candidate image, so an image does not appear in
// the list and then vanish into the body.
void ThreadDetailController::publishHydrated(const Message& message) {
    Prepared prepared{message, displayContentOf(message), {}, false, ++hydrations_, message.data};
    const QList<MessageFileAttachment> attachments =
        message.attachments.value_or(QList<MessageFileAttachment>());
    // Every image leaves the list at once; the ones the body cannot show come back after.
    const QSet<QString> referenced =
        InlineMessageContent::referencedInlineImages(attachments, message.data);
    // The second call is given the ids already referenced, so it looks for images the body does
    // not mention; the union covers both kinds.
    prepared.bodyImageIds =
        referenced | InlineMessageContent::unreferencedImageAttachments(attachments, referenced);
    prepared.resolvingImages =
        message.attachments && services_.attachments && !prepared.bodyImageIds.isEmpty();
    // Taken out before the asynchronous part; the load number is what the callback later compares
    // with the stored row.
    const bool resolve = prepared.resolvingImages;
    const quint64 load = prepared.load;
    // Stored before resolving starts, because the callback finds its row through hydrated_.
    hydrated_.insert(message.id, prepared);
    rowChanged(message.id);
    if (!resolve) {
        return;
    }
    const std::shared_ptr<bool> alive = alive_;
    thenOn(this, services_.attachments->resolveBodyImages(message),
           [this, alive, id = message.id, load](const ResolvedBodyImages& resolved) {
               if (!*alive) {
                   return;
               }
               // Searched afresh, as the hash may have changed during the wait. If load 7 is still
               // resolving when the row is hydrated again as load 8, the answer for 7 is dropped.
               auto it = hydrated_.find(id);
               // The row was given a newer body meanwhile.
               if (it == hydrated_.end() || it->load != load) {
                   return;
               }
               // All fields are replaced before rowChanged(), so whoever reads the row sees body
               // and list agree. Ids missing from shownAttachmentIds return to the attachment
               // list.
               it->message = resolved.message;
               it->content = displayContentOf(resolved.message);
               it->bodyImageIds = resolved.shownAttachmentIds;
               it->resolvingImages = false;
               rowChanged(id);
           });
}

AttachmentPreview* ThreadDetailController::attachmentPreview() const {
    return services_.preview;
}

// The attachments in their original order, minus those the body shows. A message not hydrated yet
// has no body image ids, so nothing is held back.
QList<MessageFileAttachment> ThreadDetailController::visibleAttachments(int row) const {
    const Message shown = displayedMessage(row);
    if (!shown.attachments) {
        return {};
    }
    const QSet<QString> inBody = bodyImageAttachmentIds(shown.id);
    QList<MessageFileAttachment> out;
    for (const MessageFileAttachment& a : *shown.attachments) {
        if (!inBody.contains(a.id)) {
            out << a;
        }
    }
    return out;
}

QSet<QString> ThreadDetailController::bodyImageAttachmentIds(const QUuid& id) const {
    const auto it = hydrated_.constFind(id);
    return it != hydrated_.constEnd() ? it->bodyImageIds : QSet<QString>();
}

bool ThreadDetailController::isResolvingBodyImages(const QUuid& id) const {
    const auto it = hydrated_.constFind(id);
    return it != hydrated_.constEnd() && it->resolvingImages;
}

// Brings one card's list in line with its row: created, updated or removed. A collapsed row counts
// as having nothing to list, so collapsing a card discards its list along with its error line.
void ThreadDetailController::syncAttachmentList(int row) {
    const QUuid id = sorted_.at(row).id;
    const QList<MessageFileAttachment> listed =
        isExpanded(row) ? visibleAttachments(row) : QList<MessageFileAttachment>();
    MessageAttachmentList* list = attachmentLists_.value(id);
    if (listed.isEmpty()) {
        // A list that leaves the card starts afresh when it comes back.
        if (list != nullptr) {
            // Out of the hash first, so that no later lookup finds it; the deletion waits for the
            // event loop because a view or one of the list's own signals may still be using it.
            attachmentLists_.remove(id);
            list->deleteLater();
        }
        return;
    }
    if (list != nullptr) {
        // The same object is kept, and with it the running downloads and the error line.
        list->setAttachments(listed);
        return;
    }
    AttachmentActions actions;
    // Without a cache fileOf stays empty, which the list answers with an error message instead of
    // a fetch.
    if (services_.attachments) {
        actions.fileOf = attachmentFilesOf(services_.attachments);
    }
    if (ThreadDesktop* const desktop = services_.desktop) {
        actions.openFile = [desktop](const QUrl& file) { return desktop->openFile(file); };
    }
    actions.preview = services_.preview;
    // The controller is the parent and owns the list; the hash only holds plain pointers.
    attachmentLists_.insert(id, new MessageAttachmentList(std::move(actions), id, listed, this));
}

// The first pass syncs the rows present, the second drops lists whose message has left sorted_,
// which the first cannot reach.
void ThreadDetailController::syncAttachmentLists() {
    QSet<QUuid> shown;
    for (int i = 0; i < sorted_.size(); ++i) {
        shown.insert(sorted_.at(i).id);
        syncAttachmentList(i);
    }
    for (auto it = attachmentLists_.begin(); it != attachmentLists_.end();) {
        if (!shown.contains(it.key())) {
            // The value is used before erase(), which invalidates this iterator and returns the
            // next one.
            it.value()->deleteLater();
            it = attachmentLists_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace corvanta::desktop
