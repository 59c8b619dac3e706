#pragma once

// The inbox list scenes the screen benchmarks load: the application's own list, and the least
// list of plain texts a frame can show, the floor beside it.

namespace corvanta_desktop_bench {

inline constexpr const char* kInboxListScene = R"(
import QtQuick
import Corvanta.Inbox
InboxThreadList { width: 420; height: 800 }
)";

// The least list a frame can show: one plain text per row.
inline constexpr const char* kBareListScene = R"(
import QtQuick
import Corvanta.Ui
ListView {
    width: 420
    height: 800
    clip: true
    cacheBuffer: 0
    delegate: Text {
        required property string display
        width: 420
        height: 58
        text: display
        textFormat: Text.PlainText
        font.pixelSize: Theme.subheadline
    }
}
)";

}  // namespace corvanta_desktop_bench
