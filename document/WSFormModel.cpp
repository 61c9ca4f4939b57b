/*
 * Holds one form field's properties for the interface. Each setter stores its value and emits the
 * change signal only when the value really differs, so bindings update once per real change.
 * Floating-point values, rectangles and sizes are compared with a tolerance. Images are compared
 * by shared data first and by pixels after. getRectInView scales the field's rectangle from page
 * coordinates to a view of any size.
 */
#include "WSFormModel.h"

namespace {

bool sameRect(const QRectF& a, const QRectF& b)
{
    // QRectF::isNull means zero width and height. Such a rectangle equals only another null one,
    // and position is then compared exactly.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() && a == b;
    // 1 is added before each comparison because qFuzzyCompare cannot match a value against zero.
    // With it, 0 and 1e-13 become 1 and 1.0000000000001, which compare equal.
    return qFuzzyCompare(a.x() + 1, b.x() + 1) && qFuzzyCompare(a.y() + 1, b.y() + 1)
        && qFuzzyCompare(a.width() + 1, b.width() + 1) && qFuzzyCompare(a.height() + 1, b.height() + 1);
}

bool sameSize(const QSizeF& a, const QSizeF& b)
{
    // Uses the same +1 tolerance as sameRect, so a resize by rounding noise emits nothing.
    return qFuzzyCompare(a.width() + 1, b.width() + 1) && qFuzzyCompare(a.height() + 1, b.height() + 1);
}

bool sameImage(const QImage& a, const QImage& b)
{
    // Equal cache keys mean the same shared image data and skip the pixel comparison. Otherwise
    // the images are compared by size, format and pixels, so an equal copy emits nothing.
    return a.cacheKey() == b.cacheKey() || a == b;
}

} // namespace

WSFormModel::WSFormModel(QObject* parent)
    : QObject(parent)
{
}

QRectF WSFormModel::getRectInView(QSizeF viewSize) const
{
    // Each axis scales on its own. A 600×800 page shown at 300×400 gives sx = sy = 0.5, so the
    // rect (100, 200, 50, 40) becomes (50, 100, 25, 20). The result relies on the page size set
    // through setPageSize.
    const qreal sx = viewSize.width() / m_pageSize.width();
    const qreal sy = viewSize.height() / m_pageSize.height();
    return QRectF(m_rectInPDF.x() * sx, m_rectInPDF.y() * sy, m_rectInPDF.width() * sx, m_rectInPDF.height() * sy);
}

void WSFormModel::setType(int value)
{
    // Each setter returns early on an equal value, so assigning the current value emits no signal.
    if (m_type == value)
        return;
    m_type = value;
    emit typeChanged();
}

void WSFormModel::setPage(int value)
{
    if (m_page == value)
        return;
    m_page = value;
    emit pageChanged();
}

void WSFormModel::setObjNum(int value)
{
    if (m_objNum == value)
        return;
    m_objNum = value;
    emit objNumChanged();
}

void WSFormModel::setRectInPDF(const QRectF& value)
{
    // Compared with the tolerance in sameRect, so recomputing the same rectangle does not notify
    // again.
    if (sameRect(m_rectInPDF, value))
        return;
    m_rectInPDF = value;
    emit rectInPDFChanged();
}

void WSFormModel::setFieldName(const QString& value)
{
    if (m_fieldName == value)
        return;
    m_fieldName = value;
    emit fieldNameChanged();
}

void WSFormModel::setIsSelect(int value)
{
    if (m_isSelect == value)
        return;
    m_isSelect = value;
    emit isSelectChanged();
}

void WSFormModel::setValue(const QString& value)
{
    if (m_value == value)
        return;
    m_value = value;
    emit valueChanged();
}

void WSFormModel::setMultiLine(int value)
{
    if (m_multiLine == value)
        return;
    m_multiLine = value;
    emit multiLineChanged();
}

void WSFormModel::setSubType(int value)
{
    if (m_subType == value)
        return;
    m_subType = value;
    emit subTypeChanged();
}

void WSFormModel::setMultiSelect(int value)
{
    if (m_multiSelect == value)
        return;
    m_multiSelect = value;
    emit multiSelectChanged();
}

void WSFormModel::setSelOpt(int value)
{
    if (m_selOpt == value)
        return;
    m_selOpt = value;
    emit selOptChanged();
}

