#pragma once

#include <QObject>
#include <QString>

// The settings of the watermark window: the text, its look and the distances between the
// copies tiled over a page. Setters notify only on a change (floats compared exactly).
class WSWaterMarkModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString textContent READ textContent WRITE setTextContent NOTIFY textContentChanged)
    Q_PROPERTY(int fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(QString fontColor READ fontColor WRITE setFontColor NOTIFY fontColorChanged)
    Q_PROPERTY(QString fontName READ fontName WRITE setFontName NOTIFY fontNameChanged)
    Q_PROPERTY(QString fontPath READ fontPath WRITE setFontPath NOTIFY fontPathChanged)
    Q_PROPERTY(QString imagePath READ imagePath WRITE setImagePath NOTIFY imagePathChanged)
    Q_PROPERTY(int rotationAngle READ rotationAngle WRITE setRotationAngle NOTIFY rotationAngleChanged)
    Q_PROPERTY(int opacity READ opacity WRITE setOpacity NOTIFY opacityChanged)
    Q_PROPERTY(int position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(int textOrPic READ textOrPic WRITE setTextOrPic NOTIFY textOrPicChanged)
    Q_PROPERTY(int xMargin READ xMargin WRITE setXMargin NOTIFY xMarginChanged)
    Q_PROPERTY(int yMargin READ yMargin WRITE setYMargin NOTIFY yMarginChanged)
    Q_PROPERTY(float textWidth READ textWidth WRITE setTextWidth NOTIFY textWidthChanged)
    Q_PROPERTY(float fontH READ fontH WRITE setFontH NOTIFY fontHChanged)
    Q_PROPERTY(float baseOffline READ baseOffline WRITE setBaseOffline NOTIFY baseOfflineChanged)

public:
    enum Position { AbovePage = 0,
                    BelowPage = 1 };
    Q_ENUM(Position)
    enum Mode { NoTiling = 0,
                Tiling = 1 };
    Q_ENUM(Mode)

public:
    explicit WSWaterMarkModel(QObject* parent = nullptr);
    // A copy with every field; its parent is the source's parent.
    WSWaterMarkModel(const WSWaterMarkModel& other);
    WSWaterMarkModel& operator=(const WSWaterMarkModel& other);

    // A new copy owned by the source's parent (the caller does not own it).
    Q_INVOKABLE WSWaterMarkModel* deepCopy() const;

    QString textContent() const { return m_textContent; }
    void setTextContent(const QString& value);
    int fontSize() const { return m_fontSize; }
    void setFontSize(int value);
    QString fontColor() const { return m_fontColor; }
    void setFontColor(const QString& value);
    QString fontName() const { return m_fontName; }
    void setFontName(const QString& value);
    QString fontPath() const { return m_fontPath; }
    void setFontPath(const QString& value);
    QString imagePath() const { return m_imagePath; }
    void setImagePath(const QString& value);
    int rotationAngle() const { return m_rotationAngle; }
    void setRotationAngle(int value);
    int opacity() const { return m_opacity; }
    void setOpacity(int value);
    int position() const { return m_position; }
    void setPosition(int value);
    int mode() const { return m_mode; }
    void setMode(int value);
    int textOrPic() const { return m_textOrPic; }
    void setTextOrPic(int value);
    int xMargin() const { return m_xMargin; }
    void setXMargin(int value);
    int yMargin() const { return m_yMargin; }
    void setYMargin(int value);
    float textWidth() const { return m_textWidth; }
    void setTextWidth(float value);
    float fontH() const { return m_fontH; }
    void setFontH(float value);
    float baseOffline() const { return m_baseOffline; }
    void setBaseOffline(float value);

signals:
    void textContentChanged();
    void fontSizeChanged();
    void fontColorChanged();
    void fontNameChanged();
    void fontPathChanged();
    void imagePathChanged();
    void rotationAngleChanged();
    void opacityChanged();
    void positionChanged();
    void modeChanged();
    void textOrPicChanged();
    void xMarginChanged();
    void yMarginChanged();
    void textWidthChanged();
    void fontHChanged();
    void baseOfflineChanged();
    // Any of the settings the preview shows changed: the text or picture and its look, the
    // position and the tiling.
    void lookChanged();

private:
    void copyFields(const WSWaterMarkModel& other);
    void connectLook();

    QString m_textContent = QString();
    int m_fontSize = 12;
    QString m_fontColor = QStringLiteral("#000000"); // #RRGGBB
    QString m_fontName = QStringLiteral("STSong"); // shown in the window; not written
    QString m_fontPath = QString(); // not written
    QString m_imagePath = QString(); // a picture watermark; never written
    int m_rotationAngle = 0; // degrees, clockwise as displayed
    int m_opacity = 100; // percent
    int m_position = BelowPage;
    int m_mode = NoTiling; // not written
    int m_textOrPic = 1; // 1 text, 2 picture
    int m_xMargin = 30; // points between the centres of neighbouring copies
    int m_yMargin = 60;
    float m_textWidth = 0.5f; // measured
    float m_fontH = 0.5f; // measured line height
    float m_baseOffline = 0.5f; // measured descent
};
