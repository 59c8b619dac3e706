#pragma once

#include <QImage>

namespace corvanta::desktop {

// True once something other than the empty background is on the screen: the screenshot tests
// wait for this before they save the screen.
inline bool screenshotShowsSomething(const QImage& image) {
    if (image.isNull()) {
        return false;
    }
    const QRgb background = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            if (image.pixel(x, y) != background) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace corvanta::desktop
