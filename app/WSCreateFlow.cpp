/*
 * Creates, merges and inserts PDF files made from picked files, clipboard items or nothing at all.
 * Each input becomes a Slot in order. Pictures and texts are queued as conversion jobs on
 * WSMupdfManager, and when its conversionsFinished report arrives a stored finish closure walks
 * the slots. Inputs that need a password are then asked for one at a time through
 * passwordRequested and submitPassword, and after that the merge or the opening runs. One pending
 * conversion and one pending merge are held, and their finished handlers take them over and ignore
 * reports when nothing is pending. The window's tab model decides whether inputs join an existing
 * merge tab.
 */
#include "WSCreateFlow.h"

#include "WSFileDialogHelper.h"
#include "WSFileHelper.h"
#include "WSMergeListModel.h"
#include "WSMupdfManager.h"
#include "WSPrompt.h"
#include "WSUtil.h"

#include <QAbstractItemModel>
#include <QDebug>
#include <QUrl>

// One usable input, in order: a ready file (job -1) or the conversion that makes it.
struct WSCreateFlow::Slot
{
    // The index into the submitted job list, which is also the index of that job's outcome.
    int job = -1;
    // For a ready PDF this is the picked URL (or local path); for a conversion it is the planned
    // temporary output.
    QString url;
    // What a failed conversion is called in the list of skipped inputs ("文本" for a text; a
    // picture is named by the conversion's own reason).
    QString label;
    // The merge page's row, when the flow fills the merge page.
    QVariantMap entry;
};

// The conversions running now.
struct WSCreateFlow::Conversion
{
    // Kept so that on a stop the planned outputs can be removed.
    std::vector<Slot> pieces;
    std::function<void(const Outcomes&)> finish;
};

// The merge running now: kind 0 the merge page, 1 a creation, 2 the file of an insertion (with
// its own converted inputs and done(localPath)).
struct WSCreateFlow::MergeJob
{
    int kind = 0;
    QStringList paths;
    QString output;
    QString title;
    // The temporary PDFs made for the insertion, deleted once its merge ends.
    QStringList converted;
    // A QML function that is called with the local path of the merged file.
    QJSValue done;
};

namespace {

bool isText(const QVariant& item)
{
    // Any QString item counts as text to convert, never as a path, so file picks have to arrive as
    // QUrl or as some other type.
    return item.typeId() == QMetaType::QString;
}

QString urlText(const QVariant& item)
{
    // A QUrl gives its full URL text; any other type is converted with toString.
    return item.typeId() == QMetaType::QUrl ? item.toUrl().toString() : item.toString();
}

WSFileHelper* files()
{
    return WSFileHelper::instance();
}

QString localPath(const QString& path)
{
    return files()->getLocalPath(path);
}

void warning(const QString& text)
{
    WSPrompt::instance()->messageBox(WSPrompt::Warning, QStringLiteral("提示"), text);
}

void critical(const QString& text)
{
    WSPrompt::instance()->messageBox(WSPrompt::Critical, QStringLiteral("提示"), text);
}

QVariantMap conversionJob(const char* kind, const QString& source, const QString& output)
{
    return { { QStringLiteral("kind"), QString::fromLatin1(kind) }, { QStringLiteral("source"), source }, { QStringLiteral("output"), output } };
}

// The conversion's outcome for a slot, or an empty map when it has none.
QVariantMap outcomeOf(const QVariantList& outcomes, int job)
{
    // An index out of range gives an empty map, and succeeded treats an empty map as a failure.
    return job >= 0 && job < outcomes.size() ? outcomes.at(job).toMap() : QVariantMap();
}

bool succeeded(const QVariantMap& outcome)
{
    // Result 0 means success. A map with no result key also reads as 0, so only a map that is
    // fully empty fails here.
    return !outcome.isEmpty() && outcome.value(QStringLiteral("result")).toInt() == 0;
}

} // namespace

