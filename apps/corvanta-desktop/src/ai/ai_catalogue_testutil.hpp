#pragma once

// Shared by the AI service's tests: the device and the cloud's catalogue as the test sets them.

#include <QFuture>

#include "ai/ai_service.hpp"

namespace corvanta::desktop::testing {

// Answers `device` and `cloud`, every fetch counted.
class FakeAiCatalogue final : public AiCatalogueSource {
  public:
    DeviceCapabilities device;
    AIService::CatalogResult cloud = QList<AIModel>{};
    int fetches = 0;

    DeviceCapabilities probeDevice() override { return device; }
    QFuture<AIService::CatalogResult> fetchCatalog(const DeviceCapabilities&) override {
        ++fetches;
        return QtFuture::makeReadyFuture(cloud);
    }
};

}  // namespace corvanta::desktop::testing
