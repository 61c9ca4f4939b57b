#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

class WSDocument;
class WSSignData;

// What the annotation tool bar shows and does: which tool button is down, whether the colour,
// width and text-format buttons can be used, the colour its swatch shows, and what a pick of a
// tool, a colour or a width writes to the document. It follows the document's mode and the
// selected item by itself; the bar's popups (colour menu, width slider, text format) stay views
// it asks through its signals.
class WSAnnotBarState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* document READ document WRITE setDocument NOTIFY documentChanged)
    // The free-text tool and its format popup can be used (not while the file is being signed).
    Q_PROPERTY(bool freeTextAvailable MEMBER m_freeTextAvailable NOTIFY freeTextAvailableChanged)
    // The width the user picked last: the next shape is drawn with it.
    Q_PROPERTY(int pickedThickness MEMBER m_pickedThickness NOTIFY pickedThicknessChanged)
    // Key, tooltip, picture and mode of the tool buttons, left to right (mode -1: the shape list).
    Q_PROPERTY(QVariantList tools READ tools CONSTANT)
    // The tool button shown down, -1 for none.
    Q_PROPERTY(int selectedTool READ selectedTool NOTIFY stateChanged)
    Q_PROPERTY(WSSignData* selectedItem READ selectedItem NOTIFY stateChanged)
    Q_PROPERTY(bool colorEnabled READ colorEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool thicknessEnabled READ thicknessEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool formatEnabled READ formatEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool formatSelected READ formatSelected NOTIFY stateChanged)
    Q_PROPERTY(QString swatch READ swatch NOTIFY stateChanged)

public:
    // The index of the shape-list button and of the tools that leave their button down.
    enum { AnnotTool = 0,
           FreeTextTool = 1,
           ShapeTool = 4 };

    explicit WSAnnotBarState(QObject* parent = nullptr);

    QObject* document() const;
    void setDocument(QObject* document);
    QVariantList tools() const;
    int selectedTool() const { return m_selectedTool; }
    WSSignData* selectedItem() const { return m_selectedItem; }
    bool colorEnabled() const { return m_colorEnabled; }
    bool thicknessEnabled() const { return m_thicknessEnabled; }
    bool formatEnabled() const { return m_formatEnabled; }
    bool formatSelected() const { return m_formatSelected; }
    QString swatch() const { return m_swatch; }

    // A tool button (index into tools) or 关闭 (any other index).
    Q_INVOKABLE void click(int index);
    // The text-format popup for the selected free-text box, shown or hidden.
    Q_INVOKABLE void showFormat(bool show);
    // Colours picked in the colour menu: the fill (or highlight, pen) colour and a shape's border.
    Q_INVOKABLE void pickFill(const QString& color);
    Q_INVOKABLE void pickBorder(const QString& color);
    Q_INVOKABLE void pickThickness(int width);
    // The colour menu's marks after colourMenuReset: what it shows as chosen fill and border.
    Q_INVOKABLE void menuColours(const QString& fill, const QString& border);
    Q_INVOKABLE void shapeListClosed();

    // The mode and the selection changes the bar follows (the document's signals call these).
    void readerTypeChanged(int type);
    void selectItem(WSSignData* item);
    void selectionCleared();
    void annotationAdded();

signals:
    void documentChanged();
    void freeTextAvailableChanged();
    void pickedThicknessChanged();
    void stateChanged();
    // The bar closes (关闭).
    void closeRequested();
    // The shape list opens under its button.
    void shapeListRequested();
    // A tool was chosen: the colour menu shows the tool's kind of colour (1: fill and border of a
    // shape, 0: one colour) with this fill marked, then reports its marks to menuColours.
    void colourMenuReset(int colorType, const QString& fill);
    // The colour menu and the width slider show this item's colour and width (null: the tool's).
    void itemShown(WSSignData* item);
    // The text-format popup shows this box, or closes (null).
    void textFormatShown(WSSignData* item);

private:
    void setSelectedTool(int index);
    void setSwatch(const QString& color);

    QPointer<WSDocument> m_document;
    QPointer<WSSignData> m_selectedItem;
    bool m_freeTextAvailable = true;
    int m_pickedThickness = 5;
    int m_selectedTool = -1;
    bool m_colorEnabled = false;
    bool m_thicknessEnabled = false;
    bool m_formatEnabled = false;
    bool m_formatSelected = false;
    QString m_swatch = QStringLiteral("white");
    QString m_menuFill;
    QString m_menuBorder;
};