WSCreateFlow::WSCreateFlow(QObject* parent)
    : QObject(parent)
    , m_mergeModel(new WSMergeListModel(this))
{
    m_mergeModel->setObjectName(QStringLiteral("fileMergeModel"));
    // The one-second single shot delays opening a merge-page result; onMergeTimer runs after it.
    m_mergeTimer.setSingleShot(true);
    m_mergeTimer.setInterval(1000);
    connect(&m_mergeTimer, &QTimer::timeout, this, &WSCreateFlow::onMergeTimer);
    WSMupdfManager* manager = WSMupdfManager::instance();
    // These manager signals reach every listener, so each handler first checks that this flow has
    // something pending.
    connect(manager, &WSMupdfManager::mergeProgress, this, &WSCreateFlow::onProgress);
    connect(manager, &WSMupdfManager::conversionsFinished, this, &WSCreateFlow::onConversionsFinished);
    connect(manager, &WSMupdfManager::mergeFinished, this, &WSCreateFlow::onMergeFinished);
}

WSCreateFlow::~WSCreateFlow() = default;

void WSCreateFlow::setTabModel(QObject* model)
{
    if (m_tabModel == model)
        return;
    m_tabModel = model;
    emit tabModelChanged();
}

QQmlListProperty<QObject> WSCreateFlow::data()
{
    return QQmlListProperty<QObject>(this, &m_data);
}

int WSCreateFlow::fileKind(const QString& localPath)
{
    const QString name = files()->getFileName(localPath);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the extension decides the kind. "Scan.PNG" is passed as "x.png", and a name with no dot
    // is passed whole.
    return files()->getFileType(dot >= 0 ? QStringLiteral("x") + name.mid(dot).toLower() : name);
}

// ---- the window's tab list ----

namespace {

QVariant tabValue(const QAbstractItemModel* model, int row, const QByteArray& name)
{
    const QHash<int, QByteArray> roles = model->roleNames();
    // A role the model lacks gives an invalid value, which reads as 0 or an empty string.
    const int role = roles.key(name, -1);
    return role < 0 ? QVariant() : model->data(model->index(row, 0), role);
}

} // namespace

int WSCreateFlow::mergeTabRow() const
{
    const auto* model = qobject_cast<const QAbstractItemModel*>(m_tabModel);
    if (!model)
        return -1;
    for (int row = 0; row < model->rowCount(); ++row) {
        // The first tab of type 2 is taken as the merge tab.
        if (tabValue(model, row, "type").toInt() == 2)
            return row;
    }
    return -1;
}

QString WSCreateFlow::mergeTabPath(int row) const
{
    const auto* model = qobject_cast<const QAbstractItemModel*>(m_tabModel);
    return model ? tabValue(model, row, "wfilePath").toString() : QString();
}

// Tells the user which inputs were left out and why.
void WSCreateFlow::reportSkipped(const QStringList& skipped) const
{
    if (!skipped.isEmpty())
        warning(QStringLiteral("以下内容无法转换，已跳过：\n") + skipped.join(QLatin1Char('\n')));
}

// ---- entry points ----

void WSCreateFlow::createFromFiles()
{
    // Picking no files does nothing.
    const QList<QUrl> urls = WSFileDialogHelper::instance()->getOpenFileUrls(QString());
    if (urls.isEmpty())
        return;
    QVariantList items;
    for (const QUrl& url : urls)
        items.append(url);
    createSelectFiles(items);
}

void WSCreateFlow::createFromClipboard()
{
    const QVariantList items = files()->getClipboardItems();
    if (items.isEmpty()) {
        warning(QStringLiteral("剪贴板中没有可用的 PDF 文件、图片或文本"));
        return;
    }
    createSelectFiles(items);
}

void WSCreateFlow::createBlank()
{
    handleSelectFiles({}, Blank);
}

void WSCreateFlow::mergeFile(const QStringList& filePaths, const QString& tempFilePath)
{
    // m_pwdDic is not cleared, so passwords already given for these paths are used again. Calling
    // with true starts at the first locked file, or merges at once when none is locked.
    getPwdFiles(filePaths);
    m_pwdKind = AddToMergeList;
    m_pwdPaths = filePaths;
    m_pwdOutput = tempFilePath;
    m_pwdFirstName.clear();
    openNextPwdFile2(true);
}

