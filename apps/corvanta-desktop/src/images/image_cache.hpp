#pragma once

#include <QCache>
#include <QImage>
#include <QString>
#include <atomic>
#include <mutex>
#include <optional>

#include "models/catalogue.hpp"

namespace corvanta::desktop {

// Images decoded from image text (SVG markup, base64 PNG logos), so that a view drawn again
// and again decodes each text once. In memory only, at most `kCapacity` images; the least
// recently used leaves first. Keys hold the whole source text, so two texts never share an
// entry, however their hashes compare. Safe to use from any thread.
class ImageCache {
  public:
    static constexpr int kCapacity = 256;
    // SVG markup is drawn at its own size, scaled down to fit this many pixels a side.
    static constexpr int kMaxSide = 2048;

    ImageCache();

    // The cache of the process, made on first use.
    static ImageCache& shared();

    // "svg:" and "png:" followed by the whole source text.
    static QString svgKey(const QString& markup);
    static QString pngKey(const QString& base64);

    [[nodiscard]] std::optional<QImage> lookup(const QString& key) const;
    // Replaces any image under the key.
    void store(const QString& key, const QImage& image);
    [[nodiscard]] int count() const;
    // How many times SVG markup was handed to the renderer (cache hits and refused markup do
    // not count).
    [[nodiscard]] int svgDecodeCount() const { return svgDecodes_.load(); }

    // The image of SVG markup: from the cache, else checked (`svgMarkupAcceptable`: the size
    // cap, no external reference), decoded and stored. Markup that is refused or does not
    // decode is not remembered and gives nothing.
    std::optional<QImage> imageForSvg(const QString& markup);
    // The image of a logo: "png" (in any letter case) from strict standard base64, "svg"
    // through `imageForSvg`; any other format, or content that does not decode, gives nothing.
    std::optional<QImage> imageForLogo(const SourceLogo& logo);

  private:
    mutable std::mutex mutex_;
    QCache<QString, QImage> images_;
    std::atomic<int> svgDecodes_{0};
};

}  // namespace corvanta::desktop
