#pragma once

#include <QFont>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QStringList>
#include <QVariantMap>

class WSSignData;

// The layout rules of a text box typed on the page (a text stamp, or a free-text annotation):
// how large the box is for its text, how it is resized and turned, how its font is shown, and
// when a change of the record's type face, size or alignment must lay the text out anew.
class WSTextBoxLayout : public QObject
{
    Q_OBJECT
    Q_PROPERTY(WSSignData* signData READ signData WRITE setSignData NOTIFY signDataChanged)
    // A free-text annotation: its type face and alignment are fixed, its lines are not stored.
    Q_PROPERTY(bool freeText READ freeText WRITE setFreeText NOTIFY freeTextChanged)
    // The smallest side a box keeps, in view pixels.
    Q_PROPERTY(qreal minSide READ minSide WRITE setMinSide NOTIFY minSideChanged)

public:
    explicit WSTextBoxLayout(QObject* parent = nullptr);

    WSSignData* signData() const { return m_signData; }
    void setSignData(WSSignData* data);
    bool freeText() const { return m_freeText; }
    void setFreeText(bool freeText);
    qreal minSide() const { return m_minSide; }
    void setMinSide(qreal side);

    // The width that fits the text as typed: its longest line, plus a little room for the cursor
    // (a quarter of the font's pixel size), within the page's right edge.
    Q_INVOKABLE qreal fitWidth(const QString& text, const QFont& font, qreal x, qreal pageWidth) const;
    // The width a box needs after its font grew or shrank from oldPixelSize to the font's pixel
    // size, so that each line it showed at oldWidth (wrapped as the editor wraps) stays one
    // line: the box grows with its text, as wide as the widest of those lines now and at least
    // its old width scaled by the change of size, so no word is cut by a wrap it did not have.
    Q_INVOKABLE qreal grownWidth(const QString& text, const QFont& font, int oldPixelSize, qreal oldWidth,
                                 bool wrapped) const;
    // Whether that text wraps: more than one line, or too wide to fit unwrapped.
    Q_INVOKABLE bool wraps(const QString& text, const QFont& font, qreal x, qreal pageWidth) const;
    // The height for laid-out content of contentHeight, within the page's bottom edge.
    Q_INVOKABLE qreal fitHeight(qreal contentHeight, qreal y, qreal pageHeight) const;
    // The top a box of that height moves up to so it stays on the page.
    Q_INVOKABLE static qreal topOnPage(qreal y, qreal height, qreal pageHeight);
    // The left edge a box at x moves to so that its text, unwrapped, fits before the page's
    // right edge: the box grows into the page, up to the page's left edge.
    Q_INVOKABLE static qreal leftOnPage(const QString& text, const QFont& font, qreal x, qreal pageWidth);
    // The size dragging the corner handle by (dx, dy) gives a box of pressSize at pos.
    Q_INVOKABLE QSizeF resized(const QSizeF& pressSize, qreal dx, qreal dy, const QPointF& pos,
                               const QSizeF& page) const;
    // The direction from centre to point, in degrees (clockwise from the x axis, as the screen's
    // y axis points down).
    Q_INVOKABLE static qreal angleDegrees(const QPointF& centre, const QPointF& point);
    // The stored rotation after turning a box that stood at startRotation by the pointer moving
    // from startAngle to angle: whole degrees in (-360, 0], 0 for upright.
    Q_INVOKABLE static int turnedDegree(qreal startRotation, qreal startAngle, qreal angle);
    // Pixel size of the text at the view's scale (the record's size in PDF points, 12 without a
    // record), never below 1.
    Q_INVOKABLE static int pixelSize(qreal fontSizeInPDF, qreal scale);
    // The family a box shows: a free-text box is shown in Helvetica, the family its Latin text
    // is written in (its "Helv" and the "TiRo" or "Cour" of another program alike).
    Q_INVOKABLE static QString familyShown(const QString& fontName, bool freeText);
    // The text alignment (Qt::Alignment) for the record's align value: 1 centre, 2 right,
    // 3 justified, anything else left; a free-text box is always left-aligned.
    Q_INVOKABLE static int horizontalAlignment(int align, bool freeText);

signals:
    void signDataChanged();
    void freeTextChanged();
    void minSideChanged();
    // Once per turn of the event loop after the record's size, face or alignment changed (and after
    // layoutAfterPaste): the box is fitted again (refitIdle: also when not being edited, to the
    // height of its wrapped text) and, with storeLines, the laid-out lines go to the record.
    // previousSize is the record's font size at the layout before (the same when it did not change).
    void relayout(bool refitIdle, bool storeLines, qreal previousSize);

public slots:
    // Pasted text is laid out before the box is fitted to it.
    void layoutAfterPaste();

private:
    void schedule(bool refitIdle, bool storeLines);
    static QStringList linesOf(const QString& text);
    static qreal textWidth(const QStringList& lines, const QFont& font);

    QPointer<WSSignData> m_signData;
    QList<QMetaObject::Connection> m_connections;
    bool m_freeText = false;
    qreal m_minSide = 15;
    bool m_scheduled = false;
    bool m_refitIdle = false;
    bool m_storeLines = false;
    // The record's font size the box was last laid out for.
    qreal m_laidOutSize = 0;
};