// ---- collecting inputs ----

void WSCreateFlow::createSelectFiles(const QVariantList& items)
{
    // The selection index sent to the window is always row + 1.
    int row = mergeTabRow();
    if (items.isEmpty()) {
        if (row >= 0)
            emit selectionRequested(row + 1);
        return;
    }
    // A single item goes into an open merge tab if there is one; otherwise a PDF opens directly
    // and anything else is converted and then opened.
    if (items.size() == 1) {
        const QVariant& item = items.first();
        if (row >= 0) {
            handleSelectFiles(items, AddToMergeList);
            emit selectionRequested(row + 1);
        } else if (!isText(item) && fileKind(localPath(urlText(item))) == WSFileHelper::Pdf) {
            emit openSelectFilesRequested({ item });
        } else {
            handleSelectFiles(items, ConvertAndOpen);
        }
        return;
    }
    // Several items with no merge tab: a tab is created and named after the first input plus six
    // random characters.
    if (row < 0) {
        const QVariant& first = items.first();
        const QString stem = isText(first) ? QStringLiteral("文本") : files()->getBaseName(localPath(urlText(first)));
        const QString title = stem + QStringLiteral("的合并文件") + WSUtil::instance()->getRandomString(6);
        emit mergeTabRequested(title, files()->getTempMergeFilePath(title));
        // The row is read again, so the tab must be added while the signal is handled; otherwise
        // the row stays -1 and the selection goes to 0.
        row = mergeTabRow();
        // A new merge tab starts with an empty list and forgets earlier passwords.
        m_mergeModel->clear();
        m_pwdDic.clear();
    }
    emit selectionRequested(row + 1);
    handleSelectFiles(items, AddToMergeList);
}

