/*
 * Keeps the annotation bar's state in step with a WSDocument. A tool click sets the document's
 * reader mode, and the document's mode, selection and add signals come back through
 * readerTypeChanged, selectItem, selectionCleared and annotationAdded. Those set which button is
 * down, which controls are enabled and what the swatch shows. Colour and width picks go to the
 * selected item's kind or to the tool defaults stored in the document. The button index is the
 * position in kTools, so the switch in readerTypeChanged and the AnnotTool, FreeTextTool and
 * ShapeTool values must follow that table's order.
 */
#include "WSAnnotBarState.h"

#include "WSDocument.h"
#include "WSSignData.h"
#include "WSSignType.h"

namespace {
// A tool button: its key and tooltip text, picture file, and the reader mode it switches on, where
// -1 means the button opens the shape list instead.
struct Tool
{
    const char16_t* key;
    const char16_t* tip;
    const char* icon;
    int mode;
};
// The order is the button order and the index used by selectedTool, click and readerTypeChanged:
// entry 4 must stay the shape button (ShapeTool), and entries 0 and 1 the AnnotTool and
// FreeTextTool buttons.
const Tool kTools[] = {
    { u"注释", u"注释", "reader_annot_annot.png", WSSignType::Annoting },
    { u"文本框", u"文本", "annot_list_text.png", WSSignType::AnnotFreeText },
    { u"高亮", u"荧光笔", "annot_list_highlight.png", WSSignType::AnnotHighLight },
    { u"绘图", u"马克笔", "reader_annot_draw.png", WSSignType::AnnotDraw },
    { u"图形", u"形状", "annot_list_rect.png", -1 },
    { u"橡皮", u"橡皮擦", "reader_annot_eraser.png", WSSignType::AnnotErase },
};
// click treats any index outside 0 to kToolCount-1 as the close button.
constexpr int kToolCount = int(sizeof(kTools) / sizeof(kTools[0]));

// Modes whose colour menu shows both a fill and a border (colour type 1); lines and arrows are not
// among them.
bool isShapeMode(int type)
{
    return type == WSSignType::AnnotRect || type == WSSignType::AnnotCircle;
}
// The same split for existing items: rectangle and circle data keep a shape fill and a separate
// border.
bool isShapeItem(int kind)
{
    return kind == WSSignType::AnnotRectData || kind == WSSignType::AnnotCircleData;
}
// An empty colour is shown as white on the swatch.
QString orWhite(const QString& color)
{
    return color.isEmpty() ? QStringLiteral("white") : color;
}
} // namespace

// The border mark starts with a colour, so the first colour tool writes a non-empty border to the
// document even before the menu reports its marks.
WSAnnotBarState::WSAnnotBarState(QObject* parent)
    : QObject(parent)
    , m_menuBorder(QStringLiteral("#FF0000"))
{
}

QObject* WSAnnotBarState::document() const
{
    return m_document;
}

// Anything that is not a WSDocument becomes null, and passing the current document does nothing.
// All of the old document's connections to this object are dropped before new ones are made, so no
// signal arrives twice.
void WSAnnotBarState::setDocument(QObject* document)
{
    auto* doc = qobject_cast<WSDocument*>(document);
    if (doc == m_document)
        return;
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = doc;
    if (doc) {
        // Passes the new mode on to the int handler.
        connect(doc, &WSDocument::readerTypeChanged, this, [this](WSSignType::ReaderState type) { readerTypeChanged(type); });
        connect(doc, &WSDocument::selectSignDataChanged, this, &WSAnnotBarState::selectItem);
        connect(doc, &WSDocument::allSignDataCancled, this, &WSAnnotBarState::selectionCleared);
        connect(doc, &WSDocument::addAnnotFinished, this, &WSAnnotBarState::annotationAdded);
    }
    emit documentChanged();
}

// Builds a fresh list on each call: keys and tips come from UTF-16 literals, icon names from
// Latin-1.
QVariantList WSAnnotBarState::tools() const
{
    QVariantList list;
    for (const Tool& t : kTools)
        list.append(QVariantMap { { QStringLiteral("key"), QString::fromUtf16(t.key) },
                                  { QStringLiteral("tip"), QString::fromUtf16(t.tip) },
                                  { QStringLiteral("icon"), QString::fromLatin1(t.icon) },
                                  { QStringLiteral("mode"), t.mode } });
    return list;
}

// Emits even when the index is unchanged, so every call is followed by a stateChanged.
void WSAnnotBarState::setSelectedTool(int index)
{
    m_selectedTool = index;
    emit stateChanged();
}

