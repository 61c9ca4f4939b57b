#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include "WSSignType.h"

// One item placed or edited on a page (text stamp, picture, annotation, reply or crop box),
// held in memory until a save writes it. Geometry is in page points of the item's page as
// displayed (origin top-left, y down, page rotation applied). The record only holds data and
// announces changes; it draws nothing and writes no PDF.
class WSSignData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(WSSignType::Type signType READ getSignType WRITE setSignType NOTIFY signTypeChanged)
    Q_PROPERTY(QRectF rectInPDF READ getRectInPDF WRITE setRectInPDF NOTIFY rectInPDFChanged)
    Q_PROPERTY(QSizeF pageSize READ getPageSize WRITE setPageSize NOTIFY pageSizeChanged)
    Q_PROPERTY(int pageNumber READ getPageNumber WRITE setPageNumber NOTIFY pageNumberChanged)
    Q_PROPERTY(QString text READ getText WRITE setText NOTIFY textChanged)
    Q_PROPERTY(float fontSizeInPDF READ getFontSizeInPDF WRITE setFontSizeInPDF NOTIFY fontSizeInPDFChanged)
    Q_PROPERTY(bool isNew READ getIsNew WRITE setIsNew NOTIFY isNewChanged)
    Q_PROPERTY(bool isSelect READ getIsSelect WRITE setIsSelect NOTIFY isSelectChanged)
    Q_PROPERTY(QString textColor READ getTextColor WRITE setTextColor NOTIFY textColorChanged)
    Q_PROPERTY(QString customFontPath READ getCustomFontPath WRITE setCustomFontPath NOTIFY customFontPathChanged)
    Q_PROPERTY(QUrl picUrl READ getPicUrl WRITE setPicUrl NOTIFY picUrlChanged)
    Q_PROPERTY(float whScale READ getWhScale WRITE setWhScale NOTIFY whScaleChanged)
    Q_PROPERTY(QString fillColor READ getFillColor WRITE setFillColor NOTIFY fillColorChanged)
    Q_PROPERTY(QString borderColor READ getBorderColor WRITE setBorderColor NOTIFY borderColorChanged)
    Q_PROPERTY(float alpha READ getAlpha WRITE setAlpha NOTIFY alphaChanged)
    Q_PROPERTY(int thickness READ getThickness WRITE setThickness NOTIFY thicknessChanged)
    Q_PROPERTY(int annotNum READ getAnnotNum WRITE setAnnotNum NOTIFY annotNumChanged)
    Q_PROPERTY(qlonglong tmpAnnotNum READ getTmpAnnotNum WRITE setTmpAnnotNum NOTIFY tmpAnnotNumChanged)
    Q_PROPERTY(bool hasEdit READ getHasEdit WRITE setHasEdit NOTIFY hasEditChanged)
    Q_PROPERTY(bool hasDelete READ getHasDelete WRITE setHasDelete NOTIFY hasDeleteChanged)
    Q_PROPERTY(QString author READ getAuthor WRITE setAuthor NOTIFY authorChanged)
    Q_PROPERTY(QString content READ getContent WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(QString fontName READ getFontName WRITE setFontName NOTIFY fontNameChanged)
    Q_PROPERTY(int align READ getAlign WRITE setAlign NOTIFY alignChanged)
    Q_PROPERTY(QPointF startP READ getStartP WRITE setStartP NOTIFY startPChanged)
    Q_PROPERTY(QPointF endP READ getEndP WRITE setEndP NOTIFY endPChanged)
    Q_PROPERTY(QString editTime READ getEditTime WRITE setEditTime NOTIFY editTimeChanged)
    Q_PROPERTY(QVariantList drawPaths READ getDrawPaths WRITE setDrawPaths NOTIFY drawPathsChanged)
    Q_PROPERTY(bool bold READ getBold WRITE setBold NOTIFY boldChanged)
    Q_PROPERTY(bool italic READ getItalic WRITE setItalic NOTIFY italicChanged)
    Q_PROPERTY(bool underline READ getUnderline WRITE setUnderline NOTIFY underlineChanged)
    Q_PROPERTY(int degree READ getDegree WRITE setDegree NOTIFY degreeChanged)
    Q_PROPERTY(int lineType READ lineType WRITE setLineType NOTIFY lineTypeChanged)
    Q_PROPERTY(QVariantList highlightRects READ getHighlightRects WRITE setHighlightRects NOTIFY highlightRectsChanged)
    Q_PROPERTY(bool isMultiline READ getIsMultiline WRITE setIsMultiline NOTIFY isMultilineChanged)
    Q_PROPERTY(QString styleName READ getStyleName WRITE setStyleName RESET resetStyleName NOTIFY styleNameChanged)

public:
    explicit WSSignData(QObject* parent = nullptr);
    // Called by the store when it takes the record: no script engine may collect it any more.
    void setOwnedByStore();
    // Whether a store has taken this record (it then has an owner and is never handed over again).
    bool isOwnedByStore() const { return m_ownedByStore; }

    // Proportional conversion between two frames of the same page (view pixels <-> page points).
    // An empty or non-finite inSize has no proportion: the result is a null rectangle.
    Q_INVOKABLE QRectF convertRect(QRectF rect, QSizeF inSize, QSizeF toSize);
    // Rebuilds the per-line layout of a text item from an on-screen editor of fSize pixels.
    // document is the editor's document handle (TextEdit.textDocument) or a QTextDocument.
    Q_INVOKABLE void updateLineCoordinates(QObject* document, QSizeF fSize);
    // One map per laid-out line: x, y, width, height, descent (page points relative to the
    // top-left corner of rectInPDF) and text.
    QVariantList getLineCoordinates() const { return m_lineCoordinates; }
    // Restores a layout computed earlier (a copy of the record).
    void setLineCoordinates(const QVariantList& lines) { m_lineCoordinates = lines; }

    WSSignType::Type getSignType() const { return m_signType; }
    QRectF getRectInPDF() const { return m_rectInPDF; }
    QSizeF getPageSize() const { return m_pageSize; }
    int getPageNumber() const { return m_pageNumber; }
    QString getText() const { return m_text; }
    float getFontSizeInPDF() const { return m_fontSizeInPDF; }
    bool getIsNew() const { return m_isNew; }
    bool getIsSelect() const { return m_isSelect; }
    QString getTextColor() const { return m_textColor; }
    QString getCustomFontPath() const { return m_customFontPath; }
    QUrl getPicUrl() const { return m_picUrl; }
    float getWhScale() const { return m_whScale; }
    QString getFillColor() const { return m_fillColor; }
    QString getBorderColor() const { return m_borderColor; }
    float getAlpha() const { return m_alpha; }
    int getThickness() const { return m_thickness; }
    int getAnnotNum() const { return m_annotNum; }
    qlonglong getTmpAnnotNum() const { return m_tmpAnnotNum; }
    bool getHasEdit() const { return m_hasEdit; }
    bool getHasDelete() const { return m_hasDelete; }
    QString getAuthor() const { return m_author; }
    QString getContent() const { return m_content; }
    QString getFontName() const { return m_fontName; }
    int getAlign() const { return m_align; }
    QPointF getStartP() const { return m_startP; }
    QPointF getEndP() const { return m_endP; }
    QString getEditTime() const { return m_editTime; }
    QVariantList getDrawPaths() const { return m_drawPaths; }
    bool getBold() const { return m_bold; }
    bool getItalic() const { return m_italic; }
    bool getUnderline() const { return m_underline; }
    int getDegree() const { return m_degree; }
    int lineType() const { return m_lineType; }
    QVariantList getHighlightRects() const { return m_highlightRects; }
    bool getIsMultiline() const { return m_isMultiline; }
    QString getStyleName() const { return m_styleName; }

    // Reply key: the PDF object number once known, else the creation time in milliseconds.
    qlonglong replyKey() const { return m_annotNum != 0 ? qlonglong(m_annotNum) : m_tmpAnnotNum; }

public slots:
    void setSignType(WSSignType::Type newType);
    void setRectInPDF(const QRectF& newRect);
    void setPageSize(const QSizeF& newSize);
    void setPageNumber(int newNumber);
    void setText(const QString& newText);
    void setFontSizeInPDF(float newSize);
    void setIsNew(bool isNew);
    void setIsSelect(bool isSelect);
    void setTextColor(const QString& newTextColor);
    void setCustomFontPath(const QString& newCustomFontPath);
    void setPicUrl(const QUrl& newPicUrl);
    void setWhScale(float newWhScale);
    void setFillColor(const QString& newFillColor);
    void setBorderColor(const QString& newBorderColor);
    void setAlpha(float newAlpha);
    void setThickness(int thickness);
    void setAnnotNum(int newAnnotNum);
    void setTmpAnnotNum(qlonglong newTmpAnnotNum);
    void setHasEdit(bool newHasEdit);
    void setHasDelete(bool newHasDelete);
    void setAuthor(const QString& newAuthor);
    void setContent(const QString& newContent);
    void setFontName(const QString& newFontName);
    void setAlign(int newAlign);
    void setStartP(const QPointF& newStartP);
    void setEndP(const QPointF& newEndP);
    void setEditTime(const QString& newEditTime);
    void setDrawPaths(const QVariantList& newDrawPaths);
    void setBold(bool bold);
    void setItalic(bool italic);
    void setUnderline(bool underline);
    void setDegree(int degree);
    void setLineType(int lineType);
    void setHighlightRects(const QVariantList& newHighlightRects);
    void setIsMultiline(bool isMultiline);
    void setStyleName(const QString& styleName);
    void resetStyleName();

signals:
    void signTypeChanged(WSSignType::Type newType);
    void rectInPDFChanged(QRectF newRect);
    void pageSizeChanged(QSizeF newSize);
    void pageNumberChanged(int newNumber);
    void textChanged(QString newText);
    void fontSizeInPDFChanged(float newSize);
    void isNewChanged(bool isNew);
    void isSelectChanged(bool isSelect);
    void textColorChanged(QString newTextColor);
    void customFontPathChanged(QString newCustomFontPath);
    void picUrlChanged(QUrl newPicUrl);
    void whScaleChanged(float newWhScale);
    void fillColorChanged(QString newFillColor);
    void borderColorChanged(QString newBorderColor);
    void alphaChanged(float newAlpha);
    void thicknessChanged(int thickness);
    void annotNumChanged(int newAnnotNum);
    void tmpAnnotNumChanged(qlonglong newTmpAnnotNum);
    void hasEditChanged(bool newHasEdit);
    void hasDeleteChanged(bool newHasDelete);
    void authorChanged(QString newAuthor);
    void contentChanged(QString newContent);
    void fontNameChanged(QString newFontName);
    void alignChanged(int newAlign);
    void startPChanged(QPointF newStartP);
    void endPChanged(QPointF newEndP);
    void editTimeChanged(QString newEditTime);
    void drawPathsChanged();
    void boldChanged(bool bold);
    void italicChanged(bool italic);
    void underlineChanged(bool underline);
    void degreeChanged(int degree);
    void lineTypeChanged();
    void highlightRectsChanged();
    void isMultilineChanged();
    void styleNameChanged();

private:
    // Raises the edit mark once; the save rewrites edited annotations of the file.
    void markEdited();

    WSSignType::Type m_signType = WSSignType::Type(0);
    QRectF m_rectInPDF;
    QSizeF m_pageSize { -1, -1 };
    int m_pageNumber = -1;
    QString m_text;
    float m_fontSizeInPDF = 0;
    bool m_isNew = false;
    bool m_isSelect = false;
    QString m_textColor;
    QString m_customFontPath;
    QUrl m_picUrl;
    float m_whScale = 1.0f;
    QString m_fillColor;
    QString m_borderColor;
    float m_alpha = 0;
    int m_thickness = 0;
    int m_annotNum = 0;
    qlonglong m_tmpAnnotNum = 0;
    bool m_hasEdit = false;
    bool m_ownedByStore = false;
    bool m_hasDelete = false;
    QString m_author;
    QString m_content;
    QString m_fontName;
    int m_align = 0;
    QPointF m_startP;
    QPointF m_endP;
    QString m_editTime;
    QVariantList m_drawPaths;
    bool m_bold = false;
    bool m_italic = false;
    bool m_underline = false;
    int m_degree = 0;
    int m_lineType = 0;
    QVariantList m_highlightRects;
    bool m_isMultiline = false;
    QString m_styleName;
    QVariantList m_lineCoordinates;
};
