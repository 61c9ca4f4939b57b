pragma Singleton
import QtQuick

// The one colour palette every view takes its colours from.
QtObject {
    readonly property color transparent: "transparent"
    readonly property color brandColor: "#1890FF"
    readonly property color selectBackground: "#E6F7FF"
    readonly property color brandHover: "#40A9FF"
    readonly property color brandDisable: "#94C8FF"
    readonly property color brandClick: "#096DD9"
    readonly property color success: "#52C41A"
    readonly property color warning: "#FAAD14"
    readonly property color error: "#FF4D4F"
    readonly property color title: "#262626"
    readonly property color border: "#D9D9D9"
    readonly property color second: "#8C8C8C"
    readonly property color disable: "#BFBFBF"
    readonly property color disable2: "#DFDFDF"
    readonly property color dividers: "#F0F0F0"
    readonly property color background: "#F5F5F5"
    readonly property color tableHeader: "#FAFAFA"
    readonly property color btnBackground: "#EBEBEB"
    readonly property color formBackColor: "#c2d2fd"
}