void WSAnnotBarState::setSwatch(const QString& color)
{
    m_swatch = color;
    emit stateChanged();
}

// A click on the button that is down releases it and returns to Normal, and a click on another
// button presses that one. Example: with tool 3 down, click(3) gives down false, selectedTool -1
// and Normal mode; click(2) gives selectedTool 2 and the highlight mode. Nothing happens without a
// document.
void WSAnnotBarState::click(int index)
{
    if (!m_document)
        return;
    // The close button releases everything and puts the reader back in Normal before the bar is
    // asked to close.
    if (index < 0 || index >= kToolCount) {
        setSelectedTool(-1);
        m_document->setReaderType(WSSignType::Normal);
        emit closeRequested();
        return;
    }
    const bool down = m_selectedTool != index;
    setSelectedTool(down ? index : -1);
    const int mode = kTools[index].mode;
    // The shape button only toggles its down state here; on release as well, the document mode is
    // left as it is.
    if (mode == -1) {
        // The shape list decides the mode.
        emit shapeListRequested();
        return;
    }
    m_document->setReaderType(down ? WSSignType::ReaderState(mode) : WSSignType::Normal);
}

// The format popup shows only when it is both asked for and enabled. Otherwise the popup gets null
// and closes.
void WSAnnotBarState::showFormat(bool show)
{
    m_formatSelected = show && m_formatEnabled;
    emit stateChanged();
    emit textFormatShown(m_formatSelected ? m_selectedItem.data() : nullptr);
}

// Stores the marks without emitting anything; readerTypeChanged reads them right after it emits
// colourMenuReset.
void WSAnnotBarState::menuColours(const QString& fill, const QString& border)
{
    m_menuFill = fill;
    m_menuBorder = border;
}

// Makes three passes over the new mode: which button is down, the colour state and swatch, and
// then the width control. Modes missing from the first switch (shapes, lines, erase) leave the
// down button as it is, so a shape picked from the list keeps the shape button down.
void WSAnnotBarState::readerTypeChanged(int type)
{
    if (!m_document)
        return;
    switch (type) {
    case WSSignType::Normal:
        setSelectedTool(-1);
        break;
    case WSSignType::Annoting:
        setSelectedTool(0);
        break;
    case WSSignType::AnnotFreeText:
        setSelectedTool(1);
        break;
    case WSSignType::AnnotHighLight:
        setSelectedTool(2);
        break;
    case WSSignType::AnnotDraw:
        setSelectedTool(3);
        break;
    default:
        break;
    }

    switch (type) {
    case WSSignType::Annoting:
    case WSSignType::AnnotHighLight:
    case WSSignType::AnnotDraw:
    case WSSignType::AnnotRect:
    case WSSignType::AnnotCircle:
    case WSSignType::AnnotLine:
    case WSSignType::AnnotArrowLine: {
        // A shape has a fill and a border colour, the others one colour (yellow until picked).
        const bool shape = isShapeMode(type);
        QString fill;
        if (shape) {
            fill = m_document->shapeFillColor();
        } else {
            // Non-shape tools share the document's fill colour. An empty one is seeded before it
            // is read, so the menu never opens with no mark.
            if (m_document->getFillColor().isEmpty())
                m_document->setFillColor(QStringLiteral("#FFD100"));
            fill = m_document->getFillColor();
        }
        // The lines below read m_menuFill and m_menuBorder after this emit, so marks reported
        // through menuColours from inside it are the ones used.
        emit colourMenuReset(shape ? 1 : 0, fill);
        // While a tool makes new items, no item is being restyled, so picks go to the document
        // defaults.
        m_selectedItem = nullptr;
        m_colorEnabled = true;
        // Example: for a rectangle with border mark #FF0000, the swatch shows that border. For the
        // highlighter, or a shape with an empty border mark, it shows the fill mark, or white if
        // that is empty.
        const QString shown = shape && !m_menuBorder.isEmpty() ? m_menuBorder : m_menuFill;
        setSwatch(orWhite(shown));
        // Every colour tool writes the border mark to the document, not only the shape tools.
        m_document->setBorderColor(m_menuBorder);
        break;
    }
    case WSSignType::Normal:
    case WSSignType::EditText:
    case WSSignType::EditImage:
    case WSSignType::AnnotErase:
    case WSSignType::AnnotText:
    case WSSignType::AnnotFreeText:
        // These modes take no colour from this bar.
        m_colorEnabled = false;
        setSwatch(QStringLiteral("white"));
        break;
    default:
        break;
    }

    switch (type) {
    case WSSignType::AnnotLine:
    case WSSignType::AnnotArrowLine:
    case WSSignType::AnnotDraw:
    case WSSignType::AnnotRect:
    case WSSignType::AnnotCircle:
        // Drawing modes take the last picked width, and itemShown(nullptr) makes the menu and
        // slider show the tool's values.
        m_document->setThickness(m_pickedThickness);
        emit itemShown(nullptr);
        m_thicknessEnabled = true;
        break;
    default:
        // Every other mode, Normal included, disables the width control.
        m_thicknessEnabled = false;
    }
    emit stateChanged();
    // Back to reading with the item just made still selected (the highlighter leaves its last
    // highlight selected): the bar goes on showing and restyling it.
    if (type == WSSignType::Normal && m_selectedItem && m_selectedItem->getIsSelect())
        selectItem(m_selectedItem);
}

