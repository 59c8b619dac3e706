import QtQuick
import Scratch.High as High

Item {}