void WSCreateFlow::handleSelectFiles(const QVariantList& items, int kind)
{
    if (kind == Blank) {
        const QString url = files()->getTempTransferFilePath(QStringLiteral("未标题"));
        // emptyToPDF returns 0 on success; any other result shows the failure box.
        if (WSMupdfManager::instance()->emptyToPDF(localPath(url)) == 0)
            emit openFileRequested(url, QString(), true, QStringLiteral("未标题"));
        else
            critical(QStringLiteral("创建文件失败"));
        return;
    }
    // A single PDF opens as it is, without conversion or a password check here.
    if (kind == ConvertAndOpen && items.size() == 1 && !isText(items.first())
        && fileKind(localPath(urlText(items.first()))) == WSFileHelper::Pdf) {
        emit openSelectFilesRequested({ items.first() });
        return;
    }
    std::vector<Slot> pieces;
    QVariantList jobs;
    QStringList skipped;
    QString firstName;
    for (const QVariant& item : items) {
        Slot slot;
        if (isText(item)) {
            const QString text = item.toString();
            qDebug() << "选择的文本内容:" << text.size() << "个字符";
            firstName = QStringLiteral("未标题");
            // A text in the merge list is named "文本"; otherwise it takes the title "未标题".
            slot.url = files()->getTempTransferFilePath(kind == AddToMergeList ? QStringLiteral("文本") : firstName);
            jobs.append(conversionJob("text", text, localPath(slot.url)));
            slot.job = int(jobs.size()) - 1;
            slot.label = QStringLiteral("文本");
            // The size shown for a text is its UTF-8 byte length.
            slot.entry = { { QStringLiteral("filePath"), slot.url }, { QStringLiteral("fileName"), QStringLiteral("文本") }, { QStringLiteral("fileSize"), WSUtil::instance()->formatBytes(WSUtil::instance()->utf8ByteLengthManual(text)) }, { QStringLiteral("fileTime"), QStringLiteral("刚才") } };
            pieces.push_back(slot);
            continue;
        }
        const QString path = urlText(item);
        if (kind == AddToMergeList)
            qDebug() << "选择的文件:" << path;
        const QString local = localPath(path);
        const int type = fileKind(local);
        const QString name = files()->getBaseName(local);
        firstName = name;
        // Only merge-list inputs get a row; other kinds leave the entry empty.
        if (kind == AddToMergeList)
            slot.entry = { { QStringLiteral("filePath"), path }, { QStringLiteral("fileName"), name }, { QStringLiteral("fileSize"), WSUtil::instance()->formatBytes(files()->getFileSize(local)) }, { QStringLiteral("fileTime"), WSUtil::instance()->formatDate(files()->getModifiedName(local)) } };
        if (type == WSFileHelper::Pdf) {
            slot.url = path;
        } else if (type == WSFileHelper::Pic) {
            slot.url = files()->getTempTransferFilePath(name);
            jobs.append(conversionJob("picture", local, localPath(slot.url)));
            slot.job = int(jobs.size()) - 1;
            // The merge-list row points at the converted PDF, not at the picture.
            if (!slot.entry.isEmpty())
                slot.entry.insert(QStringLiteral("filePath"), slot.url);
        } else {
            // An unsupported file gets no slot and is only listed as skipped.
            skipped.append(QStringLiteral("不支持的文件类型：") + files()->getFileName(local));
            continue;
        }
        pieces.push_back(slot);
    }
    // The closure captures copies; mutable lets it append conversion failures to skipped.
    auto finish = [this, pieces, skipped, kind, firstName](const Outcomes& outcomes) mutable {
        QStringList outputs;
        for (const Slot& slot : pieces) {
            if (slot.job >= 0) {
                const QVariantMap outcome = outcomeOf(outcomes, slot.job);
                if (!succeeded(outcome)) {
                    // A failed text is listed as "文本", a failed picture by the conversion's error
                    // text.
                    skipped.append(!slot.label.isEmpty() ? slot.label : outcome.value(QStringLiteral("error")).toString());
                    // Its planned transfer folder stays empty: it goes.
                    files()->deleteTempFilePath(slot.url);
                    continue;
                }
                // Remembered so dropConverted can delete it after a merge that used it.
                m_convertedFiles.append(slot.url);
            }
            if (kind == AddToMergeList)
                m_mergeModel->append(slot.entry);
            else
                outputs.append(slot.url);
        }
        reportSkipped(skipped);
        // The merge list only fills the model; opening goes on to the password step, which starts
        // fresh.
        if (kind == AddToMergeList || outputs.isEmpty())
            return;
        m_pwdDic.clear();
        getPwdFiles(outputs);
        m_pwdKind = ConvertAndOpen;
        m_pwdPaths = outputs;
        m_pwdOutput.clear();
        m_pwdFirstName = firstName;
        openNextPwdFile2(true);
    };
    // With nothing to convert, finish runs at once with no outcomes.
    if (jobs.isEmpty()) {
        finish({});
        return;
    }
    startConversions(jobs, pieces, finish,
                     kind == AddToMergeList ? QStringLiteral("添加文件失败") : QStringLiteral("创建文件失败"));
}

