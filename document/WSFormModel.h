// One interactive form field of a PDF page (radio button, text field, drop-down, list box, check
// box, signature field or push button), as the page view would show it over the page.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

// Exposes each field attribute to Qt's property system, and so to QML, as a triple: a by-value
// getter, a setter and a change signal with no arguments, so bindings read the getter again when
// the signal fires. Flags such as isSelect, multiLine and isSign are ints, not bools, so scripts
// see numbers for them.
class WSFormModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(int objNum READ objNum WRITE setObjNum NOTIFY objNumChanged)
    Q_PROPERTY(QRectF rectInPDF READ rectInPDF WRITE setRectInPDF NOTIFY rectInPDFChanged)
    Q_PROPERTY(QString fieldName READ fieldName WRITE setFieldName NOTIFY fieldNameChanged)
    Q_PROPERTY(int isSelect READ isSelect WRITE setIsSelect NOTIFY isSelectChanged)
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(int multiLine READ multiLine WRITE setMultiLine NOTIFY multiLineChanged)
    Q_PROPERTY(int subType READ subType WRITE setSubType NOTIFY subTypeChanged)
    Q_PROPERTY(int multiSelect READ multiSelect WRITE setMultiSelect NOTIFY multiSelectChanged)
    Q_PROPERTY(int selOpt READ selOpt WRITE setSelOpt NOTIFY selOptChanged)
    Q_PROPERTY(int isSign READ isSign WRITE setIsSign NOTIFY isSignChanged)
    Q_PROPERTY(int haveImg READ haveImg WRITE setHaveImg NOTIFY haveImgChanged)
    Q_PROPERTY(int numOpts READ numOpts WRITE setNumOpts NOTIFY numOptsChanged)
    Q_PROPERTY(int maxLen READ maxLen WRITE setMaxLen NOTIFY maxLenChanged)
    Q_PROPERTY(QString txFormat READ txFormat WRITE setTxFormat NOTIFY txFormatChanged)
    Q_PROPERTY(QStringList opts READ opts WRITE setOpts NOTIFY optsChanged)
    Q_PROPERTY(QStringList selOpts READ selOpts WRITE setSelOpts NOTIFY selOptsChanged)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY textColorChanged)
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY fillColorChanged)
    Q_PROPERTY(double fontSizeInPDF READ fontSizeInPDF WRITE setFontSizeInPDF NOTIFY fontSizeInPDFChanged)
    Q_PROPERTY(double borderWidth READ borderWidth WRITE setBorderWidth NOTIFY borderWidthChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY borderColorChanged)
    Q_PROPERTY(int borderType READ borderType WRITE setBorderType NOTIFY borderTypeChanged)
    Q_PROPERTY(QSizeF pageSize READ pageSize WRITE setPageSize NOTIFY pageSizeChanged)
    Q_PROPERTY(QSize fatherSize READ fatherSize WRITE setFatherSize NOTIFY fatherSizeChanged)
    Q_PROPERTY(bool isOnFocus READ isOnFocus WRITE setIsOnFocus NOTIFY isOnFocusChanged)
    Q_PROPERTY(bool redAlert READ redAlert WRITE setRedAlert NOTIFY redAlertChanged)
    Q_PROPERTY(bool preViewMode READ preViewMode WRITE setPreViewMode NOTIFY preViewModeChanged)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(QString objId READ objId WRITE setObjId NOTIFY objIdChanged)
    Q_PROPERTY(QImage img READ img WRITE setImg NOTIFY imgChanged)
    Q_PROPERTY(bool hasEdit READ hasEdit WRITE setHasEdit NOTIFY hasEditChanged)
    Q_PROPERTY(QString imgPath READ imgPath WRITE setImgPath NOTIFY imgPathChanged)

public:
    // With a parent, the object is deleted when the parent is, as for any QObject; without one,
    // whoever creates it must delete it.
    explicit WSFormModel(QObject* parent = nullptr);

    // rectInPDF scaled from the page (pageSize) into a view of viewSize.
    Q_INVOKABLE QRectF getRectInView(QSizeF viewSize) const;

    // Getters return copies; QString, QStringList and QImage are implicitly shared in Qt and
    // QColor is small, so the copy is cheap and changing it leaves the model untouched.
    int type() const { return m_type; }
    int page() const { return m_page; }
    int objNum() const { return m_objNum; }
    QRectF rectInPDF() const { return m_rectInPDF; }
    QString fieldName() const { return m_fieldName; }
    int isSelect() const { return m_isSelect; }
    QString value() const { return m_value; }
    int multiLine() const { return m_multiLine; }
    int subType() const { return m_subType; }
    int multiSelect() const { return m_multiSelect; }
    int selOpt() const { return m_selOpt; }
    int isSign() const { return m_isSign; }
    int haveImg() const { return m_haveImg; }
    int numOpts() const { return m_numOpts; }
    int maxLen() const { return m_maxLen; }
    QString txFormat() const { return m_txFormat; }
    QStringList opts() const { return m_opts; }
    QStringList selOpts() const { return m_selOpts; }
    QColor textColor() const { return m_textColor; }
    QColor fillColor() const { return m_fillColor; }
    double fontSizeInPDF() const { return m_fontSizeInPDF; }
    double borderWidth() const { return m_borderWidth; }
    QColor borderColor() const { return m_borderColor; }
    int borderType() const { return m_borderType; }
    QSizeF pageSize() const { return m_pageSize; }
    QSize fatherSize() const { return m_fatherSize; }
    bool isOnFocus() const { return m_isOnFocus; }
    bool redAlert() const { return m_redAlert; }
    bool preViewMode() const { return m_preViewMode; }
    double fontSize() const { return m_fontSize; }
    QString objId() const { return m_objId; }
    QImage img() const { return m_img; }
    bool hasEdit() const { return m_hasEdit; }
    QString imgPath() const { return m_imgPath; }

    // Each setter matches one WRITE entry of the property list and its NOTIFY signal below;
    // writing a member directly, outside these setters, would leave bindings showing the old
    // value.
    void setType(int value);
    void setPage(int value);
    void setObjNum(int value);
    void setRectInPDF(const QRectF& value);
    void setFieldName(const QString& value);
    void setIsSelect(int value);
    void setValue(const QString& value);
    void setMultiLine(int value);
    void setSubType(int value);
    void setMultiSelect(int value);
    void setSelOpt(int value);
    void setIsSign(int value);
    void setHaveImg(int value);
    void setNumOpts(int value);
    void setMaxLen(int value);
    void setTxFormat(const QString& value);
    void setOpts(const QStringList& value);
    void setSelOpts(const QStringList& value);
    void setTextColor(const QColor& value);
    void setFillColor(const QColor& value);
    void setFontSizeInPDF(double value);
    void setBorderWidth(double value);
    void setBorderColor(const QColor& value);
    void setBorderType(int value);
    void setPageSize(const QSizeF& value);
    void setFatherSize(const QSize& value);
    void setIsOnFocus(bool value);
    void setRedAlert(bool value);
    void setPreViewMode(bool value);
    void setFontSize(double value);
    void setObjId(const QString& value);
    void setImg(const QImage& value);
    void setHasEdit(bool value);
    void setImgPath(const QString& value);

