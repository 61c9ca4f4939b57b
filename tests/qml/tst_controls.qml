import QtQuick
import QtQuick.Controls.Basic
import QtTest
import ZIDed 1.0
import "qrc:/qml/customComponents"

Item {
    id: root
    width: 800
    height: 600

    Component { id: spinComponent; WSSpinBox { } }
    Component { id: comboComponent; WSComboBox { } }
    Component { id: buttonComponent; WSReaderToolBarBtn { width: 32; height: 32 } }
    Component { id: inputComponent; WSInputDialog { } }
    Component { id: toastComponent; WSCustomToast { } }
    Component { id: loadingComponent; WSLoadingView { } }
    Component { id: dialogComponent; WSCustomDialog { } }
    Component { id: popMenuComponent; WSPopMenu { } }
    Component { id: navComponent; WSNavButton { width: 120; height: 36 } }
    Component { id: metricsComponent; TextMetrics { } }
    Component { id: fieldComponent; WSTextField { width: 200; height: 32 } }
    Component { id: searchComponent; WSSearchBar { width: 200; height: 32; visible: false } }
    Component { id: infoRowComponent; WSInfoRow { width: 300; height: 48 } }
    Component { id: checkComponent; WSCheckBox { width: 120; height: 20 } }
    Component { id: radioComponent; WSRadioButton { width: 120; height: 20 } }
    Component { id: colorButtonComponent; WSColorSelectButton { width: 32; height: 28 } }
    Component { id: pageFieldComponent; WSPageField { pageCount: 12; property int page: 1; text: String(page); onTextEdited: { var n = typedValue(); if (n > 0) page = n } } }

    SignalSpy { id: spy }

    TestCase {
        name: "Controls"
        when: windowShown

        function findChild(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            var kids = item.children || []
            for (var i = 0; i < kids.length; ++i) {
                var found = findChild(kids[i], name)
                if (found)
                    return found
            }
            if (item.contentItem && item.contentItem !== item) {
                var c = findChild(item.contentItem, name)
                if (c)
                    return c
            }
            return null
        }

        function cleanup() {
            spy.clear()
            spy.target = null
            spy.signalName = ""
        }

        function test_palette() {
            compare(WSTheme.brandColor, Qt.color("#1890FF"))
            compare(WSTheme.title, Qt.color("#262626"))
            compare(WSTheme.border, Qt.color("#D9D9D9"))
            compare(WSTheme.formBackColor, Qt.color("#c2d2fd"))
            compare(WSTheme.transparent.a, 0)
        }

        function test_spinBoxClampsTypedValue() {
            var spin = createTemporaryObject(spinComponent, root)
            compare(spin.value, 50)
            var input = spin.contentItem.children[0]
            input.forceActiveFocus()
            input.selectAll()
            keyClick(Qt.Key_2)
            keyClick(Qt.Key_5)
            keyClick(Qt.Key_0)
            compare(spin.value, 100)
            compare(input.text, "100")
            input.selectAll()
            keyClick(Qt.Key_7)
            keyClick(Qt.Key_Return)
            compare(spin.value, 7)
            verify(!input.activeFocus)
        }

        // The dialogs take the spin box's value only from valueModified: a typed value must raise
        // it as the arrows do, once per change, and a value set from outside must not.
        function test_spinBoxTypedValueIsReported() {
            var spin = createTemporaryObject(spinComponent, root, { from: -360, to: 360, value: 0 })
            var modified = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'valueModified' }", root)
            modified.target = spin
            var input = spin.contentItem.children[0]
            input.forceActiveFocus()
            input.selectAll()
            keyClick(Qt.Key_4)
            keyClick(Qt.Key_5)
            compare(spin.value, 45)
            compare(modified.count, 2)
            keyClick(Qt.Key_Return)
            compare(modified.count, 2)
            spin.value = 10
            compare(modified.count, 2)
            input.forceActiveFocus()
            input.selectAll()
            keyClick(Qt.Key_Minus)
            compare(modified.count, 2)
            keyClick(Qt.Key_3)
            compare(spin.value, -3)
            compare(modified.count, 3)
        }

        // A spin box left with a value it cannot take (empty, below its range) shows the value it
        // has again, so what it shows is what its owner reads.
        function test_spinBoxLeftShowsItsValue() {
            var spin = createTemporaryObject(spinComponent, root, { from: 1, to: 100, value: 50 })
            var other = createTemporaryObject(fieldComponent, root, { y: 100 })
            var input = spin.contentItem.children[0]
            input.forceActiveFocus()
            input.selectAll()
            keyClick(Qt.Key_Backspace)
            compare(input.text, "")
            other.forceActiveFocus()
            compare(input.text, "50")
            compare(spin.value, 50)
            input.forceActiveFocus()
            input.selectAll()
            keyClick(Qt.Key_0)
            other.forceActiveFocus()
            compare(input.text, String(spin.value))
        }

        // An editable box takes a typed value on Return and when it is left, as a choice from
        // its list (a value not in the list is added); a value its validator refuses gives way
        // to the chosen entry again.
        function test_comboTypedValue() {
            var combo = createTemporaryObject(comboComponent, root, { model: [8, 10, 12], editable: true, currentIndex: 1 })
            combo.validator = Qt.createQmlObject("import QtQuick; IntValidator { bottom: 1; top: 100 }", combo)
            var other = createTemporaryObject(fieldComponent, root, { y: 100 })
            var activated = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'activated' }", root)
            activated.target = combo
            var field = combo.contentItem.item
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_3)
            keyClick(Qt.Key_0)
            other.forceActiveFocus()
            compare(combo.currentText, "30")
            compare(combo.model[combo.currentIndex], 30)
            compare(activated.count, 1)
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_1)
            keyClick(Qt.Key_2)
            keyClick(Qt.Key_Return)
            compare(combo.currentIndex, 2)
            compare(activated.count, 2)
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_0)
            other.forceActiveFocus()
            compare(combo.currentIndex, 2)
            compare(field.text, "12")
            compare(activated.count, 2)
        }

        // A page field bound to a number takes what is typed (the page dialogs' range fields).
        function test_pageFieldTyped() {
            var field = createTemporaryObject(pageFieldComponent, root)
            field.forceActiveFocus()
            verify(field.activeFocus)
            verify(!field.readOnly)
            field.selectAll()
            compare(field.selectedText, "1")
            keyClick(Qt.Key_3)
            compare(field.text, "3")
            compare(field.page, 3)
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_9)
            compare(field.page, 9)
        }

        function test_comboSetCurrentText() {
            var combo = createTemporaryObject(comboComponent, root, { model: ["8", "10", "12"] })
            combo.setCurrentText("12")
            compare(combo.currentIndex, 2)
            combo.setCurrentText(10)
            compare(combo.currentIndex, 1)
            combo.setCurrentText("nothing")
            compare(combo.currentIndex, 1)

            var fonts = createTemporaryObject(comboComponent, root, {
                fontMode: true, textRole: "text",
                model: [{ text: "A", value: "Sans" }, { text: "B", value: "Serif" }] })
            fonts.setCurrentText("Serif")
            compare(fonts.currentIndex, 1)
            fonts.setCurrentText("Missing")
            compare(fonts.currentIndex, 0)
        }

        function test_comboPopupIsAtMost400High() {
            var entries = []
            for (var i = 0; i < 40; ++i)
                entries.push("entry " + i)
            var combo = createTemporaryObject(comboComponent, root, { model: entries, width: 200 })
            combo.popup.open()
            tryCompare(combo.popup, "opened", true)
            compare(combo.popup.height, 400)
            compare(combo.popup.y, combo.height - 1)
            var list = combo.popup.contentItem
            verify(list.contentHeight > 400)
            combo.popup.close()
        }

        function test_toolBarButtonDisabled() {
            var btn = createTemporaryObject(buttonComponent, root, { shortCut: "Ctrl+K" })
            spy.target = btn
            spy.signalName = "clicked"
            mouseClick(btn)
            keyClick(Qt.Key_K, Qt.ControlModifier)
            compare(spy.count, 2)
            btn.btnEnable = false
            compare(btn.opacity, 0.25)
            mouseClick(btn)
            keyClick(Qt.Key_K, Qt.ControlModifier)
            compare(spy.count, 2)
        }

        // A button's tool tip is made when the pointer first rests on it; it shows after its
        // delay, the first time as later, and goes when the pointer leaves.
        function test_toolTipMadeOnFirstHover() {
            var btn = createTemporaryObject(buttonComponent, root, { x: 200, y: 200, btnDes: "放大" })
            compare(btn.toolTip, null)
            waitForRendering(btn)
            // The window delivers hover only when the pointer moves: move on a little if it was
            // dropped.
            for (var i = 0; i < 10 && !btn.hovered; ++i) {
                mouseMove(btn, 10 + i, 16)
                wait(20)
            }
            verify(btn.toolTip)
            var tip = btn.toolTip
            compare(tip.text, "放大")
            verify(!tip.visible)
            tryCompare(tip, "opened", true)
            mouseMove(root, 10, 10)
            tryCompare(tip, "visible", false)
            mouseMove(btn, 16, 16)
            tryCompare(tip, "opened", true)
            compare(btn.toolTip, tip)
            mouseMove(root, 10, 10)
        }

        // A subtitle set while the dialog is closed (a file name) lays out without a binding loop.
        function test_inputDialogSubtitleLaysOutOnce() {
            failOnWarning(/Binding loop/)
            var dlg = createTemporaryObject(inputComponent, root, { csTitle: "请输入文件密码" })
            dlg.csSubTitle = "一个很长很长很长很长很长很长很长很长很长的文件名.pdf"
            dlg.open()
            tryCompare(dlg, "opened", true)
            compare(dlg.height, 195)
            dlg.close()
            dlg.csSubTitle = "短.pdf"
            dlg.open()
            tryCompare(dlg, "opened", true)
        }

        // The text a label shows, cut as the label cuts it.
        function shownText(label) {
            var m = createTemporaryObject(metricsComponent, root, { font: label.font, elide: label.elide,
                                                                    elideWidth: label.width, text: label.text })
            return m.elidedText
        }

        // Long names are cut in a way that keeps what tells them apart: the end of a file name in
        // the password prompt, the lock mark " (已加密)" at the end of a tab's title.
        function test_longNamesKeepTheirEnds() {
            var dlg = createTemporaryObject(inputComponent, root, { csTitle: "请输入文件密码",
                csSubTitle: "二〇二六年度第三季度合并财务报表及附注审计底稿修订版-v3" })
            dlg.open()
            tryCompare(dlg, "opened", true)
            var sub = findChild(dlg.contentItem, "subTitleLabel")
            verify(sub.truncated)
            var shown = shownText(sub)
            verify(shown.indexOf("二〇二六") === 0, shown)
            verify(/修订版-v3$/.test(shown), shown)
            dlg.close()

            var nav = createTemporaryObject(navComponent, root, { width: 178, filePath: "/tmp/a.pdf",
                text: "二〇二六年度第三季度合并财务报表.pdf (已加密)" })
            var label = findChild(nav, "tabText")
            var mark = findChild(nav, "tabMark")
            verify(label.truncated)
            compare(mark.text, " (已加密)")
            verify(mark.visible && !mark.truncated && mark.width >= mark.implicitWidth)
            // Inside the tab.
            var end = mark.mapToItem(nav, mark.width, 0).x
            verify(end <= nav.width, end)
        }

        // A family name longer than the box shows whole in the open list, drawn in its own font;
        // only one longer than the list may grow is cut.
        function test_fontListFitsLongFamilyNames() {
            var longName = "DejaVu Math TeX Gyre Display Condensed"
            var tooLong = "A family name far longer than any list could reasonably be made wide to show in one line"
            var fonts = createTemporaryObject(comboComponent, root, { fontMode: true, textRole: "text", width: 120,
                model: [{ text: "Sans", value: Qt.font({ family: "DejaVu Sans", pixelSize: 13 }) },
                        { text: longName, value: Qt.font({ family: "DejaVu Serif", pixelSize: 13 }) },
                        { text: tooLong, value: Qt.font({ family: "DejaVu Sans", pixelSize: 13 }) }] })
            fonts.popup.open()
            tryCompare(fonts.popup, "opened", true)
            var list = fonts.popup.contentItem
            verify(list.width > fonts.width)
            tryVerify(function() { return list.itemAtIndex(2) !== null })
            var labels = []
            for (var i = 0; i < 3; ++i)
                labels.push(findChild(list.itemAtIndex(i), "entryText"))
            verify(!labels[0].truncated)
            verify(!labels[1].truncated, "list " + list.width)
            verify(labels[2].truncated)
            // The list stays inside the window.
            var left = fonts.popup.contentItem.mapToItem(null, 0, 0).x
            verify(left >= 0 && left + fonts.popup.width <= root.Window.width + 1)
            fonts.popup.close()
        }

        function test_inputDialogEmitsOnlyChanges() {
            var dlg = createTemporaryObject(inputComponent, root, { csText: "abc" })
            spy.target = dlg
            spy.signalName = "confirmBtnClicked"
            dlg.open()
            tryCompare(dlg, "opened", true)
            compare(dlg.text, "abc")
            dlg.confirm()
            compare(spy.count, 0)
            tryCompare(dlg, "visible", false)

            dlg.open()
            tryCompare(dlg, "opened", true)
            var field = findChild(dlg.contentItem, "inputField")
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_B)
            keyClick(Qt.Key_D)
            keyClick(Qt.Key_Return)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "abd")
            tryCompare(dlg, "visible", false)
            compare(dlg.text, "")
            compare(dlg.height, 165)
            dlg.csSubTitle = "副标题"
            compare(dlg.height, 195)
        }

        function test_toastRestartsOnSecondShow() {
            var toast = createTemporaryObject(toastComponent, root)
            toast.show("标题", "消息")
            tryCompare(toast, "opened", true)
            compare(toast.x, (root.width - 344) / 2)
            compare(toast.y, (root.height * 0.8 - 70) / 2)
            wait(1500)
            toast.show("标题2", "消息2")
            compare(toast.title, "标题2")
            wait(1500) // 3 s after the first call, 1.5 s after the second
            verify(toast.visible)
            tryCompare(toast, "visible", false, 2000)
        }

        // A long Chinese message (the picture errors) wraps inside the box, which grows to hold it.
        function test_toastWrapsLongMessage() {
            var toast = createTemporaryObject(toastComponent, root)
            toast.show("无法添加图片", "不支持 HEIC 格式的图片，请先转换为 JPEG 或 PNG，或者选择另一张尺寸较小的图片",
                       "qrc:/icons/resources/info.circle.png")
            tryCompare(toast, "opened", true)
            var message = findChild(toast.contentItem, "toastMessage")
            verify(message.lineCount > 1)
            function inside() {
                var box = message.mapToItem(toast.contentItem, 0, 0, message.contentWidth, message.contentHeight)
                return box.x + box.width <= toast.width - 12 && box.y >= 12 && box.y + box.height <= toast.height - 12
            }
            tryVerify(inside, 1000, "the message runs out of the box")
            compare(toast.y, (root.height * 0.8 - toast.height) / 2)
        }

        function test_loadingView() {
            var loading = createTemporaryObject(loadingComponent, root)
            loading.show("正在加载")
            tryCompare(loading, "opened", true)
            compare(loading.height, 44)
            verify(loading.width > 32)
            compare(loading.x, (root.width - loading.width) / 2)
            loading.hide()
            tryCompare(loading, "visible", false)
        }

        function test_windowManagerOverlays() {
            // Two loadings without hideLoading: the first stays shown, hideLoading hides the second.
            windowManager.showLoading(root, "第一个")
            var first = windowManager.currentLoadingOverlay()
            windowManager.showLoading(root, "第二个")
            var second = windowManager.currentLoadingOverlay()
            verify(first && second && first !== second)
            tryCompare(first, "opened", true)
            tryCompare(second, "opened", true)
            compare(second.title, "第二个")
            windowManager.hideLoading()
            compare(windowManager.currentLoadingOverlay(), null)
            tryCompare(second, "visible", false)
            verify(first.visible)
            first.hide()
            windowManager.hideLoading() // nothing kept: no effect
            // The toast shows its texts.
            windowManager.showToast(root, "完成", "已保存")
            tryVerify(function() {
                var title = findChild(root.Window.window.contentItem, "toastTitle")
                return title && title.visible && title.text === "完成"
            }, 2000, "the toast did not show")
        }

        function test_windowManagerIsTheEnginesOwn() {
            // The views' singleton is the manager made for this engine, not one of its own.
            compare(WSWindowManager, windowManager)
        }

        function test_customDialogButtons() {
            var dlg = createTemporaryObject(dialogComponent, root, { titleText: "标题" })
            var confirmSpy = createTemporaryObject(spyComponent, root)
            confirmSpy.target = dlg
            confirmSpy.signalName = "confirmClicked"
            spy.target = dlg
            spy.signalName = "cancelClicked"
            dlg.open()
            tryCompare(dlg, "opened", true)
            mouseClick(findChild(dlg.contentItem, "okButton"))
            compare(confirmSpy.count, 1)
            tryCompare(dlg, "visible", false)
            dlg.open()
            tryCompare(dlg, "opened", true)
            mouseClick(findChild(dlg.contentItem, "cancelButton"))
            compare(spy.count, 1)
            tryCompare(dlg, "visible", false)
        }

        function test_popMenuRunsAction() {
            var ran = ""
            var menu = createTemporaryObject(popMenuComponent, root, {
                menuModel: [{ text: "一", action: function() { ran = "one" } }, { text: "二", action: "not a function" }] })
            menu.open()
            tryCompare(menu, "opened", true)
            compare(menu.width, 112)
            var list = menu.contentItem
            var row = list.itemAtIndex(0)
            mouseClick(row)
            compare(ran, "one")
            tryCompare(menu, "visible", false)
            menu.open()
            tryCompare(menu, "opened", true)
            mouseClick(list.itemAtIndex(1))
            tryCompare(menu, "visible", false)
        }

        function test_textFieldMenu() {
            var field = createTemporaryObject(fieldComponent, root, { text: "hello" })
            mouseClick(field, 20, 10, Qt.RightButton)
            var menu = field.contextMenu
            tryCompare(menu, "opened", true)
            compare(menu.count, 4)
            compare(menu.itemAt(0).text, "复制")
            verify(!menu.itemAt(0).enabled) // nothing selected
            menu.itemAt(2).triggered() // 全选
            compare(field.selectedText, "hello")
            verify(menu.itemAt(0).enabled)
            menu.itemAt(3).triggered() // 清空
            compare(field.text, "")
            menu.close()
        }

        // The colour button opens its menu below itself, above when the window has no room
        // below, and moves it left rather than past the window's right edge.
        function test_colorButtonMenuPlace_data() {
            return [
                { tag: "room below", x: 300, y: 20, above: false, overflow: 0 },
                { tag: "near the bottom", x: 300, y: 560, above: true, overflow: 0 },
                { tag: "near the right edge", x: 760, y: 20, above: false, overflow: 760 + 16 + 277 / 2 - 800 }
            ]
        }
        function test_colorButtonMenuPlace(data) {
            var b = createTemporaryObject(colorButtonComponent, root, { x: data.x, y: data.y })
            mouseClick(b)
            var menu = b.colorMenu
            tryCompare(menu, "opened", true)
            compare(menu.height, 191)
            compare(menu.y, data.above ? -(191 + 5) : 28 + 5)
            compare(menu.x, (32 - 277) / 2 - (data.overflow > 0 ? data.overflow + 5 : 0))
            menu.close()
            tryCompare(menu, "opened", false)
        }

        // The default colour is marked and shown; a pick is shown and announced and closes the
        // menu; the marked colour clicked again keeps it (a colour button always has a colour).
        function test_colorButtonPick() {
            var b = createTemporaryObject(colorButtonComponent, root, { x: 100, y: 100, m_defaltColor: "#FF0000" })
            compare(findChild(b, "colorSwatch").color, Qt.color("#FF0000"))
            // The menu is made at the first click, with the colour shown marked.
            compare(b.colorMenu, null)
            var picks = createTemporaryObject(spyComponent, root, { target: b, signalName: "fillColorSelect" })
            mouseClick(b)
            var menu = b.colorMenu
            tryCompare(menu, "opened", true)
            verify(findChild(menu.contentItem, "swatch_#FF0000").marked)
            mouseClick(findChild(menu.contentItem, "swatch_#FF0000"))
            compare(picks.count, 0)
            verify(findChild(menu.contentItem, "swatch_#FF0000").marked)
            mouseClick(findChild(menu.contentItem, "swatch_#38E5FF"))
            compare(picks.count, 1)
            compare(picks.signalArguments[0][0], "#38E5FF")
            compare(findChild(b, "colorSwatch").color, Qt.color("#38E5FF"))
            tryCompare(menu, "opened", false)
            b.setSignDataTextColor("#666666")
            compare(b.currentColor, "#666666")
            verify(findChild(menu.contentItem, "swatch_#666666").marked)
        }

        function test_searchBar() {
            var bar = createTemporaryObject(searchComponent, root)
            spy.target = bar
            spy.signalName = "searchTextChanged"
            bar.text = "old"
            compare(spy.count, 1)
            // Becoming visible empties the text.
            bar.visible = true
            compare(bar.text, "")
            keyClick(Qt.Key_A)
            compare(bar.text, "a")
            compare(spy.signalArguments[spy.count - 1][0], "a")
        }

        function test_infoRowAndToggles() {
            var row = createTemporaryObject(infoRowComponent, root, { title: "版本", subTitle: "1.0.0", actionText: "" })
            spy.target = row
            spy.signalName = "subBtnClicked"
            var button = findChild(row, "actionButton")
            verify(!button.visible)
            row.actionText = "检查更新"
            tryVerify(function() { return button.visible && button.width > 0 && button.x > 0 })
            mouseClick(button)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "1.0.0")

            var check = createTemporaryObject(checkComponent, root)
            compare(check.text, "CheckBox")
            mouseClick(check)
            verify(check.checked)
            var radio = createTemporaryObject(radioComponent, root, { text: "A" })
            mouseClick(radio)
            verify(radio.checked)
        }

        function test_navButtonHomeAndClose() {
            var nav = createTemporaryObject(navComponent, root, { text: "a.pdf", filePath: "/tmp/a.pdf", totalCount: 1 })
            spy.target = nav
            spy.signalName = "closeClicked"
            mouseMove(nav, 60, 18)
            mouseClick(nav, nav.width - 16, 18)
            compare(spy.count, 1)
        }
    }

    Component { id: spyComponent; SignalSpy { } }
}
