// Reads arbitrary bytes as a capability configuration document, with exact and with snake_case
// keys. Whatever is accepted must write back to a document that reads, exactly, as an equal
// value and writes the same again; whatever is refused carries a reason. Deep nesting is refused,
// never followed.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "models/capability_configuration.hpp"

using namespace corvanta::desktop;

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const QJsonValue value = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    for (const KeyForm keys : {KeyForm::exact, KeyForm::fromSnakeCase}) {
        const JsonCoder coder{.dates = DateForm::secondsSince1970, .keys = keys};
        const auto config = readSourceCapabilityConfiguration(value, coder);
        if (!config) {
            check(!config.error().message.isEmpty());
            continue;
        }
        const QJsonObject written = writeSourceCapabilityConfiguration(*config);
        const auto again = readSourceCapabilityConfiguration(written, JsonCoder{});
        check(again.has_value());
        check(*again == *config);
        check(writeSourceCapabilityConfiguration(*again) == written);
    }
    return 0;
}
