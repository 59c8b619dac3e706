#pragma once

// What the digest card reads beside the digest service, held by the test.

#include <QFuture>
#include <QString>
#include <optional>

#include "today/daily_digest_card.hpp"

namespace corvanta::desktop::testing {

// The model loaded while `modelReady`; `name`, `peak` (answered at once) and `travel` as set.
class HeldDigestReads final : public DigestCardReads {
  public:
    bool modelReady = true;
    std::optional<QString> name;
    std::optional<PeakProductivityWindow> peak;
    std::optional<TravelAdvisory> travel;

    bool isModelReady() const override { return modelReady; }
    std::optional<QString> firstName() const override { return name; }
    QFuture<std::optional<PeakProductivityWindow>> peakWindow() override {
        return QtFuture::makeReadyFuture(peak);
    }
    std::optional<TravelAdvisory> travelAdvisory() const override { return travel; }
};

}  // namespace corvanta::desktop::testing
