#pragma once

#include <QString>

namespace corvanta::desktop {

// The longest reply conversation and sent mail the model is given, in characters.
inline constexpr int kDraftInputLimit = 1200;

// The text as one line (tags and style removed, references decoded, white-space runs made one
// space), at most `limit` characters. A longer text keeps its end, where a thread's latest
// message is, and the cut is marked with "..." in front.
[[nodiscard]] QString condensedTail(const QString& text, int limit);

// A reply draft's conversation as the model reads it: each line as `condensedTail` makes it
// (without a limit), blank-line runs made one blank line, so the messages, their greetings and
// their sign-offs stay apart. At most `limit` characters: a longer text keeps its end, from the
// first paragraph (else line) that starts in the part kept, after "..." and a blank line.
[[nodiscard]] QString draftInputTail(const QString& text, int limit);

// The moment as an RFC 3339 date-time in the computer's local time with its offset, whole
// seconds: 2026-06-15T18:00:00+12:00. The model reads "today" and "tomorrow" from it.
[[nodiscard]] QString localTodayText(double secondsSince1970);

}  // namespace corvanta::desktop
