#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <utility>

#include "models/json_fields.hpp"

namespace corvanta::desktop {

// One page of a list the cloud returns: {"items", "total", "limit", "offset"}, every key
// required and always written; other keys are ignored.
template <class T>
struct ListResponse {
    QList<T> items;
    qint64 total = 0;
    qint64 limit = 0;
    qint64 offset = 0;

    friend bool operator==(const ListResponse&, const ListResponse&) = default;
};

// `readOne(const QJsonValue&, const JsonCoder&) -> JsonResult<T>` reads one element. The page
// fails as a whole when any element or count fails: no partial list.
template <class T, class ReadOne>
JsonResult<ListResponse<T>> readListResponse(const QJsonValue& v, const JsonCoder& coder,
                                             ReadOne readOne) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    ListResponse<T> page;
    page.items = r->required(QStringLiteral("items"), [&coder, &readOne](const QJsonValue& x) {
        return readArray<T>(x,
                            [&coder, &readOne](const QJsonValue& e) { return readOne(e, coder); });
    });
    page.total = r->integer(QStringLiteral("total"));
    page.limit = r->integer(QStringLiteral("limit"));
    page.offset = r->integer(QStringLiteral("offset"));
    return r->finish(std::move(page));
}

// `writeOne(const T&, const JsonCoder&) -> QJsonObject` writes one element.
template <class T, class WriteOne>
QJsonObject writeListResponse(const ListResponse<T>& page, const JsonCoder& coder,
                              WriteOne writeOne) {
    QJsonArray items;
    for (const T& item : page.items) {
        items.append(writeOne(item, coder));
    }
    JsonWriter w(coder);
    w.put(QStringLiteral("items"), QJsonValue(items));
    w.put(QStringLiteral("total"), page.total);
    w.put(QStringLiteral("limit"), page.limit);
    w.put(QStringLiteral("offset"), page.offset);
    return w.take();
}

}  // namespace corvanta::desktop