void WSCreateFlow::insertFromItems(const QVariantList& items, const QJSValue& done)
{
    for (const QVariant& item : items) {
        if (isText(item))
            continue;
        const QString local = localPath(urlText(item));
        // A PDF that fails to open with an empty password needs one, and any such PDF stops the
        // whole insertion before conversions start.
        if (fileKind(local) == WSFileHelper::Pdf && !files()->checkFileOpenPWD(local, QString())) {
            critical(QStringLiteral("暂不支持插入加密文件"));
            return;
        }
    }
    std::vector<Slot> pieces;
    QVariantList jobs;
    QStringList skipped;
    for (const QVariant& item : items) {
        Slot slot;
        if (isText(item)) {
            const QString text = item.toString();
            qDebug() << "选择的文本内容:" << text.size() << "个字符";
            slot.url = files()->getTempTransferFilePath(QStringLiteral("文本"));
            jobs.append(conversionJob("text", text, localPath(slot.url)));
            slot.job = int(jobs.size()) - 1;
            slot.label = QStringLiteral("文本");
            pieces.push_back(slot);
            continue;
        }
        const QString local = localPath(urlText(item));
        const int type = fileKind(local);
        if (type == WSFileHelper::Pdf) {
            // Insertions work with local paths, because the merge and done both take local paths.
            slot.url = local;
        } else if (type == WSFileHelper::Pic) {
            qDebug() << "选择的文件:" << urlText(item);
            slot.url = files()->getTempTransferFilePath(files()->getBaseName(local));
            jobs.append(conversionJob("picture", local, localPath(slot.url)));
            slot.job = int(jobs.size()) - 1;
        } else {
            skipped.append(QStringLiteral("不支持的文件类型：") + files()->getFileName(local));
            continue;
        }
        pieces.push_back(slot);
    }
    auto finish = [this, pieces, skipped, done](const Outcomes& outcomes) mutable {
        QStringList inputs;
        QStringList converted;
        for (const Slot& slot : pieces) {
            if (slot.job < 0) {
                inputs.append(slot.url);
                continue;
            }
            const QVariantMap outcome = outcomeOf(outcomes, slot.job);
            if (!succeeded(outcome)) {
                skipped.append(!slot.label.isEmpty() ? slot.label : outcome.value(QStringLiteral("error")).toString());
                files()->deleteTempFilePath(slot.url);
                continue;
            }
            inputs.append(localPath(slot.url));
            // converted keeps the temporary URLs so they can be deleted when the merge ends.
            converted.append(slot.url);
        }
        reportSkipped(skipped);
        if (inputs.isEmpty())
            return;
        // A single input goes straight to done with no merge.
        if (inputs.size() == 1) {
            if (done.isCallable())
                done.call({ QJSValue(inputs.first()) });
            return;
        }
        MergeJob job;
        job.kind = 2;
        job.paths = inputs;
        job.output = files()->getTempMergeFilePath(files()->getBaseName(inputs.first())
                                                   + WSUtil::instance()->getRandomString(6));
        job.converted = converted;
        job.done = done;
        // No input here needs a password, so the password list is empty strings, one per path.
        startMerge(job, QStringList(inputs.size(), QString()));
    };
    if (jobs.isEmpty()) {
        finish({});
        return;
    }
    startConversions(jobs, pieces, finish, QStringLiteral("添加文件失败"));
}

void WSCreateFlow::startConversions(const QVariantList& jobs, const std::vector<Slot>& pieces,
                                    std::function<void(const Outcomes&)> finish, const QString& failure)
{
    // A non-zero result means nothing started: the planned outputs are removed and finish never
    // runs.
    if (WSMupdfManager::instance()->startConversions(jobs) != 0) {
        dropOutputs(pieces);
        critical(failureText(failure));
        return;
    }
    // Replaces any conversion still held.
    m_conversion = std::make_unique<Conversion>();
    m_conversion->pieces = pieces;
    m_conversion->finish = std::move(finish);
    showProgress(QStringLiteral("文件转换中..."));
}

// Removes the temporary files (and their folders) planned for conversions that did not run.
void WSCreateFlow::dropOutputs(const std::vector<Slot>& pieces)
{
    for (const Slot& slot : pieces) {
        if (slot.job >= 0)
            files()->deleteTempFilePath(slot.url);
    }
}

// ---- input passwords ----

void WSCreateFlow::getPwdFiles(const QStringList& paths)
{
    m_pwdFiles.clear();
    for (const QString& path : paths) {
        const QString known = m_pwdDic.value(path);
        // A file that opens with its stored password (empty when none is stored) keeps it; any
        // other file is queued once to be asked.
        if (files()->checkFileOpenPWD(path, known))
            m_pwdDic.insert(path, known);
        else if (!m_pwdFiles.contains(path))
            m_pwdFiles.append(path);
    }
}

