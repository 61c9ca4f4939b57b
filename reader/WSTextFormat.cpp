/*
 * Sends the text format panel's choices to the selected text record or, when none is selected, to
 * the document's defaults for new text. setDocument follows the document's selection, where only
 * text stamps and free-text annotations become the item and cancelling all selections clears it.
 * setItem tracks the item's angle and emits shown so the panel rereads its values. Font choices
 * come from the WSFontManager instance, which lists families, tells which styles exist and
 * resolves a family with bold and italic to a font file.
 */
#include "WSTextFormat.h"

#include "WSDocument.h"
#include "WSFontManager.h"
#include "WSSignData.h"
#include "WSSignType.h"

#include <QFont>

WSTextFormat::WSTextFormat(QObject* parent)
    : QObject(parent)
{
}

void WSTextFormat::setDocument(WSDocument* document)
{
    if (m_document == document)
        return;
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    if (document) {
        // Selecting a record that is not text clears the item, so formatting then goes to the
        // document defaults.
        connect(document, &WSDocument::selectSignDataChanged, this,
                [this](WSSignData* item) { setItem(isTextItem(item) ? item : nullptr); });
        connect(document, &WSDocument::allSignDataCancled, this, [this] { setItem(nullptr); });
    }
    emit documentChanged();
}

bool WSTextFormat::isTextItem(const WSSignData* item)
{
    return item
        && (item->getSignType() == WSSignType::TextData || item->getSignType() == WSSignType::AnnotFreeTextData);
}

void WSTextFormat::setItem(WSSignData* item)
{
    if (m_item != item) {
        // Every link from the old item is dropped, which also removes the degreeChanged link made
        // below.
        if (m_item)
            disconnect(m_item, nullptr, this, nullptr);
        m_item = item;
        // A stamp turned on the page shows its new angle.
        if (item)
            connect(item, &WSSignData::degreeChanged, this, &WSTextFormat::shown);
        emit itemChanged();
    }
    // Emitted even for the same item, so reselecting it refreshes the panel.
    emit shown();
}

void WSTextFormat::showFamily(const QString& family)
{
    WSFontManager* fonts = WSFontManager::instance();
    const bool bold = fonts->hasBold(family);
    const bool italic = fonts->hasItalic(family);
    // familyChanged fires only when the family or its available styles differ.
    if (family == m_family && bold == m_boldAvailable && italic == m_italicAvailable)
        return;
    m_family = family;
    m_boldAvailable = bold;
    m_italicAvailable = italic;
    emit familyChanged();
}

QVariantList WSTextFormat::fontEntries() const
{
    WSFontManager* fonts = WSFontManager::instance();
    QVariantList entries;
    const auto entry = [](const QString& text, const QString& family) {
        QFont font(family);
        // Each entry holds a 13 px font of that family; defaultFamily reads only its family back.
        font.setPixelSize(13);
        return QVariantMap { { QStringLiteral("text"), text }, { QStringLiteral("value"), font } };
    };
    const QVariantMap chinese = fonts->chineseFonts();
    // Entries from chineseFonts come before those of systemFonts, each group in QVariantMap key
    // order; a label comes from getFamilyCHName when that is not empty, else from the key.
    for (auto it = chinese.cbegin(); it != chinese.cend(); ++it) {
        const QString name = fonts->getFamilyCHName(it.key());
        entries.append(entry(name.isEmpty() ? it.key() : name, it.key()));
    }
    const QVariantMap system = fonts->systemFonts();
    for (auto it = system.cbegin(); it != system.cend(); ++it)
        entries.append(entry(it.key(), it.key()));
    return entries;
}

QString WSTextFormat::defaultFamily() const
{
    WSFontManager* fonts = WSFontManager::instance();
    const QVariantList entries = fontEntries();
    for (const QVariant& e : entries) {
        const QString family = e.toMap().value(QStringLiteral("value")).value<QFont>().family();
        // The first family in list order that coversLatin accepts wins; failing that, the first
        // entry's family, or an empty string for an empty list.
        if (fonts->coversLatin(family))
            return family;
    }
    return entries.isEmpty() ? QString() : entries.first().toMap().value(QStringLiteral("value")).value<QFont>().family();
}

void WSTextFormat::pickFamily(const QString& family)
{
    showFamily(family);
    WSFontManager* fonts = WSFontManager::instance();
    const QVariantMap system = fonts->systemFonts();
    const QVariantMap chinese = fonts->chineseFonts();
    // The file comes from systemFonts when that map has the family, else from chineseFonts, which
    // gives an empty path when neither has it.
    const QString file = system.contains(family) ? system.value(family).toString() : chinese.value(family).toString();
    if (m_item) {
        m_item->setFontName(family);
        // A file for the item's current bold and italic is preferred, with the plain family file
        // as the fallback when none resolves.
        const QString styled = fonts->resolveFontFile(family, m_item->getBold(), m_item->getItalic());
        m_item->setCustomFontPath(styled.isEmpty() ? file : styled);
    } else if (m_document) {
        // Without an item the family goes to the document defaults with the plain family file,
        // whatever bold or italic is set.
        m_document->setTextFontName(family);
        m_document->setTextFontPath(file);
    }
}

void WSTextFormat::toggleStyle(const QString& which)
{
    WSFontManager* fonts = WSFontManager::instance();
    const bool bold = which == QLatin1String("bold");
    const bool italic = which == QLatin1String("italic");
    if (m_item) {
        // Any word other than bold or italic toggles underline, which changes no font file, so the
        // method returns early.
        if (!bold && !italic) {
            m_item->setUnderline(!m_item->getUnderline());
            return;
        }
        if (bold)
            m_item->setBold(!m_item->getBold());
        else
            m_item->setItalic(!m_item->getItalic());
        // Resolved after the flag flips, so the file matches the new style; an empty result keeps
        // the old path.
        const QString file = fonts->resolveFontFile(m_item->getFontName(), m_item->getBold(), m_item->getItalic());
        if (!file.isEmpty())
            m_item->setCustomFontPath(file);
    } else if (m_document) {
        if (bold)
            m_document->setTextBold(!m_document->getTextBold());
        else if (italic)
            m_document->setTextItalic(!m_document->getTextItalic());
        else
            m_document->setTextUnderLine(!m_document->getTextUnderLine());
        const QString file = fonts->resolveFontFile(m_document->getTextFontName(), m_document->getTextBold(),
                                                    m_document->getTextItalic());
        if (!file.isEmpty())
            m_document->setTextFontPath(file);
    }
}

void WSTextFormat::pickSize(int size)
{
    // Sizes outside 1 to 100 are ignored, not clamped.
    if (size < 1 || size > 100)
        return;
    if (m_item)
        m_item->setFontSizeInPDF(size);
    else if (m_document)
        m_document->setTextFontSize(size);
}

void WSTextFormat::pickAlign(int align)
{
    if (m_item)
        m_item->setAlign(align);
    else if (m_document)
        m_document->setTextAlign(align);
}

void WSTextFormat::pickAngle(int angle)
{
    if (m_item) {
        // The stored degree is the negative of the panel's angle, so 30 in the panel stores −30;
        // setting it only on a difference spares a degreeChanged that would emit shown again.
        if (m_item->getDegree() != -angle)
            m_item->setDegree(-angle);
    } else if (m_document && m_document->getTextDegree() != -angle) {
        m_document->setTextDegree(-angle);
    }
}

void WSTextFormat::pickColor(const QString& color)
{
    if (m_item)
        m_item->setTextColor(color);
    else if (m_document)
        m_document->setTextColor(color);
}
