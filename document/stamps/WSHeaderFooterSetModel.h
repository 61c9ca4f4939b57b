/*
 * Declares the settings object shared by the header and footer window and the stamp editor. Every
 * setting is a Qt property with its own change signal, so a view can bind to each one and write it
 * back. The editor reads these values when it writes the chosen pages. The copy taken when the
 * window opened is an instance of the same class. Copying goes through copyFields, which has to
 * name each field declared below.
 */
#pragma once

#include <QObject>
#include <QString>

// The settings of the header and footer window: texts (which may hold page-number and date
// tokens), font, colour, margins and the pages they apply to. Every setter notifies, also when
// the value does not change.
class WSHeaderFooterSetModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString fontName READ fontName WRITE setFontName NOTIFY fontNameChanged)
    Q_PROPERTY(QString fontPath READ fontPath WRITE setFontPath NOTIFY fontPathChanged)
    Q_PROPERTY(int fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(QString fontColor READ fontColor WRITE setFontColor NOTIFY fontColorChanged)
    Q_PROPERTY(bool underline READ underline WRITE setUnderline NOTIFY underlineChanged)
    Q_PROPERTY(float leftMargin READ leftMargin WRITE setLeftMargin NOTIFY leftMarginChanged)
    Q_PROPERTY(float rightMargin READ rightMargin WRITE setRightMargin NOTIFY rightMarginChanged)
    Q_PROPERTY(float topMargin READ topMargin WRITE setTopMargin NOTIFY topMarginChanged)
    Q_PROPERTY(float bottomMargin READ bottomMargin WRITE setBottomMargin NOTIFY bottomMarginChanged)
    Q_PROPERTY(QString leftHeaderText READ leftHeaderText WRITE setLeftHeaderText NOTIFY leftHeaderTextChanged)
    Q_PROPERTY(QString centerHeaderText READ centerHeaderText WRITE setCenterHeaderText NOTIFY centerHeaderTextChanged)
    Q_PROPERTY(QString rightHeaderText READ rightHeaderText WRITE setRightHeaderText NOTIFY rightHeaderTextChanged)
    Q_PROPERTY(QString leftFooterText READ leftFooterText WRITE setLeftFooterText NOTIFY leftFooterTextChanged)
    Q_PROPERTY(QString centerFooterText READ centerFooterText WRITE setCenterFooterText NOTIFY centerFooterTextChanged)
    Q_PROPERTY(QString rightFooterText READ rightFooterText WRITE setRightFooterText NOTIFY rightFooterTextChanged)
    Q_PROPERTY(QString pageNumberFormat READ pageNumberFormat WRITE setPageNumberFormat NOTIFY pageNumberFormatChanged)
    Q_PROPERTY(int startPage READ startPage WRITE setStartPage NOTIFY startPageChanged)
    Q_PROPERTY(QString dateFormat READ dateFormat WRITE setDateFormat NOTIFY dateFormatChanged)
    Q_PROPERTY(int pageRangeType READ pageRangeType WRITE setPageRangeType NOTIFY pageRangeTypeChanged)
    Q_PROPERTY(int firstPage READ firstPage WRITE setFirstPage NOTIFY firstPageChanged)
    Q_PROPERTY(int secondPage READ secondPage WRITE setSecondPage NOTIFY secondPageChanged)
    Q_PROPERTY(int applicableType READ applicableType WRITE setApplicableType NOTIFY applicableTypeChanged)

public:
    // A parent, when given, owns the object and destroys it. Every new instance starts from the
    // defaults below.
    explicit WSHeaderFooterSetModel(QObject* parent = nullptr);
    // A copy with every field; its parent is the source's parent.
    WSHeaderFooterSetModel(const WSHeaderFooterSetModel& other);
    // Assigns the fields only; the parent and connections stay as they were.
    WSHeaderFooterSetModel& operator=(const WSHeaderFooterSetModel& other);

    // A new copy owned by the source's parent (the caller does not own it).
    Q_INVOKABLE WSHeaderFooterSetModel* deepCopy() const;

    // Getters return copies. QString copies share their data until one side changes.
    QString fontName() const { return m_fontName; }
    void setFontName(const QString& value);
    QString fontPath() const { return m_fontPath; }
    void setFontPath(const QString& value);
    int fontSize() const { return m_fontSize; }
    void setFontSize(int value);
    QString fontColor() const { return m_fontColor; }
    void setFontColor(const QString& value);
    bool underline() const { return m_underline; }
    void setUnderline(bool value);
    float leftMargin() const { return m_leftMargin; }
    void setLeftMargin(float value);
    float rightMargin() const { return m_rightMargin; }
    void setRightMargin(float value);
    float topMargin() const { return m_topMargin; }
    void setTopMargin(float value);
    float bottomMargin() const { return m_bottomMargin; }
    void setBottomMargin(float value);
    QString leftHeaderText() const { return m_leftHeaderText; }
    void setLeftHeaderText(const QString& value);
    QString centerHeaderText() const { return m_centerHeaderText; }
    void setCenterHeaderText(const QString& value);
    QString rightHeaderText() const { return m_rightHeaderText; }
    void setRightHeaderText(const QString& value);
    QString leftFooterText() const { return m_leftFooterText; }
    void setLeftFooterText(const QString& value);
    QString centerFooterText() const { return m_centerFooterText; }
    void setCenterFooterText(const QString& value);
    QString rightFooterText() const { return m_rightFooterText; }
    void setRightFooterText(const QString& value);
    QString pageNumberFormat() const { return m_pageNumberFormat; }
    void setPageNumberFormat(const QString& value);
    int startPage() const { return m_startPage; }
    void setStartPage(int value);
    QString dateFormat() const { return m_dateFormat; }
    void setDateFormat(const QString& value);
    int pageRangeType() const { return m_pageRangeType; }
    void setPageRangeType(int value);
    int firstPage() const { return m_firstPage; }
    void setFirstPage(int value);
    int secondPage() const { return m_secondPage; }
    void setSecondPage(int value);
    int applicableType() const { return m_applicableType; }
    void setApplicableType(int value);

signals:
    // Signals carry no value, so a receiver reads the matching getter again.
    void fontNameChanged();
    void fontPathChanged();
    void fontSizeChanged();
    void fontColorChanged();
    void underlineChanged();
    void leftMarginChanged();
    void rightMarginChanged();
    void topMarginChanged();
    void bottomMarginChanged();
    void leftHeaderTextChanged();
    void centerHeaderTextChanged();
    void rightHeaderTextChanged();
    void leftFooterTextChanged();
    void centerFooterTextChanged();
    void rightFooterTextChanged();
    void pageNumberFormatChanged();
    void startPageChanged();
    void dateFormatChanged();
    void pageRangeTypeChanged();
    void firstPageChanged();
    void secondPageChanged();
    void applicableTypeChanged();

private:
    // Shared by the copy constructor and operator=, so the two can never copy different sets of
    // fields.
    void copyFields(const WSHeaderFooterSetModel& other);

    QString m_fontName = QStringLiteral("Song"); // shown in the window; not written
    QString m_fontPath = QString(); // not written
    int m_fontSize = 18;
    QString m_fontColor = QStringLiteral("#000000"); // #RRGGBB
    bool m_underline = false; // not written
    // Margins default to 70 on the left and right and 40 at the top and bottom. No setter checks
    // them against each other or against a page.
    float m_leftMargin = 70;
    float m_rightMargin = 70;
    float m_topMargin = 40;
    float m_bottomMargin = 40;
    // All six texts start empty, and while every one of them is empty,
    // updateHeaderFooterToDocument writes nothing.
    QString m_leftHeaderText = QString();
    QString m_centerHeaderText = QString();
    QString m_rightHeaderText = QString();
    QString m_leftFooterText = QString();
    QString m_centerFooterText = QString();
    QString m_rightFooterText = QString();
    QString m_pageNumberFormat = QString(); // what the insert button adds
    // Any int is accepted here, 0 and negative values included.
    int m_startPage = 1; // number printed for the first page
    QString m_dateFormat = QString(); // what the insert button adds
    // With type 0 the fields firstPage and secondPage are not used. Switching to 1 without setting
    // them gives pages 1 to 10.
    int m_pageRangeType = 0; // 0 all pages, 1 firstPage to secondPage
    // No setter keeps firstPage at or below secondPage, or within the page count.
    int m_firstPage = 1; // 1-based
    int m_secondPage = 10; // 1-based, inclusive
    // Example: on a five-page document with the range set to all pages, 1 picks pages 1, 3 and 5
    // and 2 picks pages 2 and 4. headerFooterPages reports these as the 0-based lists 0, 2, 4 and
    // 1, 3.
    int m_applicableType = 0; // 0 every page, 1 odd page numbers, 2 even page numbers
};