void WSCreateFlow::openNextPwdFile2(bool first)
{
    // Unless this is the first call, the head of the queue was just answered and is dropped.
    if (!first && !m_pwdFiles.isEmpty())
        m_pwdFiles.removeFirst();
    if (!m_pwdFiles.isEmpty()) {
        const QString file = m_pwdFiles.first();
        // The request is deferred to the event loop so it is emitted after the current call
        // returns.
        QTimer::singleShot(0, this, [this, file] { emit passwordRequested(file, files()->getBaseName(localPath(file))); });
        return;
    }
    QStringList pwds;
    // Passwords follow the order of the paths, with an empty string where none was needed.
    for (const QString& path : std::as_const(m_pwdPaths))
        pwds.append(m_pwdDic.value(path));
    if (m_pwdKind == AddToMergeList)
        mergeFiles1(m_pwdPaths, pwds, m_pwdOutput);
    else
        mergeFiles2(m_pwdPaths, pwds, m_pwdFirstName);
}

void WSCreateFlow::submitPassword(const QString& file, const QString& text)
{
    if (file.isEmpty())
        return;
    auto askAgain = [this, file] {
        QTimer::singleShot(0, this, [this, file] { emit passwordRequested(file, files()->getBaseName(localPath(file))); });
    };
    if (text.isEmpty()) {
        warning(QStringLiteral("请输入密码"));
        askAgain();
        return;
    }
    // The correct password is stored and the queue moves on; a wrong or empty one asks for the
    // same file again.
    if (files()->checkFileOpenPWD(file, text)) {
        m_pwdDic.insert(file, text);
        openNextPwdFile2(false);
        return;
    }
    critical(QStringLiteral("密码校验失败"));
    askAgain();
}

void WSCreateFlow::cancelPassword()
{
    // Emptying the queue abandons the flow, and no merge or opening follows.
    m_pwdFiles.clear();
    critical(m_pwdKind == AddToMergeList ? QStringLiteral("合并文件失败") : QStringLiteral("创建文件失败"));
}

// ---- merging ----

// The failure box, with the reason naming the input when there is one.
QString WSCreateFlow::failureText(const QString& text)
{
    const QString reason = WSMupdfManager::instance()->lastConversionError();
    // The manager's last conversion error, when there is one, goes on a new line under the text.
    return reason.isEmpty() ? text : text + QLatin1Char('\n') + reason;
}

// Removes the temporary PDF files made for the merge list once a merge used them.
void WSCreateFlow::dropConverted(const QStringList& paths)
{
    // Only files that were inputs of this merge are deleted; the others wait for a later merge.
    QStringList kept;
    for (const QString& file : std::as_const(m_convertedFiles)) {
        if (paths.contains(file))
            files()->deleteTempFilePath(file);
        else
            kept.append(file);
    }
    m_convertedFiles = kept;
}

// An insertion's converted inputs go once its merge ended, however it ended.
void WSCreateFlow::dropInsertionInputs(const MergeJob& job)
{
    if (job.kind != 2)
        return;
    for (const QString& file : job.converted)
        files()->deleteTempFilePath(file);
}

void WSCreateFlow::mergeFiles1(const QStringList& paths, const QStringList& pwds, const QString& tempFilePath)
{
    MergeJob job;
    job.paths = paths;
    job.output = tempFilePath;
    startMerge(job, pwds);
}

void WSCreateFlow::mergeFiles2(const QStringList& paths, const QStringList& pwds, const QString& firstName)
{
    const QString title = firstName + QStringLiteral(".pdf");
    // A single output opens directly with its password, without merging.
    if (paths.size() == 1) {
        emit openFileRequested(paths.first(), pwds.value(0), true, title);
        return;
    }
    MergeJob job;
    job.kind = 1;
    job.paths = paths;
    // The output is named after the first input plus six random characters.
    job.output = files()->getTempMergeFilePath(files()->getBaseName(localPath(paths.first()))
                                               + WSUtil::instance()->getRandomString(6));
    job.title = title;
    startMerge(job, pwds);
}

