#pragma once

// A one-shot effect of a painted item (a bounce, a cross-fade): started when a value changes, it
// repaints the item each frame for its duration and then stops. An item that never changes
// makes no timer, so a long list of rows costs nothing for its effects until one plays. Effects
// do not start while motion is reduced, nor while the item is still being made.

#include <QElapsedTimer>
#include <QQuickItem>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/theme.hpp"

namespace corvanta::desktop {

class PaintedEffect {
  public:
    // A symbol's swap with its bounce, and the read state's cross-fade.
    static constexpr int kSwapMs = 300;
    static constexpr int kReadMs = 200;

    // Starts (or restarts) the effect for `ms` on `item` once the item is `complete`; false when
    // it does not play.
    bool start(QQuickItem* item, bool complete, int ms) {
        if (!complete || Theme::instance().reduceMotion()) {
            return false;
        }
        if (timer_ == nullptr) {
            timer_ = new QTimer(item);
            timer_->setInterval(16);
            QObject::connect(timer_, &QTimer::timeout, item, [this, item] {
                if (!running()) {
                    timer_->stop();
                }
                item->update();
            });
        }
        duration_ = ms;
        clock_.start();
        timer_->start();
        item->update();
        return true;
    }

    [[nodiscard]] bool running() const { return clock_.isValid() && clock_.elapsed() < duration_; }

    // How far the effect is, from 0 to 1; 1 when it is not playing.
    [[nodiscard]] double progress() const {
        if (!running() || duration_ <= 0) {
            return 1.0;
        }
        return std::clamp(double(clock_.elapsed()) / duration_, 0.0, 1.0);
    }

    // The ease-in-out curve of a progress.
    static double easeInOut(double t) { return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t); }
    // A bounce's scale at a progress: up by `by` half-way, back to 1 at the end (a 24-point
    // symbol keeps inside its cell's padding).
    static double bounce(double t, double by = 0.15) {
        return 1.0 + by * std::sin(std::numbers::pi * t);
    }

  private:
    QElapsedTimer clock_;
    int duration_ = 0;
    QTimer* timer_ = nullptr;  // the item's child
};

}  // namespace corvanta::desktop