// A null item only clears the stored pointer. A free-text box uses the format popup instead of
// colour or width, and its format is enabled only while free text is available. Every other kind
// closes the popup first, then sets the swatch from the colour that kind is styled by.
void WSAnnotBarState::selectItem(WSSignData* item)
{
    m_selectedItem = item;
    if (!item) {
        emit stateChanged();
        return;
    }
    const int kind = item->getSignType();
    if (kind == WSSignType::AnnotFreeTextData) {
        m_colorEnabled = false;
        m_swatch = QStringLiteral("white");
        m_thicknessEnabled = false;
        m_formatEnabled = m_freeTextAvailable;
        showFormat(true);
        return;
    }
    m_formatEnabled = false;
    showFormat(false);
    emit itemShown(item);
    m_colorEnabled = true;
    // Notes and highlights take one fill colour and no width.
    if (kind == WSSignType::AnnotData || kind == WSSignType::AnnotHighlightData) {
        m_swatch = orWhite(item->getFillColor());
        m_thicknessEnabled = false;
    } else if (isShapeItem(kind)) {
        m_swatch = orWhite(item->getBorderColor());
        m_thicknessEnabled = true;
    } else if (kind == WSSignType::AnnotLineData || kind == WSSignType::AnnotArrowLineData
               || kind == WSSignType::AnnotDrawData) {
        m_swatch = orWhite(item->getFillColor());
        m_thicknessEnabled = true;
    } else {
        m_colorEnabled = false;
        m_swatch = QStringLiteral("white");
        m_thicknessEnabled = false;
    }
    emit stateChanged();
}

// The showFormat(false) call closes the popup and emits stateChanged for everything reset here.
void WSAnnotBarState::selectionCleared()
{
    m_selectedItem = nullptr;
    emit itemShown(nullptr);
    m_colorEnabled = false;
    m_swatch = QStringLiteral("white");
    m_thicknessEnabled = false;
    m_formatEnabled = false;
    showFormat(false);
}

// Only the note and free-text tools are released after their annotation is added; other tools stay
// down for the next item. The mode is not changed here.
void WSAnnotBarState::annotationAdded()
{
    if (m_selectedTool == AnnotTool || m_selectedTool == FreeTextTool)
        setSelectedTool(-1);
}

// Releases the shape button whenever the list closes while that button is down.
void WSAnnotBarState::shapeListClosed()
{
    if (m_selectedTool == ShapeTool)
        setSelectedTool(-1);
}

// The swatch changes even without a document. With a selected shape, both the document's shape
// fill and the item get the colour. With any other selected item, only the document fill is
// written. With nothing selected, the current mode decides which default changes.
void WSAnnotBarState::pickFill(const QString& color)
{
    setSwatch(orWhite(color));
    if (!m_document)
        return;
    if (m_selectedItem) {
        if (isShapeItem(m_selectedItem->getSignType())) {
            m_document->setShapeFillColor(color);
            m_selectedItem->setFillColor(color);
        } else {
            m_document->setFillColor(color);
        }
        return;
    }
    if (isShapeMode(m_document->getReaderType()))
        m_document->setShapeFillColor(color);
    else
        m_document->setFillColor(color);
}

// The border goes only to the document. The swatch shows it as given, with no white fallback for
// an empty colour.
void WSAnnotBarState::pickBorder(const QString& color)
{
    setSwatch(color);
    if (m_document)
        m_document->setBorderColor(color);
}

// The width is passed on as is and not stored in m_pickedThickness here.
void WSAnnotBarState::pickThickness(int width)
{
    if (m_document)
        m_document->setThickness(width);
}