static QString mergeFailureText(int kind)
{
    return kind == 1 ? QStringLiteral("创建文件失败") : QStringLiteral("合并文件失败");
}

void WSCreateFlow::startMerge(const MergeJob& job, const QStringList& pwds)
{
    // pwds must run parallel to paths; the output is given as a local path.
    const int result = WSMupdfManager::instance()->startMergeDocuments(job.paths, pwds, localPath(job.output));
    if (result != 0) {
        qDebug().noquote() << QStringLiteral("合并失败，错误码：") + QString::number(result);
        // An insertion's converted inputs are deleted even when the merge fails to start.
        dropInsertionInputs(job);
        critical(failureText(mergeFailureText(job.kind)));
        return;
    }
    m_merge = std::make_unique<MergeJob>(job);
    showProgress(QStringLiteral("文件合并中..."));
}

// ---- the overlay and the background thread's reports ----

void WSCreateFlow::showProgress(const QString& title)
{
    m_progressTitle = title;
    // Each new job resets the overlay: no progress and not cancelling.
    m_fraction = 0;
    m_cancelling = false;
    m_progressShown = true;
    emit progressChanged();
}

void WSCreateFlow::closeProgress()
{
    m_progressShown = false;
    emit progressChanged();
}

void WSCreateFlow::cancel()
{
    m_cancelling = true;
    emit progressChanged();
    // The same call is made whether a conversion or a merge is running; the finished handlers
    // report the stop.
    WSMupdfManager::instance()->cancelMerge();
}

void WSCreateFlow::onProgress(qreal fraction)
{
    if (!working())
        return;
    m_fraction = fraction;
    emit progressChanged();
}

void WSCreateFlow::onConversionsFinished(int result, const QVariantList& outcomes)
{
    if (!m_conversion)
        return;
    // The pending conversion is taken out before finish runs, so a merge started from finish finds
    // the state clear.
    const std::unique_ptr<Conversion> job = std::move(m_conversion);
    closeProgress();
    // Any non-zero result is handled as a stop by the user.
    if (result != 0) {
        // Stopped by the user: the files made so far are gone; their folders go too.
        qDebug() << "转换已取消";
        dropOutputs(job->pieces);
        return;
    }
    job->finish(outcomes);
}

void WSCreateFlow::onMergeFinished(int result)
{
    if (!m_merge)
        return;
    const std::unique_ptr<MergeJob> job = std::move(m_merge);
    // An insertion's converted inputs are deleted whatever the result.
    dropInsertionInputs(*job);
    if (result == 0) {
        if (job->kind == 2) {
            closeProgress();
            qDebug() << "合并成功！";
            if (job->done.isCallable())
                job->done.call({ QJSValue(localPath(job->output)) });
            return;
        }
        // Temporary PDFs made for the merge list are deleted only after a successful merge.
        dropConverted(job->paths);
        if (job->kind == 0) {
            // The overlay stays until the merge tab gives way to the result.
            m_mergeOutput = job->output;
            m_mergeTimer.start();
            emit progressChanged();
            return;
        }
        closeProgress();
        qDebug() << "合并成功！";
        emit openFileRequested(job->output, QString(), true, job->title);
        return;
    }
    closeProgress();
    // -6 is the result for a stop by the user, so no failure box is shown.
    if (result == -6) {
        // Stopped by the user: nothing was written, the inputs stay as they were.
        qDebug() << "合并已取消";
        return;
    }
    qDebug().noquote() << QStringLiteral("合并失败，错误码：") + QString::number(result);
    critical(failureText(mergeFailureText(job->kind)));
}

void WSCreateFlow::onMergeTimer()
{
    qDebug() << "合并成功！";
    closeProgress();
    const int row = mergeTabRow();
    if (row >= 0)
        emit closeFileRequested(row, mergeTabPath(row));
    emit openFileRequested(m_mergeOutput, QString(), true, files()->getFileName(localPath(m_mergeOutput)));
}
