#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class WSDocument;
// The property holds a WSDocument*: the meta-object needs the complete type.
Q_MOC_INCLUDE("WSDocument.h")

// What the reader of one document decides for its tool bar and commands: whether there is
// something to save and a page that can be deleted, the zoom steps, the annotation modes behind
// the edit gate, the checks before a page window opens, and whether a picture can be placed. It
// follows the document's edits, pages, zoom requests and mode by itself; the windows, the file
// dialog and the messages stay views it asks through its signals.
class WSReaderState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(WSDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
    Q_PROPERTY(bool canDeletePage READ canDeletePage NOTIFY canDeletePageChanged)

public:
    // The smallest zoom the steps go down to.
    static constexpr float kMinimumScale = 0.1f;

    explicit WSReaderState(QObject* parent = nullptr);

    WSDocument* document() const { return m_document; }
    void setDocument(WSDocument* document);
    bool canSave() const { return m_canSave; }
    bool canDeletePage() const { return m_canDeletePage; }

    // The zoom steps of the bar and the menu, a factor of √2 each: zoomIn makes the pages
    // smaller, down to 10 %, and zoomOut larger.
    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void zoomOut();
    // 注释 and 荧光笔 of the top bar: the edit gate, then the mode or back to reading.
    Q_INVOKABLE void toggleMode(int mode);
    // Before the header and footer window: the edit gate and the question that protects a
    // header the file already has, then back to reading; false when the window must not open.
    Q_INVOKABLE bool prepareHeaderFooter();
    // Before the watermark window: the edit gate, then back to reading.
    Q_INVOKABLE bool prepareWaterMark();
    // A picture or signature chosen to place: true when it can be placed; otherwise the reader
    // goes back to reading and problem() names the reason under `title`. An empty URL (the
    // dialog was cancelled) only ends the mode.
    Q_INVOKABLE bool acceptPicture(const QUrl& url, const QString& title);
    // Saves the document: saveDocument's answer.
    Q_INVOKABLE int save();

signals:
    void documentChanged();
    void canSaveChanged();
    void canDeletePageChanged();
    // The menu asked for the page to fit the view.
    void fitPageRequested();
    // The picture tool was chosen: a picture is to be asked for.
    void pictureWanted();
    // Something the user is told: a picture that cannot be placed, a page that cannot be shown.
    void problem(const QString& title, const QString& message);

private:
    void refreshSave();
    void refreshPages();
    void zoomTypeChanged(int type);

    QPointer<WSDocument> m_document;
    bool m_canSave = false;
    bool m_canDeletePage = false;
};
