/*
 * Holds the watermark window's settings as Qt properties, each setter storing a new value and
 * emitting that property's signal. connectLook forwards nine of those signals to lookChanged, so
 * one connection follows every change the preview shows. Copying, whether by the copy constructor,
 * assignment or deepCopy, goes through copyFields, which writes the fields directly and so emits
 * no signal.
 */
#include "stamps/WSWaterMarkModel.h"

WSWaterMarkModel::WSWaterMarkModel(QObject* parent)
    : QObject(parent)
{
    connectLook();
}

WSWaterMarkModel::WSWaterMarkModel(const WSWaterMarkModel& other)
    : QObject(other.parent())
{
    copyFields(other);
    // Connections are not copied with the fields, so the copy forwards its own signals to
    // lookChanged; copyFields emits nothing, so running it first changes no signal.
    connectLook();
}

void WSWaterMarkModel::connectLook()
{
    // All entries are void() signals of this class, so the braces form one list of member
    // pointers. fontName, fontPath, the margins and the three measured sizes are not in it, so
    // changing only those emits no lookChanged.
    for (auto changed : { &WSWaterMarkModel::textContentChanged, &WSWaterMarkModel::fontSizeChanged,
                          &WSWaterMarkModel::fontColorChanged, &WSWaterMarkModel::imagePathChanged,
                          &WSWaterMarkModel::rotationAngleChanged, &WSWaterMarkModel::opacityChanged,
                          &WSWaterMarkModel::positionChanged, &WSWaterMarkModel::modeChanged,
                          &WSWaterMarkModel::textOrPicChanged })
        connect(this, changed, this, &WSWaterMarkModel::lookChanged);
}

WSWaterMarkModel& WSWaterMarkModel::operator=(const WSWaterMarkModel& other)
{
    // Only the fields change: parent and connections stay, and no signal is emitted, so anything
    // bound to this object is not told of the new values.
    if (this != &other)
        copyFields(other);
    return *this;
}

WSWaterMarkModel* WSWaterMarkModel::deepCopy() const
{
    // A source without a parent gives a copy without one.
    return new WSWaterMarkModel(*this);
}

void WSWaterMarkModel::copyFields(const WSWaterMarkModel& other)
{
    // All sixteen fields are copied; a field added to the class must be added here too, or copies
    // keep its default and assignment keeps its old value.
    m_textContent = other.m_textContent;
    m_fontSize = other.m_fontSize;
    m_fontColor = other.m_fontColor;
    m_fontName = other.m_fontName;
    m_fontPath = other.m_fontPath;
    m_imagePath = other.m_imagePath;
    m_rotationAngle = other.m_rotationAngle;
    m_opacity = other.m_opacity;
    m_position = other.m_position;
    m_mode = other.m_mode;
    m_textOrPic = other.m_textOrPic;
    m_xMargin = other.m_xMargin;
    m_yMargin = other.m_yMargin;
    m_textWidth = other.m_textWidth;
    m_fontH = other.m_fontH;
    m_baseOffline = other.m_baseOffline;
}

void WSWaterMarkModel::setTextContent(const QString& value)
{
    if (m_textContent == value)
        return;
    m_textContent = value;
    emit textContentChanged();
}

void WSWaterMarkModel::setFontSize(int value)
{
    // An equal value emits nothing: on a new model setFontSize(12) returns here, while
    // setFontSize(14) emits fontSizeChanged and then lookChanged.
    if (m_fontSize == value)
        return;
    m_fontSize = value;
    emit fontSizeChanged();
}

void WSWaterMarkModel::setFontColor(const QString& value)
{
    if (m_fontColor == value)
        return;
    m_fontColor = value;
    emit fontColorChanged();
}

void WSWaterMarkModel::setFontName(const QString& value)
{
    if (m_fontName == value)
        return;
    m_fontName = value;
    emit fontNameChanged();
}

void WSWaterMarkModel::setFontPath(const QString& value)
{
    if (m_fontPath == value)
        return;
    m_fontPath = value;
    emit fontPathChanged();
}

void WSWaterMarkModel::setImagePath(const QString& value)
{
    if (m_imagePath == value)
        return;
    m_imagePath = value;
    emit imagePathChanged();
}

void WSWaterMarkModel::setRotationAngle(int value)
{
    if (m_rotationAngle == value)
        return;
    m_rotationAngle = value;
    emit rotationAngleChanged();
}

void WSWaterMarkModel::setOpacity(int value)
{
    if (m_opacity == value)
        return;
    m_opacity = value;
    emit opacityChanged();
}

void WSWaterMarkModel::setPosition(int value)
{
    if (m_position == value)
        return;
    m_position = value;
    emit positionChanged();
}

void WSWaterMarkModel::setMode(int value)
{
    if (m_mode == value)
        return;
    m_mode = value;
    emit modeChanged();
}

void WSWaterMarkModel::setTextOrPic(int value)
{
    if (m_textOrPic == value)
        return;
    m_textOrPic = value;
    emit textOrPicChanged();
}

void WSWaterMarkModel::setXMargin(int value)
{
    if (m_xMargin == value)
        return;
    m_xMargin = value;
    emit xMarginChanged();
}

void WSWaterMarkModel::setYMargin(int value)
{
    if (m_yMargin == value)
        return;
    m_yMargin = value;
    emit yMarginChanged();
}

void WSWaterMarkModel::setTextWidth(float value)
{
    if (m_textWidth == value)
        return;
    m_textWidth = value;
    emit textWidthChanged();
}

void WSWaterMarkModel::setFontH(float value)
{
    if (m_fontH == value)
        return;
    m_fontH = value;
    emit fontHChanged();
}

void WSWaterMarkModel::setBaseOffline(float value)
{
    if (m_baseOffline == value)
        return;
    m_baseOffline = value;
    emit baseOfflineChanged();
}
