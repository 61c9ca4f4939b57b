#pragma once

#include <QFont>
#include <QList>
#include <QMap>
#include <QSet>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// One style of a catalogued family that has a font file the save can embed.
struct FontStyleEntry
{
    QString styleName; // the style name as fontconfig lists it first ("Bold")
    QString localizedStyleName; // the style's Chinese name, empty when the font has none
    QString filePath; // the font file (a single font or a collection)
    int faceIndex = 0; // the face inside filePath
    int styleIndex = 0; // position in the family's style list
    int weight = 400; // 100-900
    bool bold = false;
    bool italic = false;
};

// The process-wide catalogue of the installed font families the text tools offer: families
// whose names look like the usual Chinese and Western choices, each with the font file behind
// every style, split into Chinese-capable and other families. Fonts come from fontconfig; only
// TrueType-outline faces are listed, since only those can be subset and embedded by the save.
//
// Built once at start (one fontconfig listing, a few milliseconds) and again on
// loadSystemFonts(); used on the main thread only.
class WSFontManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap chineseFonts READ chineseFonts NOTIFY chineseFontsChanged)
    Q_PROPERTY(QVariantMap systemFonts READ systemFonts NOTIFY systemFontsChanged)

public:
    using FamilyStyles = QMap<QString, QList<FontStyleEntry>>;

    static WSFontManager* instance();

    Q_INVOKABLE void loadSystemFonts();

    QVariantMap chineseFonts() const;
    QVariantMap systemFonts() const;
    const FamilyStyles& chineseFamilyStyles() const { return m_chineseFamilyStyles; }
    const FamilyStyles& systemFamilyStyles() const { return m_systemFamilyStyles; }

    // The file of the face (family, style), or empty; records the family's Chinese name.
    Q_INVOKABLE QString getFontFilePath(const QString& fontFamily, const QString& styleName);
    // The recorded Chinese name (possibly empty) or, when none was recorded, the family itself.
    Q_INVOKABLE QString getFamilyCHName(const QString& family) const;
    // The file of the family's style closest to bold/italic whose file still exists, or empty.
    Q_INVOKABLE QString resolveFontFile(const QString& family, bool bold, bool italic) const;
    // The same entry (null when none): its face index picks the face of a collection.
    const FontStyleEntry* resolveFontEntry(const QString& family, bool bold, bool italic) const;
    // The face inside filePath that the family's catalogued styles of that file point at, the one
    // closest to bold/italic; -1 when the catalogue has no style of the family in that file.
    int faceIndexOf(const QString& family, const QString& filePath, bool bold, bool italic) const;
    // Whether any installed face of the family covers Simplified or Traditional Chinese.
    Q_INVOKABLE bool isFontSupportChinese(const QString& fontFamily) const;
    // Whether a catalogued family has Latin letters (some CJK fallback fonts have none).
    Q_INVOKABLE bool coversLatin(const QString& fontFamily) const { return m_latinFamilies.contains(fontFamily); }
    Q_INVOKABLE bool hasBold(const QString& fontFamily) const;
    Q_INVOKABLE bool hasItalic(const QString& fontFamily) const;
    // The style name the font system resolves for the family at weight 700/400, italic or not.
    // The font a free-text box is shown in: the family, then the bundled Chinese font for the
    // characters it lacks (what the save draws the box with).
    Q_INVOKABLE QFont freeTextFont(const QString& family, int pixelSize) const;
    Q_INVOKABLE QString styleNameForFont(const QString& family, bool bold, bool italic) const;
    // The sizes a font-size box offers: the usual ones, with the current size among them in order.
    Q_INVOKABLE static QVariantList sizeChoices(int current);

signals:
    void chineseFontsChanged();
    void systemFontsChanged();

private:
    explicit WSFontManager(QObject* parent = nullptr);
    const QList<FontStyleEntry>* stylesOf(const QString& family) const;

    FamilyStyles m_chineseFamilyStyles;
    FamilyStyles m_systemFamilyStyles;
    QMap<QString, QString> m_localizedFamilyNames;
    QSet<QString> m_latinFamilies;
};