signals:
    // Signals carry no value: a listener reads the matching getter, so the getter must already
    // return the new value by the time its signal is emitted.
    void typeChanged();
    void pageChanged();
    void objNumChanged();
    void rectInPDFChanged();
    void fieldNameChanged();
    void isSelectChanged();
    void valueChanged();
    void multiLineChanged();
    void subTypeChanged();
    void multiSelectChanged();
    void selOptChanged();
    void isSignChanged();
    void haveImgChanged();
    void numOptsChanged();
    void maxLenChanged();
    void txFormatChanged();
    void optsChanged();
    void selOptsChanged();
    void textColorChanged();
    void fillColorChanged();
    void fontSizeInPDFChanged();
    void borderWidthChanged();
    void borderColorChanged();
    void borderTypeChanged();
    void pageSizeChanged();
    void fatherSizeChanged();
    void isOnFocusChanged();
    void redAlertChanged();
    void preViewModeChanged();
    void fontSizeChanged();
    void objIdChanged();
    void imgChanged();
    void hasEditChanged();
    void imgPathChanged();

private:
    // The kind codes are plain ints, so scripts compare numbers; no enum limits a stored value to
    // the range 0 to 7.
    int m_type = 0; // field kind: 0 unknown, 1 radio button, 2 text field, 3 drop-down, 4 list box, 5 check box, 6 signature field, 7 push button
    int m_page = 0; // page index
    int m_objNum = 0; // PDF object number of the field
    // Kept in page points rather than view pixels, so it stays correct when the view is resized;
    // getRectInView turns it into view coordinates when asked.
    QRectF m_rectInPDF = QRectF(); // rectangle in page points (page space)
    QString m_fieldName = QString();
    // An int flag rather than a bool; it starts at 0, so a new model reads as off.
    int m_isSelect = 0; // 1 when a radio button or check box is on
    QString m_value = QString();
    int m_multiLine = 0;
    int m_subType = 0;
    int m_multiSelect = 0;
    // Starts at 0, which is the first index, not a value meaning that nothing is chosen.
    int m_selOpt = 0; // chosen option index
    int m_isSign = 0; // 1 when a signature field is signed
    int m_haveImg = 0;
    int m_numOpts = 0;
    int m_maxLen = 0;
    QString m_txFormat = QString();
    QStringList m_opts = QStringList();
    // The chosen entries as strings, kept apart from m_selOpt's single index; both option lists
    // start empty.
    QStringList m_selOpts = QStringList();
    // Defaults are black text and border, a transparent fill so the page content under the field
    // stays visible, and a border width of 1.
    QColor m_textColor = QColor(Qt::black);
    QColor m_fillColor = QColor(Qt::transparent);
    // The size in PDF points is kept apart from m_fontSize, which also starts at 12; nothing in
    // this class derives one from the other.
    double m_fontSizeInPDF = 12.0; // text size in points
    double m_borderWidth = 1.0;
    QColor m_borderColor = QColor(Qt::black);
    int m_borderType = 0;
    // (-1, -1) is an invalid size (isValid() is false for negative sizes), so it marks a page size
    // that has not been set; the same holds for m_fatherSize below.
    QSizeF m_pageSize = QSizeF(-1, -1); // size of the field's page in points
    QSize m_fatherSize = QSize(-1, -1); // size of the view that shows the page
    // View-state flags, all false for a new model, kept beside the PDF data so a view can bind to
    // them.
    bool m_isOnFocus = false;
    bool m_redAlert = false;
    bool m_preViewMode = false;
    double m_fontSize = 12.0;
    QString m_objId = QString();
    // A null QImage (isNull() is true) until setImg is called; m_haveImg is a separate int and is
    // not derived from it here.
    QImage m_img = QImage();
    bool m_hasEdit = false;
    // Empty until set; this holds only a path, while m_img holds pixels.
    QString m_imgPath = QString(); // local path of a signature field's image
};
