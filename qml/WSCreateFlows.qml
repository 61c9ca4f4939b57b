import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0
import "customComponents"

// A main window's flows that make new PDF documents: from chosen files (PDF files and pictures),
// from the clipboard (files and plain text), as a blank page, the merge of the merge page's list,
// and the one file an insertion from the clipboard inserts. Pictures and texts become temporary
// PDF files first; protected inputs are asked for their open passwords; the result opens in a tab
// as a temporary document (it asks for a place on its first save and gets no recent-files record).
Item {
    id: flows

    // The window: openFile(path, password, isTemp, title), openSelectFiles(urls), closeFile(row,
    // path) and updateSelection(index) (tab row + 1), and its tab list.
    property var window: null
    property var tabModel: null
    // The merge page's rows (MergeFileEntry: filePath, fileName, fileSize, fileTime), in merge order.
    property alias fileMergeModel: mergeModel
    // Inputs still waiting for their password (the first one is being asked) and the open
    // passwords already verified, per file URL text.
    property var pwdFiles: []
    property var pwdDic: ({})
    // Temporary PDF files this window converted from pictures and texts for the merge list:
    // removed after the merge that used them.
    property var convertedFiles: []
    // Where the overlay of a long merge shows.
    property var overlayParent: null

    ListModel { id: mergeModel; objectName: "fileMergeModel" }
    property alias pwdDialog2: pwdDialog2
    property alias mergeProgressView: mergeProgressView

    function isText(item) { return typeof item === "string" }

    // The kind of a file; the suffix counts in any case ("PHOTO.JPG" is a picture).
    function fileKind(localPath) {
        var name = WSFileHelper.getFileName(localPath)
        var dot = name.lastIndexOf(".")
        return WSFileHelper.getFileType(dot >= 0 ? "x" + name.substring(dot).toLowerCase() : name)
    }

    function mergeTabRow() {
        if (!tabModel)
            return -1
        for (var i = 0; i < tabModel.count; ++i) {
            if (tabModel.get(i).type === 2)
                return i
        }
        return -1
    }

    // Tells the user which inputs were left out and why.
    function reportSkipped(skipped) {
        if (skipped.length > 0)
            messageBox.warning("提示", "以下内容无法转换，已跳过：\n" + skipped.join("\n"))
    }

    // ---- entry points ----

    function createFromFiles() {
        var urls = WSFileDialogHelper.getOpenFileUrls("")
        if (urls.length === 0)
            return
        var items = []
        for (var i = 0; i < urls.length; ++i)
            items.push(urls[i])
        createSelectFiles(items)
    }

    function createFromClipboard() {
        var items = WSFileHelper.getClipboardItems()
        if (items.length === 0) {
            messageBox.warning("提示", "剪贴板中没有可用的 PDF 文件、图片或文本")
            return
        }
        createSelectFiles(items)
    }

    function createBlank() {
        handleSelectFiles([], 2)
    }

    // The merge page's "合并".
    function mergeFile(filePaths, tempFilePath) {
        getPwdFiles(filePaths)
        openNextPwdFile2(true, 0, filePaths, tempFilePath, "")
    }

    // ---- collecting inputs ----

    function createSelectFiles(items) {
        var row = mergeTabRow()
        if (items.length === 0) {
            if (row >= 0)
                window.updateSelection(row + 1)
            return
        }
        if (items.length === 1) {
            if (row >= 0) {
                handleSelectFiles(items, 0)
                window.updateSelection(row + 1)
            } else if (!isText(items[0]) && fileKind(WSFileHelper.getLocalPath(items[0].toString())) === WSFileHelper.Pdf) {
                window.openSelectFiles([items[0]])
            } else {
                handleSelectFiles(items, 1)
            }
            return
        }
        if (row < 0) {
            var first = items[0]
            var stem = isText(first) ? "文本" : WSFileHelper.getBaseName(WSFileHelper.getLocalPath(first.toString()))
            var title = stem + "的合并文件" + WSUtil.getRandomString(6)
            tabModel.append({ type: 2, wselected: false, wfilePath: WSFileHelper.getTempMergeFilePath(title),
                              wtitle: title, suffix: "", havePWD: false })
            row = tabModel.count - 1
            mergeModel.clear()
            pwdDic = {}
        }
        window.updateSelection(row + 1)
        handleSelectFiles(items, 0)
    }

    // kind 0: add to the merge list; 1: convert and open; 2: a blank page. Pictures and texts are
    // converted on the background thread (with the overlay's progress and 取消); the rest of the
    // flow goes on when they are done.
    function handleSelectFiles(items, kind) {
        var i, item, url, local, type, name
        if (kind === 2) {
            url = WSFileHelper.getTempTransferFilePath("未标题")
            if (WSMupdfManager.emptyToPDF(WSFileHelper.getLocalPath(url)) === 0)
                window.openFile(url, "", true, "未标题")
            else
                messageBox.critical("提示", "创建文件失败")
            return
        }
        if (kind === 1 && items.length === 1 && !isText(items[0])
                && fileKind(WSFileHelper.getLocalPath(items[0].toString())) === WSFileHelper.Pdf) {
            window.openSelectFiles([items[0]])
            return
        }
        // One slot per usable item, in order: a ready file (job -1) or the conversion that makes it.
        var slots = []
        var jobs = []
        var skipped = []
        var firstName = ""
        for (i = 0; i < items.length; ++i) {
            item = items[i]
            if (isText(item)) {
                console.log("选择的文本内容:", item.length, "个字符")
                name = kind === 0 ? "文本" : "未标题"
                firstName = "未标题"
                url = WSFileHelper.getTempTransferFilePath(name)
                jobs.push({ kind: "text", source: item, output: WSFileHelper.getLocalPath(url) })
                slots.push({ job: jobs.length - 1, url: url, label: "文本",
                             entry: { filePath: url, fileName: "文本",
                                      fileSize: WSUtil.formatBytes(WSUtil.utf8ByteLengthManual(item)),
                                      fileTime: "刚才" } })
                continue
            }
            var path = item.toString()
            if (kind === 0)
                console.log("选择的文件:", path)
            local = WSFileHelper.getLocalPath(path)
            type = fileKind(local)
            name = WSFileHelper.getBaseName(local)
            firstName = name
            var entry = kind !== 0 ? null
                      : { filePath: path, fileName: name,
                          fileSize: WSUtil.formatBytes(WSFileHelper.getFileSize(local)),
                          fileTime: WSUtil.formatDate(WSFileHelper.getModifiedName(local)) }
            if (type === WSFileHelper.Pdf) {
                slots.push({ job: -1, url: path, entry: entry })
            } else if (type === WSFileHelper.Pic) {
                url = WSFileHelper.getTempTransferFilePath(name)
                jobs.push({ kind: "picture", source: local, output: WSFileHelper.getLocalPath(url) })
                if (entry)
                    entry.filePath = url
                slots.push({ job: jobs.length - 1, url: url, entry: entry })
            } else {
                skipped.push("不支持的文件类型：" + WSFileHelper.getFileName(local))
            }
        }
        var finish = function(outcomes) {
            var outputs = []
            for (var k = 0; k < slots.length; ++k) {
                var slot = slots[k]
                if (slot.job >= 0) {
                    var outcome = outcomes[slot.job]
                    if (!outcome || outcome.result !== 0) {
                        skipped.push(slot.label ? slot.label : outcome ? outcome.error : "")
                        // Its planned transfer folder stays empty: it goes.
                        WSFileHelper.deleteTempFilePath(slot.url)
                        continue
                    }
                    convertedFiles.push(slot.url)
                }
                if (kind === 0)
                    mergeModel.append(slot.entry)
                else
                    outputs.push(slot.url)
            }
            reportSkipped(skipped)
            if (kind === 0 || outputs.length === 0)
                return
            pwdDic = {}
            getPwdFiles(outputs)
            openNextPwdFile2(true, 1, outputs, "", firstName)
        }
        if (jobs.length === 0) {
            finish([])
            return
        }
        startConversions(jobs, slots, finish, kind === 0 ? "添加文件失败" : "创建文件失败")
    }

    // 插入页面 > 从剪贴板: the clipboard's PDF files, pictures and texts become the one file to
    // insert. Pictures and texts are converted and several files merged on the background thread,
    // with the overlay's progress and 取消; done(localPath) gets that file. Protected files are
    // refused before any work starts. A merged result leaves no converted files behind; a single
    // converted file stays, as it is the file the insertion reads.
    function insertFromItems(items, done) {
        var slots = []
        var jobs = []
        var skipped = []
        var i, item, local, type, url
        for (i = 0; i < items.length; ++i) {
            if (isText(items[i]))
                continue
            local = WSFileHelper.getLocalPath(items[i].toString())
            if (fileKind(local) === WSFileHelper.Pdf && !WSFileHelper.checkFileOpenPWD(local, "")) {
                messageBox.critical("提示", "暂不支持插入加密文件")
                return
            }
        }
        for (i = 0; i < items.length; ++i) {
            item = items[i]
            if (isText(item)) {
                console.log("选择的文本内容:", item.length, "个字符")
                url = WSFileHelper.getTempTransferFilePath("文本")
                jobs.push({ kind: "text", source: item, output: WSFileHelper.getLocalPath(url) })
                slots.push({ job: jobs.length - 1, url: url, label: "文本" })
                continue
            }
            local = WSFileHelper.getLocalPath(item.toString())
            type = fileKind(local)
            if (type === WSFileHelper.Pdf) {
                slots.push({ job: -1, url: local })
            } else if (type === WSFileHelper.Pic) {
                console.log("选择的文件:", item.toString())
                url = WSFileHelper.getTempTransferFilePath(WSFileHelper.getBaseName(local))
                jobs.push({ kind: "picture", source: local, output: WSFileHelper.getLocalPath(url) })
                slots.push({ job: jobs.length - 1, url: url })
            } else {
                skipped.push("不支持的文件类型：" + WSFileHelper.getFileName(local))
            }
        }
        var finish = function(outcomes) {
            var files = []
            var converted = []
            for (var k = 0; k < slots.length; ++k) {
                var slot = slots[k]
                if (slot.job < 0) {
                    files.push(slot.url)
                    continue
                }
                var outcome = outcomes[slot.job]
                if (!outcome || outcome.result !== 0) {
                    skipped.push(slot.label ? slot.label : outcome ? outcome.error : "")
                    WSFileHelper.deleteTempFilePath(slot.url)
                    continue
                }
                files.push(WSFileHelper.getLocalPath(slot.url))
                converted.push(slot.url)
            }
            reportSkipped(skipped)
            if (files.length === 0)
                return
            if (files.length === 1) {
                done(files[0])
                return
            }
            var output = WSFileHelper.getTempMergeFilePath(WSFileHelper.getBaseName(files[0]) + WSUtil.getRandomString(6))
            startMerge({ kind: 2, paths: files, output: output, title: "", converted: converted, done: done },
                       files.map(function() { return "" }))
        }
        if (jobs.length === 0) {
            finish([])
            return
        }
        startConversions(jobs, slots, finish, "添加文件失败")
    }

    // The conversions running now: { jobs, slots, finish }.
    property var conversionJob: null

    function startConversions(jobs, slots, finish, failure) {
        if (WSMupdfManager.startConversions(jobs) !== 0) {
            dropOutputs(slots)
            messageBox.critical("提示", failureText(failure))
            return
        }
        conversionJob = { jobs: jobs, slots: slots, finish: finish }
        mergeProgressView.show("文件转换中...")
    }

    // Removes the temporary files (and their folders) planned for conversions that did not run.
    function dropOutputs(slots) {
        for (var i = 0; i < slots.length; ++i) {
            if (slots[i].job >= 0)
                WSFileHelper.deleteTempFilePath(slots[i].url)
        }
    }

    // ---- input passwords ----

    function getPwdFiles(paths) {
        pwdFiles = []
        for (var i = 0; i < paths.length; ++i) {
            var known = pwdDic[paths[i]] !== undefined ? pwdDic[paths[i]] : ""
            if (WSFileHelper.checkFileOpenPWD(paths[i], known))
                pwdDic[paths[i]] = known
            else if (pwdFiles.indexOf(paths[i]) < 0)
                pwdFiles.push(paths[i])
        }
    }

    function openNextPwdFile2(first, kind, paths, tempFilePath, firstName) {
        if (!first)
            pwdFiles.shift()
        if (pwdFiles.length > 0) {
            pwdDialog2.data = pwdFiles[0]
            pwdDialog2.csSubTitle = WSFileHelper.getBaseName(WSFileHelper.getLocalPath(pwdFiles[0]))
            pwdDialog2.pwdDialogType = kind
            pwdDialog2.filePaths = paths
            pwdDialog2.tempFilePath = tempFilePath
            pwdDialog2.firstFileName = firstName
            Qt.callLater(function() { pwdDialog2.open() })
            return
        }
        var pwds = []
        for (var i = 0; i < paths.length; ++i)
            pwds.push(pwdDic[paths[i]] !== undefined ? pwdDic[paths[i]] : "")
        if (kind === 0)
            mergeFiles1(paths, pwds, tempFilePath)
        else
            mergeFiles2(paths, pwds, firstName)
    }

    WSInputDialog {
        id: pwdDialog2
        objectName: "pwdDialog2"
        property int pwdDialogType: 0
        property var filePaths: []
        property string tempFilePath: ""
        property string firstFileName: ""
        parent: flows.overlayParent ? flows.overlayParent : flows
        csTitle: "请输入文件密码"
        csPlaceholderText: "请输入密码"
        isPassword: true
        onConfirmBtnClicked: function(text) {
            if (text === "") {
                messageBox.warning("提示", "请输入密码")
                Qt.callLater(function() { pwdDialog2.open() })
                return
            }
            if (WSFileHelper.checkFileOpenPWD(pwdDialog2.data, text)) {
                flows.pwdDic[pwdDialog2.data] = text
                flows.openNextPwdFile2(false, pwdDialog2.pwdDialogType, pwdDialog2.filePaths,
                                       pwdDialog2.tempFilePath, pwdDialog2.firstFileName)
                return
            }
            messageBox.critical("提示", "密码校验失败")
            Qt.callLater(function() { pwdDialog2.open() })
        }
        onCancelBtnClicked: {
            flows.pwdFiles = []
            messageBox.critical("提示", pwdDialog2.pwdDialogType === 0 ? "合并文件失败" : "创建文件失败")
        }
    }

    // ---- merging ----

    // The failure box, with the reason naming the input when there is one.
    function failureText(text) {
        var reason = WSMupdfManager.lastConversionError()
        return reason === "" ? text : text + "\n" + reason
    }

    // Removes the temporary PDF files made for the merge list once a merge used them.
    function dropConverted(paths) {
        var kept = []
        for (var i = 0; i < convertedFiles.length; ++i) {
            if (paths.indexOf(convertedFiles[i]) >= 0)
                WSFileHelper.deleteTempFilePath(convertedFiles[i])
            else
                kept.push(convertedFiles[i])
        }
        convertedFiles = kept
    }

    // The merge running now: { kind (0 the merge page, 1 a creation, 2 the file of an insertion:
    // with its own converted inputs and done(localPath)), paths, output, title }.
    // Merges run off the main thread; the overlay shows their progress and can stop them.
    property var mergeJob: null

    function mergeFailureText(job) {
        return failureText(job.kind === 1 ? "创建文件失败" : "合并文件失败")
    }

    // An insertion's converted inputs go once its merge ended, however it ended.
    function dropInsertionInputs(job) {
        if (job.kind !== 2)
            return
        for (var i = 0; i < job.converted.length; ++i)
            WSFileHelper.deleteTempFilePath(job.converted[i])
    }

    function mergeFiles1(paths, pwds, tempFilePath) {
        startMerge({ kind: 0, paths: paths, output: tempFilePath, title: "" }, pwds)
    }

    function startMerge(job, pwds) {
        var result = WSMupdfManager.startMergeDocuments(job.paths, pwds, WSFileHelper.getLocalPath(job.output))
        if (result !== 0) {
            console.log("合并失败，错误码：" + result)
            dropInsertionInputs(job)
            messageBox.critical("提示", mergeFailureText(job))
            return
        }
        mergeJob = job
        mergeProgressView.show("文件合并中...")
    }

    Connections {
        target: WSMupdfManager
        function onMergeProgress(fraction) {
            if (flows.mergeJob || flows.conversionJob)
                mergeProgressView.fraction = fraction
        }
        function onConversionsFinished(result, outcomes) {
            var job = flows.conversionJob
            if (!job)
                return
            flows.conversionJob = null
            mergeProgressView.close()
            if (result !== 0) {
                // Stopped by the user: the files made so far are gone; their folders go too.
                console.log("转换已取消")
                flows.dropOutputs(job.slots)
                return
            }
            job.finish(outcomes)
        }
        function onMergeFinished(result) {
            var job = flows.mergeJob
            if (!job)
                return
            flows.mergeJob = null
            flows.dropInsertionInputs(job)
            if (result === 0) {
                if (job.kind === 2) {
                    mergeProgressView.close()
                    console.log("合并成功！")
                    job.done(WSFileHelper.getLocalPath(job.output))
                    return
                }
                flows.dropConverted(job.paths)
                if (job.kind === 0) {
                    // The overlay stays until the merge tab gives way to the result.
                    mergeTimer.outputPath = job.output
                    mergeTimer.restart()
                    return
                }
                mergeProgressView.close()
                console.log("合并成功！")
                flows.window.openFile(job.output, "", true, job.title)
                return
            }
            mergeProgressView.close()
            if (result === -6) {
                // Stopped by the user: nothing was written, the inputs stay as they were.
                console.log("合并已取消")
                return
            }
            console.log("合并失败，错误码：" + result)
            messageBox.critical("提示", flows.mergeFailureText(job))
        }
    }

    // The overlay of a running merge: its progress and a button that stops it.
    Popup {
        id: mergeProgressView
        objectName: "mergeProgressView"
        property real fraction: 0
        property bool cancelling: false
        // What runs: "文件合并中..." or "文件转换中...".
        property string title: "文件合并中..."
        parent: flows.overlayParent ? flows.overlayParent : flows
        anchors.centerIn: parent
        width: 300
        modal: true
        closePolicy: Popup.NoAutoClose
        padding: 16

        function show(text) {
            title = text !== undefined ? text : "文件合并中..."
            fraction = 0
            cancelling = false
            open()
        }

        background: Rectangle {
            color: Qt.rgba(0, 0, 0, 0.75)
            radius: 12
        }

        contentItem: Column {
            spacing: 12
            Text {
                objectName: "mergeProgressText"
                width: parent.width
                text: mergeProgressView.cancelling ? "正在取消..."
                      : mergeProgressView.title + " " + Math.floor(mergeProgressView.fraction * 100) + "%"
                color: "white"
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
            }
            ProgressBar {
                id: mergeProgressBar
                objectName: "mergeProgressBar"
                width: parent.width
                from: 0
                to: 1
                value: mergeProgressView.fraction
                // The style's own dark fill vanishes on the dark panel: the share done is drawn
                // in the brand colour over a light track.
                background: Rectangle {
                    implicitHeight: 6
                    radius: 3
                    color: WSTheme.dividers
                }
                contentItem: Item {
                    implicitHeight: 6
                    Rectangle {
                        objectName: "mergeProgressFill"
                        width: mergeProgressBar.visualPosition * parent.width
                        height: parent.height
                        radius: 3
                        color: WSTheme.brandColor
                    }
                }
            }
            Button {
                objectName: "mergeCancelButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "取消"
                enabled: !mergeProgressView.cancelling && (flows.mergeJob !== null || flows.conversionJob !== null)
                onClicked: {
                    mergeProgressView.cancelling = true
                    WSMupdfManager.cancelMerge()
                }
            }
        }
    }

    Timer {
        id: mergeTimer
        objectName: "mergeTimer"
        property string outputPath: ""
        interval: 1000
        onTriggered: {
            console.log("合并成功！")
            mergeProgressView.close()
            var row = flows.mergeTabRow()
            if (row >= 0)
                flows.window.closeFile(row, flows.tabModel.get(row).wfilePath)
            flows.window.openFile(outputPath, "", true, WSFileHelper.getFileName(WSFileHelper.getLocalPath(outputPath)))
        }
    }

    function mergeFiles2(paths, pwds, firstName) {
        var title = firstName + ".pdf"
        if (paths.length === 1) {
            window.openFile(paths[0], pwds[0], true, title)
            return
        }
        var output = WSFileHelper.getTempMergeFilePath(WSFileHelper.getBaseName(WSFileHelper.getLocalPath(paths[0]))
                                                       + WSUtil.getRandomString(6))
        startMerge({ kind: 1, paths: paths, output: output, title: title }, pwds)
    }
}
