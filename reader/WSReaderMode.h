#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class WSDocument;
// The property holds a WSDocument*: the meta-object needs the complete type.
Q_MOC_INCLUDE("WSDocument.h")

// What the document's reader mode asks of the page view: whether the column scrolls, whether the
// gesture area lies above the item views, and which pointer picture shows. A mode may leave the
// scrolling or the gesture area as the previous mode left them; "the last custom pointer" is the
// picture of the last mode that had one.
class WSReaderMode : public QObject
{
    Q_OBJECT
    Q_PROPERTY(WSDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(bool mouseAreaOnTop READ mouseAreaOnTop NOTIFY changed)
    // The pointer picture of the mode, "" for the system arrow.
    Q_PROPERTY(QString pointerCursor READ pointerCursor NOTIFY changed)
    // The last custom pointer picture.
    Q_PROPERTY(QString customCursor READ customCursor NOTIFY changed)
    // The mode draws its own pointer, or shows none.
    Q_PROPERTY(bool hidesSystemCursor READ hidesSystemCursor NOTIFY changed)

public:
    // What a mode asks: scrolling and the gesture area on top (Keep leaves them as they are),
    // and the pointer picture ("" for the system arrow, LastCursor for the last custom one).
    enum Choice { Off = 0,
                  On = 1,
                  Keep = -1 };
    struct Info
    {
        int scroll = Keep;
        int mouseOnTop = Keep;
        QString cursor;
    };
    static const QString LastCursor;
    static Info infoFor(int readerType);

    explicit WSReaderMode(QObject* parent = nullptr);

    WSDocument* document() const { return m_document; }
    void setDocument(WSDocument* document);
    bool mouseAreaOnTop() const { return m_mouseOnTop; }
    QString pointerCursor() const { return m_pointer; }
    QString customCursor() const { return m_custom; }
    bool hidesSystemCursor() const { return m_hidesSystemCursor; }

    // Applies the document's mode now.
    Q_INVOKABLE void apply();

signals:
    void documentChanged();
    void changed();
    // The mode turns the column's scrolling on or off.
    void scrollingSet(bool on);

private:
    QPointer<WSDocument> m_document;
    bool m_mouseOnTop = false;
    QString m_pointer;
    QString m_custom = QStringLiteral("qrc:/icons/resources/reader_annot_annot.png");
    bool m_hidesSystemCursor = false;
};
