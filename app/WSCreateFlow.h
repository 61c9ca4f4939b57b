#pragma once

#include <QHash>
#include <QJSValue>
#include <QObject>
#include <QQmlListProperty>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <functional>
#include <memory>

#include "WSMergeListModel.h"

// A main window's flows that make new PDF documents: from chosen files (PDF files and pictures),
// from the clipboard (files and plain text), as a blank page, the merge of the merge page's list,
// and the one file an insertion from the clipboard inserts. Pictures and texts become temporary
// PDF files first, on the background thread; protected inputs are asked for their open
// passwords; the result opens in a tab as a temporary document (it asks for a place on its first
// save and gets no recent-files record).
//
// The view declares the password dialog and the progress overlay inside it; the window is reached
// through the request signals, its tab list read through `tabModel` (rows with "type", 2 for the
// merge tab, and "wfilePath").
class WSCreateFlow : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* tabModel READ tabModel WRITE setTabModel NOTIFY tabModelChanged)
    Q_PROPERTY(WSMergeListModel* fileMergeModel READ fileMergeModel CONSTANT)
    // The overlay: shown, its title ("文件合并中..." or "文件转换中..."), the share done, and
    // whether a stop was asked for.
    Q_PROPERTY(bool progressShown READ progressShown NOTIFY progressChanged)
    Q_PROPERTY(QString progressTitle READ progressTitle NOTIFY progressChanged)
    Q_PROPERTY(qreal fraction READ fraction NOTIFY progressChanged)
    Q_PROPERTY(bool cancelling READ cancelling NOTIFY progressChanged)
    // A conversion or merge of this window runs (the overlay's 取消 can stop it).
    Q_PROPERTY(bool working READ working NOTIFY progressChanged)
    Q_PROPERTY(QQmlListProperty<QObject> data READ data CONSTANT)
    Q_CLASSINFO("DefaultProperty", "data")
public:
    enum Kind { AddToMergeList = 0,
                ConvertAndOpen = 1,
                Blank = 2 };
    Q_ENUM(Kind)

    explicit WSCreateFlow(QObject* parent = nullptr);
    ~WSCreateFlow() override;

    QObject* tabModel() const { return m_tabModel; }
    void setTabModel(QObject* model);
    WSMergeListModel* fileMergeModel() const { return m_mergeModel; }
    bool progressShown() const { return m_progressShown; }
    QString progressTitle() const { return m_progressTitle; }
    qreal fraction() const { return m_fraction; }
    bool cancelling() const { return m_cancelling; }
    bool working() const { return m_merge || m_conversion; }
    QQmlListProperty<QObject> data();

    // ---- entry points ----
    // 从文件创建PDF...: several PDF files and pictures from the file dialog.
    Q_INVOKABLE void createFromFiles();
    Q_INVOKABLE void createFromClipboard();
    Q_INVOKABLE void createBlank();
    // The merge page's "合并": the rows' file URLs in order and the output's URL.
    Q_INVOKABLE void mergeFile(const QStringList& filePaths, const QString& tempFilePath);
    // Items are file URLs and plain texts (strings). One PDF file opens as it is; one other item
    // is converted and opened; several go to the merge page, made when the window has none.
    Q_INVOKABLE void createSelectFiles(const QVariantList& items);
    Q_INVOKABLE void handleSelectFiles(const QVariantList& items, int kind);
    // 插入页面 > 从剪贴板: the items become the one file to insert; done(localPath) gets it.
    // Protected files are refused before any work starts. A merged result leaves no converted
    // files behind; a single converted file stays, as it is the file the insertion reads.
    Q_INVOKABLE void insertFromItems(const QVariantList& items, const QJSValue& done);
    // The merge page's merge once every password is known.
    Q_INVOKABLE void mergeFiles1(const QStringList& paths, const QStringList& pwds, const QString& tempFilePath);

    // ---- the password dialog's answers ----
    // The password typed for `file` (the file the dialog was opened for).
    Q_INVOKABLE void submitPassword(const QString& file, const QString& text);
    Q_INVOKABLE void cancelPassword();
    // The overlay's 取消.
    Q_INVOKABLE void cancel();

    // The file kind by the suffix in any case ("PHOTO.JPG" is a picture).
    static int fileKind(const QString& localPath);

signals:
    void tabModelChanged();
    void progressChanged();
    // The window's side.
    void openFileRequested(const QString& fileUrl, const QString& password, bool isTemp, const QString& title);
    void openSelectFilesRequested(const QVariantList& urls);
    void closeFileRequested(int row, const QString& fileUrl);
    // Selects the tab row (index + 1, as the window counts its pages).
    void selectionRequested(int index);
    // Appends the merge tab to the window's tab list.
    void mergeTabRequested(const QString& title, const QString& outputUrl);
    // The dialog asks for the open password of fileUrl (named baseName).
    void passwordRequested(const QString& fileUrl, const QString& baseName);

private:
    struct Slot;
    struct Conversion;
    struct MergeJob;
    using Outcomes = QVariantList;

    int mergeTabRow() const;
    QString mergeTabPath(int row) const;
    void reportSkipped(const QStringList& skipped) const;
    void startConversions(const QVariantList& jobs, const std::vector<Slot>& pieces,
                          std::function<void(const Outcomes&)> finish, const QString& failure);
    static void dropOutputs(const std::vector<Slot>& pieces);
    void dropConverted(const QStringList& paths);
    static QString failureText(const QString& text);
    void getPwdFiles(const QStringList& paths);
    void openNextPwdFile2(bool first);
    void mergeFiles2(const QStringList& paths, const QStringList& pwds, const QString& firstName);
    void startMerge(const MergeJob& job, const QStringList& pwds);
    static void dropInsertionInputs(const MergeJob& job);
    void showProgress(const QString& title);
    void closeProgress();
    void onProgress(qreal fraction);
    void onConversionsFinished(int result, const QVariantList& outcomes);
    void onMergeFinished(int result);
    void onMergeTimer();

    QObject* m_tabModel = nullptr;
    WSMergeListModel* m_mergeModel = nullptr;
    QList<QObject*> m_data;
    // Inputs still waiting for their password (the first is being asked) and the open passwords
    // already verified, per file URL text.
    QStringList m_pwdFiles;
    QHash<QString, QString> m_pwdDic;
    // What the flow does once the passwords are known.
    int m_pwdKind = AddToMergeList;
    QStringList m_pwdPaths;
    QString m_pwdOutput;
    QString m_pwdFirstName;
    // Temporary PDF files converted for the merge list: removed after the merge that used them.
    QStringList m_convertedFiles;
    std::unique_ptr<Conversion> m_conversion;
    std::unique_ptr<MergeJob> m_merge;
    // The merge page gives way to its result a second after a successful merge.
    QTimer m_mergeTimer;
    QString m_mergeOutput;
    bool m_progressShown = false;
    QString m_progressTitle = QStringLiteral("文件合并中...");
    qreal m_fraction = 0;
    bool m_cancelling = false;
};
