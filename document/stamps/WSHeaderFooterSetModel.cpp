/*
 * Holds the header and footer window's settings as a QObject whose copies carry every field. The
 * copy constructor and the assignment both go through copyFields, so one list of fields decides
 * what a copy keeps, and neither of them emits a change signal. deepCopy builds on the copy
 * constructor, which gives the new object the source's parent rather than one chosen by the
 * caller. Each setter stores its value first and emits its signal afterwards, so a slot that reads
 * the getter already sees the new value.
 */
#include "stamps/WSHeaderFooterSetModel.h"

WSHeaderFooterSetModel::WSHeaderFooterSetModel(QObject* parent)
    : QObject(parent)
{
}

// QObject itself cannot be copied, so the base is built fresh with only the source's parent.
// Object name, children and connections are not carried over, and when the source has no parent,
// neither has the copy.
WSHeaderFooterSetModel::WSHeaderFooterSetModel(const WSHeaderFooterSetModel& other)
    : QObject(other.parent())
{
    copyFields(other);
}

// Keeps this object's own parent and connections and emits no signal, so views bound to this
// object's properties are not told that its values changed.
WSHeaderFooterSetModel& WSHeaderFooterSetModel::operator=(const WSHeaderFooterSetModel& other)
{
    if (this != &other)
        copyFields(other);
    return *this;
}

// The copy is a child of the source's parent, so it is destroyed together with that parent. A
// source without a parent gives a copy without one.
WSHeaderFooterSetModel* WSHeaderFooterSetModel::deepCopy() const
{
    return new WSHeaderFooterSetModel(*this);
}

// Copies all 22 fields by value. A field added to the class has to be added here too, or copies,
// including the ones a window goes back to, keep that field's default instead of its value.
void WSHeaderFooterSetModel::copyFields(const WSHeaderFooterSetModel& other)
{
    m_fontName = other.m_fontName;
    m_fontPath = other.m_fontPath;
    m_fontSize = other.m_fontSize;
    m_fontColor = other.m_fontColor;
    m_underline = other.m_underline;
    m_leftMargin = other.m_leftMargin;
    m_rightMargin = other.m_rightMargin;
    m_topMargin = other.m_topMargin;
    m_bottomMargin = other.m_bottomMargin;
    m_leftHeaderText = other.m_leftHeaderText;
    m_centerHeaderText = other.m_centerHeaderText;
    m_rightHeaderText = other.m_rightHeaderText;
    m_leftFooterText = other.m_leftFooterText;
    m_centerFooterText = other.m_centerFooterText;
    m_rightFooterText = other.m_rightFooterText;
    m_pageNumberFormat = other.m_pageNumberFormat;
    m_startPage = other.m_startPage;
    m_dateFormat = other.m_dateFormat;
    m_pageRangeType = other.m_pageRangeType;
    m_firstPage = other.m_firstPage;
    m_secondPage = other.m_secondPage;
    m_applicableType = other.m_applicableType;
}

// There is no check for an equal value, so writing the same name emits fontNameChanged again.
// Every setter below works the same way.
void WSHeaderFooterSetModel::setFontName(const QString& value)
{
    m_fontName = value;
    emit fontNameChanged();
}

void WSHeaderFooterSetModel::setFontPath(const QString& value)
{
    m_fontPath = value;
    emit fontPathChanged();
}

// No range is kept, so 0 or a negative size is stored as given.
void WSHeaderFooterSetModel::setFontSize(int value)
{
    m_fontSize = value;
    emit fontSizeChanged();
}

void WSHeaderFooterSetModel::setFontColor(const QString& value)
{
    m_fontColor = value;
    emit fontColorChanged();
}

void WSHeaderFooterSetModel::setUnderline(bool value)
{
    m_underline = value;
    emit underlineChanged();
}

void WSHeaderFooterSetModel::setLeftMargin(float value)
{
    m_leftMargin = value;
    emit leftMarginChanged();
}

void WSHeaderFooterSetModel::setRightMargin(float value)
{
    m_rightMargin = value;
    emit rightMarginChanged();
}

void WSHeaderFooterSetModel::setTopMargin(float value)
{
    m_topMargin = value;
    emit topMarginChanged();
}

void WSHeaderFooterSetModel::setBottomMargin(float value)
{
    m_bottomMargin = value;
    emit bottomMarginChanged();
}

void WSHeaderFooterSetModel::setLeftHeaderText(const QString& value)
{
    m_leftHeaderText = value;
    emit leftHeaderTextChanged();
}

void WSHeaderFooterSetModel::setCenterHeaderText(const QString& value)
{
    m_centerHeaderText = value;
    emit centerHeaderTextChanged();
}

void WSHeaderFooterSetModel::setRightHeaderText(const QString& value)
{
    m_rightHeaderText = value;
    emit rightHeaderTextChanged();
}

void WSHeaderFooterSetModel::setLeftFooterText(const QString& value)
{
    m_leftFooterText = value;
    emit leftFooterTextChanged();
}

void WSHeaderFooterSetModel::setCenterFooterText(const QString& value)
{
    m_centerFooterText = value;
    emit centerFooterTextChanged();
}

void WSHeaderFooterSetModel::setRightFooterText(const QString& value)
{
    m_rightFooterText = value;
    emit rightFooterTextChanged();
}

void WSHeaderFooterSetModel::setPageNumberFormat(const QString& value)
{
    m_pageNumberFormat = value;
    emit pageNumberFormatChanged();
}

void WSHeaderFooterSetModel::setStartPage(int value)
{
    m_startPage = value;
    emit startPageChanged();
}

void WSHeaderFooterSetModel::setDateFormat(const QString& value)
{
    m_dateFormat = value;
    emit dateFormatChanged();
}

// Any int is stored unchecked, including values other than those the field's comment lists.
void WSHeaderFooterSetModel::setPageRangeType(int value)
{
    m_pageRangeType = value;
    emit pageRangeTypeChanged();
}

void WSHeaderFooterSetModel::setFirstPage(int value)
{
    m_firstPage = value;
    emit firstPageChanged();
}

void WSHeaderFooterSetModel::setSecondPage(int value)
{
    m_secondPage = value;
    emit secondPageChanged();
}

void WSHeaderFooterSetModel::setApplicableType(int value)
{
    m_applicableType = value;
    emit applicableTypeChanged();
}
