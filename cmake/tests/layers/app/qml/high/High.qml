import QtQuick
import Scratch.Low

Item {}
