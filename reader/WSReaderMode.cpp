/*
 * Turns the document's reader mode into page-view settings. setDocument follows readerTypeChanged
 * and applies the current mode at once. apply looks the mode up in infoFor, then updates the
 * gesture-area order, the pointer picture and whether the system pointer hides. Scrolling is
 * reported through scrollingSet only when the mode chooses it, and changed always fires last.
 */
#include "WSReaderMode.h"

#include "WSDocument.h"
#include "WSSignType.h"

// A marker value: it is compared against, never shown as a picture.
const QString WSReaderMode::LastCursor = QStringLiteral("last");

WSReaderMode::WSReaderMode(QObject* parent)
    : QObject(parent)
{
}

void WSReaderMode::setDocument(WSDocument* document)
{
    if (m_document == document)
        return;
    // Drops the old document's mode signal so only the current document drives this object.
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    if (document)
        connect(document, &WSDocument::readerTypeChanged, this, &WSReaderMode::apply);
    emit documentChanged();
    // Applies at once so the properties match the new document without waiting for a mode change;
    // with no document, apply returns and the old values stay.
    apply();
}

WSReaderMode::Info WSReaderMode::infoFor(int readerType)
{
    // Shared by the four shape modes and crop.
    const QString shape = QStringLiteral("qrc:/icons/resources/cursor_shape.png");
    switch (readerType) {
    case WSSignType::Normal:
        // Reading turns scrolling on, puts the gesture area below the item views and shows the
        // system arrow.
        return { On, Off, QString() };
    case WSSignType::EditText:
    case WSSignType::AnnotFreeText:
        return { Keep, On, QStringLiteral("qrc:/icons/resources/cursor_text.png") };
    case WSSignType::EditImage:
    case WSSignType::InsertSign:
        return { Keep, On, QString() };
    case WSSignType::EditDraw:
    case WSSignType::AnnotText:
        return { Keep, On, LastCursor };
    case WSSignType::Annoting:
        return { Keep, On, QStringLiteral("qrc:/icons/resources/reader_annot_annot.png") };
    case WSSignType::AnnotHighLight:
        return { Keep, On, QStringLiteral("qrc:/icons/resources/cursor_lighter.png") };
    case WSSignType::AnnotDraw:
        return { Off, On, QStringLiteral("qrc:/icons/resources/reader_annot_draw.png") };
    case WSSignType::AnnotErase:
        return { Off, On, QStringLiteral("qrc:/icons/resources/reader_annot_eraser.png") };
    case WSSignType::AnnotRect:
    case WSSignType::AnnotCircle:
    case WSSignType::AnnotLine:
    case WSSignType::AnnotArrowLine:
        return { Off, On, shape };
    case WSSignType::EditCrop:
        return { Off, Keep, shape };
    default:
        // An unknown mode keeps scrolling and the gesture area as they were and shows the last
        // custom pointer.
        return { Keep, Keep, LastCursor };
    }
}

void WSReaderMode::apply()
{
    if (!m_document)
        return;
    const int type = m_document->getReaderType();
    const Info info = infoFor(type);
    // Keep leaves the gesture area as the previous mode set it.
    if (info.mouseOnTop != Keep)
        m_mouseOnTop = info.mouseOnTop == On;
    // A named picture becomes both the pointer and the remembered custom one, and LastCursor
    // brings the remembered one back. After the highlighter mode, for example, EditDraw shows the
    // highlighter pointer again.
    if (info.cursor.isEmpty())
        m_pointer.clear();
    else if (info.cursor != LastCursor)
        m_custom = m_pointer = info.cursor;
    else
        m_pointer = m_custom;
    // Reading, placing a picture and placing a signature keep the system pointer.
    m_hidesSystemCursor
        = !(type == WSSignType::Normal || type == WSSignType::EditImage || type == WSSignType::InsertSign);
    // Modes that keep scrolling emit nothing here; crop, for example, leaves the column as it was.
    if (info.scroll != Keep)
        emit scrollingSet(info.scroll == On);
    emit changed();
}