void WSFormModel::setIsSign(int value)
{
    if (m_isSign == value)
        return;
    m_isSign = value;
    emit isSignChanged();
}

void WSFormModel::setHaveImg(int value)
{
    if (m_haveImg == value)
        return;
    m_haveImg = value;
    emit haveImgChanged();
}

void WSFormModel::setNumOpts(int value)
{
    if (m_numOpts == value)
        return;
    m_numOpts = value;
    emit numOptsChanged();
}

void WSFormModel::setMaxLen(int value)
{
    if (m_maxLen == value)
        return;
    m_maxLen = value;
    emit maxLenChanged();
}

void WSFormModel::setTxFormat(const QString& value)
{
    if (m_txFormat == value)
        return;
    m_txFormat = value;
    emit txFormatChanged();
}

void WSFormModel::setOpts(const QStringList& value)
{
    if (m_opts == value)
        return;
    m_opts = value;
    emit optsChanged();
}

void WSFormModel::setSelOpts(const QStringList& value)
{
    if (m_selOpts == value)
        return;
    m_selOpts = value;
    emit selOptsChanged();
}

void WSFormModel::setTextColor(const QColor& value)
{
    if (m_textColor == value)
        return;
    m_textColor = value;
    emit textColorChanged();
}

void WSFormModel::setFillColor(const QColor& value)
{
    if (m_fillColor == value)
        return;
    m_fillColor = value;
    emit fillColorChanged();
}

void WSFormModel::setFontSizeInPDF(double value)
{
    // With the +1 tolerance, a change of about a trillionth of the size counts as none. 12 to 12.5
    // emits; 12 to 12 + 1e-13 does not.
    if (qFuzzyCompare(m_fontSizeInPDF + 1, value + 1))
        return;
    m_fontSizeInPDF = value;
    emit fontSizeInPDFChanged();
}

void WSFormModel::setBorderWidth(double value)
{
    // Same tolerance as the font size. Starting from zero, a width of 1e-13 counts as unchanged,
    // since both sides become about 1.
    if (qFuzzyCompare(m_borderWidth + 1, value + 1))
        return;
    m_borderWidth = value;
    emit borderWidthChanged();
}

void WSFormModel::setBorderColor(const QColor& value)
{
    if (m_borderColor == value)
        return;
    m_borderColor = value;
    emit borderColorChanged();
}

void WSFormModel::setBorderType(int value)
{
    if (m_borderType == value)
        return;
    m_borderType = value;
    emit borderTypeChanged();
}

void WSFormModel::setPageSize(const QSizeF& value)
{
    // Compared through sameSize; getRectInView divides by this size.
    if (sameSize(m_pageSize, value))
        return;
    m_pageSize = value;
    emit pageSizeChanged();
}

void WSFormModel::setFatherSize(const QSize& value)
{
    // An integer size, compared exactly.
    if (m_fatherSize == value)
        return;
    m_fatherSize = value;
    emit fatherSizeChanged();
}

void WSFormModel::setIsOnFocus(bool value)
{
    if (m_isOnFocus == value)
        return;
    m_isOnFocus = value;
    emit isOnFocusChanged();
}

void WSFormModel::setRedAlert(bool value)
{
    if (m_redAlert == value)
        return;
    m_redAlert = value;
    emit redAlertChanged();
}

void WSFormModel::setPreViewMode(bool value)
{
    if (m_preViewMode == value)
        return;
    m_preViewMode = value;
    emit preViewModeChanged();
}

void WSFormModel::setFontSize(double value)
{
    // Same tolerance as setFontSizeInPDF; this value is kept apart from the size in page units.
    if (qFuzzyCompare(m_fontSize + 1, value + 1))
        return;
    m_fontSize = value;
    emit fontSizeChanged();
}

void WSFormModel::setObjId(const QString& value)
{
    if (m_objId == value)
        return;
    m_objId = value;
    emit objIdChanged();
}

void WSFormModel::setImg(const QImage& value)
{
    // sameImage checks shared data first, then pixels.
    if (sameImage(m_img, value))
        return;
    m_img = value;
    emit imgChanged();
}

void WSFormModel::setHasEdit(bool value)
{
    if (m_hasEdit == value)
        return;
    m_hasEdit = value;
    emit hasEditChanged();
}

void WSFormModel::setImgPath(const QString& value)
{
    if (m_imgPath == value)
        return;
    m_imgPath = value;
    emit imgPathChanged();
}
