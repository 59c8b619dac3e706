#pragma once

// Whether a generated text states only what it was given: every number it writes and every name
// it writes (a capitalised word within a sentence) must appear in the text the model read.

#include <QString>
#include <QStringList>

namespace corvanta::desktop {

// The numbers (runs of digits) and names (words that begin with a capital letter and do not begin
// a sentence, "I" apart) of `generated` that appear nowhere in `source`, in order, each once.
// Names are compared without case; a number matches a whole run of digits of the source.
[[nodiscard]] QStringList ungroundedMentions(const QString& generated, const QString& source);

}  // namespace corvanta::desktop
