#include "filters/saved_inbox_view.hpp"

#include <QJsonArray>
#include <QJsonDocument>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {
namespace {

QSet<QUuid> sourceIdsOf(const std::string& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return {};
    }
    QSet<QUuid> out;
    for (const QJsonValue& value : document.array()) {
        const std::optional<QUuid> id =
            value.isString() ? parseUuid(QStringView(value.toString())) : std::nullopt;
        if (!id) {
            return {};
        }
        out.insert(*id);
    }
    return out;
}

std::optional<QString> textOf(const std::optional<std::string>& text) {
    return text ? std::optional(QString::fromStdString(*text)) : std::nullopt;
}

}  // namespace

std::optional<SavedInboxView> SavedInboxView::fromCore(const corvanta_core::SavedView& row) {
    const std::optional<QUuid> id = parseUuid(std::string_view(row.id));
    if (!id) {
        return std::nullopt;
    }
    auto filter = SerializableMessageFilter::fromJson(QByteArray::fromStdString(row.filter_json));
    if (!filter) {
        return std::nullopt;
    }
    SavedInboxView view;
    view.id = *id;
    view.name = QString::fromStdString(row.name);
    view.filter = *filter;
    view.searchText = QString::fromStdString(row.search_text);
    view.sourceIds = sourceIdsOf(row.source_channel_ids_json);
    if (row.obligation) {
        view.obligation = obligationStatusFromText(QString::fromStdString(*row.obligation));
    }
    view.sortOrder = row.sort_order;
    view.pinned = row.pinned;
    view.icon = textOf(row.icon);
    view.createdAt = Instant{row.created_at};
    view.updatedAt = Instant{row.updated_at};
    return view;
}

corvanta_core::SavedView SavedInboxView::coreRecord() const {
    corvanta_core::SavedView row;
    row.id = uuidLower(id).toStdString();
    row.name = name.toStdString();
    row.filter_json = filter.toJson().toStdString();
    row.search_text = searchText.toStdString();
    QJsonArray sources;
    for (const QUuid& source : sourceIds) {
        sources.append(uuidUpper(source));
    }
    row.source_channel_ids_json =
        QJsonDocument(sources).toJson(QJsonDocument::Compact).toStdString();
    if (obligation) {
        row.obligation = toText(*obligation).toStdString();
    }
    row.sort_order = sortOrder;
    row.pinned = pinned;
    if (icon) {
        row.icon = icon->toStdString();
    }
    row.created_at = createdAt.secondsSince1970;
    row.updated_at = updatedAt.secondsSince1970;
    return row;
}

QString SavedInboxView::commandId() const {
    return QStringLiteral("open-saved-view:") + uuidLower(id);
}

std::optional<SavedInboxView> savedInboxViewOf(const SavedViewDraft& draft) {
    const QString name = draft.name.trimmed();
    if (name.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<SavedInboxView>& active = draft.active;
    SavedInboxView view;
    view.id = active ? active->id : (draft.newId.isNull() ? QUuid::createUuid() : draft.newId);
    view.name = name;
    view.filter = SerializableMessageFilter(draft.filter);
    view.searchText = draft.searchText;
    view.sourceIds = draft.accountFilter;
    if (const auto* of = std::get_if<MessageFilter::OfObligation>(&draft.filter.selection)) {
        view.obligation = of->obligation;
    }
    view.sortOrder = active ? active->sortOrder : static_cast<double>(draft.viewCount);
    view.pinned = active ? active->pinned : true;
    view.icon = active ? active->icon : std::nullopt;
    view.createdAt = active ? active->createdAt : draft.now;
    view.updatedAt = draft.now;
    return view;
}

}  // namespace corvanta::desktop
