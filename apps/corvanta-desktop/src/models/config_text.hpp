#pragma once

#include <QString>

namespace corvanta::desktop {

// A text of a configuration record: held and written as given, equal to another when both are
// the same Unicode text (canonically equivalent sequences, such as a precomposed "é" and "e"
// with a combining accent, are equal).
class ConfigText {
  public:
    ConfigText() = default;
    ConfigText(QString text) : text_(std::move(text)) {}  // NOLINT(google-explicit-constructor)
    ConfigText(const char* text) : text_(QString::fromUtf8(text)) {}  // NOLINT

    [[nodiscard]] const QString& text() const { return text_; }
    operator const QString&() const { return text_; }  // NOLINT(google-explicit-constructor)

    friend bool operator==(const ConfigText& a, const ConfigText& b) {
        return a.text_ == b.text_ || a.text_.normalized(QString::NormalizationForm_C) ==
                                         b.text_.normalized(QString::NormalizationForm_C);
    }

  private:
    QString text_;
};

}  // namespace corvanta::desktop
