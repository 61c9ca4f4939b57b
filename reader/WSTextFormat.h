#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

class WSDocument;
class WSSignData;
// The properties hold these types: the meta-object needs them complete.
Q_MOC_INCLUDE("WSDocument.h")
Q_MOC_INCLUDE("WSSignData.h")

// What the text format panel edits: the style of the selected text stamp or free-text box or,
// with no text item selected, the document's style for the next text stamp. Picking a family or
// bold/italic also picks the font file the save embeds. The panel's lists and boxes are views
// that show what `shown` asks them to show again.
class WSTextFormat : public QObject
{
    Q_OBJECT
    Q_PROPERTY(WSDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    // The selected text item, null when none is selected.
    Q_PROPERTY(WSSignData* item READ item NOTIFY itemChanged)
    // The family the panel shows, and whether it has bold and italic faces.
    Q_PROPERTY(QString family READ family WRITE showFamily NOTIFY familyChanged)
    Q_PROPERTY(bool boldAvailable READ boldAvailable NOTIFY familyChanged)
    Q_PROPERTY(bool italicAvailable READ italicAvailable NOTIFY familyChanged)

public:
    explicit WSTextFormat(QObject* parent = nullptr);

    WSDocument* document() const { return m_document; }
    void setDocument(WSDocument* document);
    WSSignData* item() const { return m_item; }
    QString family() const { return m_family; }
    // Shows a family without picking it.
    void showFamily(const QString& family);
    bool boldAvailable() const { return m_boldAvailable; }
    bool italicAvailable() const { return m_italicAvailable; }

    // The family list: the Chinese families (by their Chinese names) and then the others, each
    // {text, value: the font to show it in}.
    Q_INVOKABLE QVariantList fontEntries() const;
    // The family new text starts in: the first of the list that has Latin letters too, so a
    // Latin word typed in it is not lost; the first of the list when none has.
    Q_INVOKABLE QString defaultFamily() const;

    Q_INVOKABLE void pickFamily(const QString& family);
    // "bold", "italic" or "underline".
    Q_INVOKABLE void toggleStyle(const QString& which);
    // A size typed or chosen: 1 … 100 points; anything else is left out.
    Q_INVOKABLE void pickSize(int size);
    Q_INVOKABLE void pickAlign(int align);
    // The angle box shows the negative of the stored degree.
    Q_INVOKABLE void pickAngle(int angle);
    Q_INVOKABLE void pickColor(const QString& color);

    static bool isTextItem(const WSSignData* item);

signals:
    void documentChanged();
    void itemChanged();
    void familyChanged();
    // The panel shows the item's (or the document's) style again.
    void shown();

private:
    void setItem(WSSignData* item);

    QPointer<WSDocument> m_document;
    QPointer<WSSignData> m_item;
    QString m_family;
    bool m_boldAvailable = false;
    bool m_italicAvailable = false;
};
