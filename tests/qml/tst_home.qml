import QtQuick
import QtQuick.Controls.Basic
import QtTest
import ZIDed 1.0
import "qrc:/qml"

// The home page over the real recent-files store: listing, starring, the starred page,
// selecting, opening and removing, missing files and thumbnails of awkward names.
Item {
    id: root
    width: 1200
    height: 900

    Component { id: homeComponent; WSHome { width: root.width; height: root.height } }
    SignalSpy { id: openSpy; signalName: "selectFiles" }

    TestCase {
        name: "Home"
        when: windowShown

        property var home: null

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
            return null
        }

        function clearStore() {
            var all = WSFileStorageManager.getAllFiles()
            var paths = []
            for (var i = 0; i < all.length; ++i)
                paths.push(all[i].filePath)
            if (paths.length > 0)
                WSFileStorageManager.deleteFileRecord(paths)
        }

        // Records in the order given: the last one is the most recent.
        function record(paths) {
            for (var i = 0; i < paths.length; ++i)
                verify(WSFileStorageManager.saveFileRecord(paths[i], "", "", false, false, "",
                                                           WSFileStorageManager.FileRecordTypeOpenFile))
        }

        function names(model) {
            var result = []
            for (var i = 0; i < model.count; ++i)
                result.push(model.get(i).fileName)
            return result
        }

        function init() {
            clearStore()
            record(fixtureRecent)
            home = createTemporaryObject(homeComponent, root)
            openSpy.target = home
            openSpy.clear()
        }

        function test_listing() {
            var table = home.table
            compare(home.title, "主页")
            compare(names(table.fileListModel), ["delta.pdf", "gamma.pdf", "中文 #1 100%.pdf", "alpha.pdf"])
            // Nothing starred: no strip, a column header, no empty notice.
            compare(table.starListModel.count, 0)
            verify(findChild(home, "homeColumnHeader").visible)
            verify(!findChild(home, "homeEmpty").visible)
            compare(table.fileListModel.get(0).sizeText, WSUtil.formatBytes(table.fileListModel.get(0).size))
            verify(table.fileListModel.get(0).size > 0)
            verify(!findChild(home, "homeDetail").visible)
        }

        function test_emptyStore() {
            clearStore()
            home.updateFiles()
            compare(home.table.fileListModel.count, 0)
            verify(findChild(home, "homeEmpty").visible)
            verify(!findChild(home, "homeColumnHeader").visible)
        }

        // The awkward name reaches the provider intact: a rendered picture in the 52 box, not the
        // 104-pixel placeholder.
        function test_thumbnails() {
            var list = home.table.list
            var row = null
            tryVerify(function() { row = list.itemAtIndex(2); return row !== null })
            var thumb = findChild(row, "rowThumb")
            tryCompare(thumb, "status", Image.Ready, 10000)
            compare(thumb.implicitWidth, 36)
            compare(thumb.implicitHeight, 52)
        }

        // Behind a document's tab the home page asks for no thumbnail, also when its list is
        // reloaded there; shown again, its rows get their pictures.
        function test_noThumbnailsWhileHidden() {
            var hidden = createTemporaryObject(homeComponent, root, { visible: false })
            hidden.reload()
            var list = hidden.table.list
            var row = null
            tryVerify(function() { row = list.itemAtIndex(0); return row !== null })
            var thumb = findChild(row, "rowThumb")
            compare(String(thumb.source), "")
            compare(thumb.status, Image.Null)
            hidden.visible = true
            tryCompare(thumb, "status", Image.Ready, 10000)
            hidden.visible = false
            compare(String(thumb.source), "")
        }

        // In an 800 × 600 window a long Chinese file name is shown whole, also with the detail
        // pane open beside the list.
        function test_longNameInSmallWindow() {
            var copy = testTools.scratchCopy(fixtureSmall, "二〇二六年度财务报告（终版）.pdf")
            record([copy.toString()])
            var small = createTemporaryObject(homeComponent, root, { width: 800, height: 600 })
            var list = small.table.list
            var row = null
            tryVerify(function() { row = list.itemAtIndex(0); return row !== null })
            var name = findChild(row, "rowName")
            compare(name.text, "二〇二六年度财务报告（终版）.pdf")
            verify(!name.truncated, "cut at " + name.width)
            small.table.fileListModel.toggleSelected(0)
            tryVerify(function() { return findChild(small, "homeDetail").visible })
            tryVerify(function() { return list.width < 800 })
            verify(!name.truncated, "cut at " + name.width + " beside the detail pane")
        }

        function test_starring() {
            var table = home.table
            table.toggleStar(1, false)  // gamma
            verify(WSFileStorageManager.fileIsStarred(fixtureRecent[2]))
            compare(names(table.starListModel), ["gamma.pdf"])
            compare(table.fileListModel.get(1).starred, true)
            var strip = findChild(home, "homeStarStrip")
            tryVerify(function() { return strip.parent.visible })

            // The "收藏" page lists only the starred file; unstarring removes it at once.
            home.currentIndex = 1
            compare(home.tabIndex, 1)
            compare(names(table.fileListModel), ["gamma.pdf"])
            compare(findChild(home, "homeListTitle").text, "已收藏")
            table.toggleStar(0, true)
            compare(table.fileListModel.count, 0)
            verify(findChild(home, "homeEmpty").visible)
            verify(!WSFileStorageManager.fileIsStarred(fixtureRecent[2]))

            home.currentIndex = 0
            compare(table.fileListModel.count, 4)
            compare(table.starListModel.count, 0)
        }

        function test_selectionAndOpen() {
            var table = home.table
            var list = table.list
            var row = null
            tryVerify(function() { row = list.itemAtIndex(0); return row !== null })
            // A single click selects after the double-click time; the detail pane shows the file.
            mouseClick(row, row.width / 2, row.height / 2)
            tryCompare(table.fileListModel, "selectedCount", 1)
            compare(table.indexArray, [0])
            verify(findChild(home, "homeDetail").visible)
            compare(findChild(home, "detailName").text, "delta")
            verify(findChild(home, "detailName").visible)

            // Three rows through their check boxes: the count on the open button, no single file.
            table.fileListModel.toggleSelected(1)
            table.fileListModel.toggleSelected(3)
            compare(table.indexArray, [0, 1, 3])
            var open = findChild(home, "openButton")
            compare(open.text, "打开文件（3个已选定）")
            verify(!findChild(home, "detailName").visible)
            verify(!table.allSelected)
            table.toggleAll()
            verify(table.allSelected)

            table.toggleAll()
            table.fileListModel.toggleSelected(1)
            table.fileListModel.toggleSelected(3)
            table.openSelected()
            compare(openSpy.count, 1)
            compare(openSpy.signalArguments[0][0], [fixtureRecent[2], fixtureRecent[0]])
            compare(table.fileListModel.selectedCount, 0)

            // A double click opens the row at once.
            mouseDoubleClickSequence(row, row.width / 2, row.height / 2)
            compare(openSpy.count, 2)
            compare(openSpy.signalArguments[1][0], [fixtureRecent[3]])
            wait(150)
            compare(table.fileListModel.selectedCount, 0)
        }

        function test_removing() {
            var table = home.table
            table.fileListModel.selectOnly(0)
            // Declined (the silent prompt answers "取消"): nothing goes.
            table.askRemoveSelected()
            compare(table.fileListModel.count, 4)
            table.removeSelected()
            compare(names(table.fileListModel), ["gamma.pdf", "中文 #1 100%.pdf", "alpha.pdf"])
            compare(WSFileStorageManager.getAllFiles().length, 3)
            verify(!findChild(home, "homeDetail").visible)
            // The file itself stays.
            verify(WSFileHelper.pathExists(fixtureRecent[3]))
        }

        // A file deleted behind the application's back stays listed with size 0 and a placeholder.
        function test_missingFile() {
            var gone = fixtureRecent[0].replace("alpha.pdf", "gone.pdf")
            verify(WSFileHelper.moveFile(fixtureRecent[0], gone))
            record([gone])
            WSFileHelper.deleteTempFilePath(gone)
            home.updateFiles()
            var table = home.table
            compare(table.fileListModel.get(0).fileName, "gone.pdf")
            compare(table.fileListModel.get(0).size, 0)
            compare(table.fileListModel.get(0).exists, false)
            var row = null
            tryVerify(function() { row = table.list.itemAtIndex(0); return row !== null })
            var thumb = findChild(row, "rowThumb")
            tryCompare(thumb, "status", Image.Ready, 10000)
            compare(thumb.implicitWidth, 104)
            // Its folder is not opened (nothing to show), and it can still be removed.
            verify(!table.fileListModel.showFolder(0))
            table.fileListModel.selectOnly(0)
            table.removeSelected()
            compare(table.fileListModel.count, 4)
        }
    }
}
