/*
 * Builds a font catalogue from one fontconfig listing of every installed face. Only
 * TrueType-outline faces with both a family and a file are kept. They are sorted so each family's
 * regular face comes first. Each family goes wholly into the Chinese map or the other map,
 * depending on whether any of its faces covers Chinese. Lookups then read the catalogue and check
 * that a chosen file still exists; getFontFilePath and isFontSupportChinese also ask fontconfig
 * directly, so they can answer for families outside the catalogue. The manager is created on the
 * first instance() call, and that construction does the first load.
 */
#include "WSFontManager.h"
#include "items/FreeTextLayout.h"

#include <QDebug>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

// Set by instance() on its first call.
std::atomic<WSFontManager*> g_instance { nullptr };

// What one fontconfig pattern says about a face.
struct Face
{
    QString family; // the first family name (the one Qt and the editors use)
    QString chineseName; // the family's Chinese name, empty when it has none
    QString style;
    QString chineseStyle;
    QString file;
    int index = 0;
    // faceOf stores the weight on the OpenType 100–900 scale; italic is set for any slant other
    // than roman.
    int weight = 400;
    bool italic = false;
    bool chinese = false;
    bool latin = false;
};

// Reads value n of a multi-valued object. A missing value, or an index past the end, gives a null
// QString, and that null ends the loop in chineseValue.
QString fcString(FcPattern* p, const char* object, int n)
{
    FcChar8* s = nullptr;
    if (FcPatternGetString(p, object, n, &s) != FcResultMatch || !s)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(s));
}

bool isChineseLang(const QString& lang)
{
    return lang.startsWith(QLatin1String("zh"), Qt::CaseInsensitive);
}

// The value of a multi-valued name (family, style) in Chinese: zh-cn first, then any zh-*.
QString chineseValue(FcPattern* p, const char* object, const char* langObject)
{
    QString any;
    for (int n = 0;; ++n) {
        const QString value = fcString(p, object, n);
        if (value.isNull())
            break;
        // Value n of the name pairs with value n of its language object, so family 0 goes with
        // familylang 0.
        const QString lang = fcString(p, langObject, n);
        if (lang.compare(QLatin1String("zh-cn"), Qt::CaseInsensitive) == 0)
            return value;
        // The first zh-* value is kept while scanning goes on, because a later zh-cn still wins.
        // For names Foo (en), Foo TW (zh-tw) and Foo SC (zh-cn), the result is Foo SC; with no
        // Chinese value at all, it is empty.
        if (any.isEmpty() && isChineseLang(lang))
            any = value;
    }
    return any;
}

bool coversLatin(FcPattern* p)
{
    FcLangSet* langs = nullptr;
    if (FcPatternGetLangSet(p, FC_LANG, 0, &langs) != FcResultMatch || !langs)
        return false;
    // Only an exact match counts. A set that has English only under another territory gives a
    // different result and is not taken as Latin.
    return FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("en")) == FcLangEqual;
}

bool coversChinese(FcPattern* p)
{
    FcLangSet* langs = nullptr;
    if (FcPatternGetLangSet(p, FC_LANG, 0, &langs) != FcResultMatch || !langs)
        return false;
    // Simplified or Traditional: any one of the three is enough.
    for (const char* lang : { "zh-cn", "zh-tw", "zh-hk" }) {
        if (FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(lang)) == FcLangEqual)
            return true;
    }
    return false;
}

// Only faces with TrueType outlines can be subset and embedded by the save; CFF-keyed fonts and
// collections, bitmap fonts and Type 1 fonts are left out.
bool isEmbeddableTrueType(FcPattern* p)
{
    FcBool outline = FcFalse;
    if (FcPatternGetBool(p, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline)
        return false;
    return fcString(p, FC_FONTFORMAT, 0) == QLatin1String("TrueType");
}

Face faceOf(FcPattern* p)
{
    Face f;
    f.family = fcString(p, FC_FAMILY, 0);
    f.chineseName = chineseValue(p, FC_FAMILY, FC_FAMILYLANG);
    f.style = fcString(p, FC_STYLE, 0);
    f.chineseStyle = chineseValue(p, FC_STYLE, FC_STYLELANG);
    f.file = fcString(p, FC_FILE, 0);
    int index = 0;
    if (FcPatternGetInteger(p, FC_INDEX, 0, &index) == FcResultMatch)
        f.index = index & 0xffff; // the upper bits name a named instance of a variable font
    // The weight may be stored as a double or as an integer. Either is converted from fontconfig's
    // scale to OpenType's and rounded, so regular becomes 400 and bold becomes 700.
    double weight = FC_WEIGHT_REGULAR;
    if (FcPatternGetDouble(p, FC_WEIGHT, 0, &weight) != FcResultMatch) {
        int w = FC_WEIGHT_REGULAR;
        if (FcPatternGetInteger(p, FC_WEIGHT, 0, &w) == FcResultMatch)
            weight = w;
    }
    f.weight = int(FcWeightToOpenTypeDouble(weight) + 0.5);
    // A converted weight of zero or below falls back to 400.
    if (f.weight <= 0)
        f.weight = 400;
    int slant = FC_SLANT_ROMAN;
    // Oblique counts as italic too, since any slant other than roman sets the flag.
    if (FcPatternGetInteger(p, FC_SLANT, 0, &slant) == FcResultMatch)
        f.italic = slant != FC_SLANT_ROMAN;
    f.chinese = coversChinese(p);
    f.latin = coversLatin(p);
    return f;
}

// Lists the faces matching pattern (all faces for an empty one). Plain data out, fontconfig's
// objects released here.
QList<Face> listFaces(FcPattern* pattern)
{
    QList<Face> faces;
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_STYLE, FC_STYLELANG, FC_FILE, FC_INDEX,
                                            FC_WEIGHT, FC_SLANT, FC_OUTLINE, FC_FONTFORMAT, FC_LANG, nullptr);
    if (!objects)
        return faces;
    // A null config means the current fontconfig configuration.
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    if (!set)
        return faces;
    faces.reserve(set->nfont);
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* p = set->fonts[i];
        // Filtering happens before faceOf, so non-embeddable faces never reach the catalogue or
        // the per-family Chinese check in loadSystemFonts.
        if (!isEmbeddableTrueType(p))
            continue;
        Face f = faceOf(p);
        if (f.family.isEmpty() || f.file.isEmpty())
            continue;
        faces.append(f);
    }
    FcFontSetDestroy(set);
    return faces;
}

QList<Face> facesOfFamily(const QString& family, const QString& style = QString())
{
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return {};
    const QByteArray fam = family.toUtf8();
    const QByteArray sty = style.toUtf8();
    // Only family and, when given, style are set. FcFontList therefore returns every face whose
    // family list contains that name, in fontconfig's order.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.constData()));
    if (!style.isEmpty())
        FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(sty.constData()));
    QList<Face> faces = listFaces(pattern);
    FcPatternDestroy(pattern);
    return faces;
}

bool fileStillThere(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

WSFontManager* WSFontManager::instance()
{
    WSFontManager* existing = g_instance.load(std::memory_order_acquire);
    if (existing)
        return existing;
    auto* created = new WSFontManager();
    g_instance.store(created, std::memory_order_release);
    return created;
}

WSFontManager::WSFontManager(QObject* parent)
    : QObject(parent)
{
    loadSystemFonts();
}

void WSFontManager::loadSystemFonts()
{
    // Everything is cleared first, so a failed fontconfig start leaves an empty catalogue rather
    // than the previous one.
    m_chineseFamilyStyles.clear();
    m_systemFamilyStyles.clear();
    m_localizedFamilyNames.clear();
    m_latinFamilies.clear();
    if (!FcInit()) {
        qWarning() << "fontconfig could not be initialised; no fonts are offered";
        return;
    }
    FcPattern* all = FcPatternCreate();
    if (!all)
        return;
    QList<Face> faces = listFaces(all);
    FcPatternDestroy(all);

    // fontconfig lists in no useful order: the regular weight first (a family's first style is
    // the file its name stands for), then the weights nearest to it, lighter before heavier,
    // upright before italic, then by name and file, so the style lists (and ties in
    // resolveFontFile) are the same on every run.
    std::sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) {
        // Example: faces weighing 400, 500, 300 and 700 sort as 400 (distance 0), then 300 and 500
        // (both distance 100, lighter first), then 700.
        if (a.family != b.family)
            return a.family < b.family;
        const int da = std::abs(a.weight - 400), db = std::abs(b.weight - 400);
        if (da != db)
            return da < db;
        if (a.weight != b.weight)
            return a.weight < b.weight;
        if (a.italic != b.italic)
            return !a.italic;
        if (a.style != b.style)
            return a.style < b.style;
        if (a.file != b.file)
            return a.file < b.file;
        return a.index < b.index;
    });

    // A family counts as Chinese when any of its faces covers Chinese.
    QHash<QString, bool> chineseFamily;
    for (const Face& f : faces)
        chineseFamily[f.family] = chineseFamily.value(f.family) || f.chinese;

    // Every family the save can embed is offered, whatever its name.
    for (const Face& f : faces) {
        // The merged family flag is read here, not f.chinese, so all styles of a family land in
        // one map; stylesOf looks in the second map only when the first has no entry.
        FamilyStyles& target = chineseFamily.value(f.family) ? m_chineseFamilyStyles : m_systemFamilyStyles;
        QList<FontStyleEntry>& styles = target[f.family];
        // The same style may be installed twice (two packages, two formats): the first is kept.
        if (std::any_of(styles.cbegin(), styles.cend(), [&](const FontStyleEntry& e) { return e.styleName == f.style; }))
            continue;
        // This runs after the duplicate check, so a skipped duplicate's Latin coverage is not
        // counted.
        if (f.latin)
            m_latinFamilies.insert(f.family);
        FontStyleEntry e;
        e.styleName = f.style;
        e.localizedStyleName = f.chineseStyle;
        e.filePath = f.file;
        e.faceIndex = f.index;
        // styleIndex is set before the append, so it equals the entry's position in the list.
        e.styleIndex = int(styles.size());
        e.weight = f.weight;
        // Bold means weight 700 or more, the same threshold hasBold uses.
        e.bold = f.weight >= 700;
        e.italic = f.italic;
        styles.append(e);
        // A family's Chinese name is set by its first face and replaced only while it is still
        // empty, so a later face that carries a Chinese name fills the gap.
        if (!m_localizedFamilyNames.contains(f.family) || m_localizedFamilyNames.value(f.family).isEmpty())
            m_localizedFamilyNames.insert(f.family, f.chineseName);
    }
}

namespace {

QVariantMap firstFiles(const WSFontManager::FamilyStyles& styles)
{
    QVariantMap map;
    for (auto it = styles.cbegin(); it != styles.cend(); ++it) {
        // The first entry is the face the sort put first, the one nearest regular weight, so each
        // family maps to its regular file.
        if (!it.value().isEmpty())
            map.insert(it.key(), it.value().first().filePath);
    }
    return map;
}

} // namespace

QVariantMap WSFontManager::chineseFonts() const
{
    return firstFiles(m_chineseFamilyStyles);
}

QVariantMap WSFontManager::systemFonts() const
{
    return firstFiles(m_systemFamilyStyles);
}

const QList<FontStyleEntry>* WSFontManager::stylesOf(const QString& family) const
{
    // After loadSystemFonts each family sits in at most one map. The returned pointer refers into
    // that map and stays valid only until the next loadSystemFonts clears it.
    auto it = m_systemFamilyStyles.constFind(family);
    if (it != m_systemFamilyStyles.cend())
        return &it.value();
    it = m_chineseFamilyStyles.constFind(family);
    if (it != m_chineseFamilyStyles.cend())
        return &it.value();
    return nullptr;
}

QString WSFontManager::getFontFilePath(const QString& fontFamily, const QString& styleName)
{
    if (fontFamily.isEmpty())
        return QString();
    // Asks fontconfig directly instead of the catalogue, so any installed TrueType family works.
    // Faces come in fontconfig's order, and the first whose file still exists is returned.
    const QList<Face> faces = facesOfFamily(fontFamily, styleName);
    for (const Face& f : faces) {
        if (!fileStillThere(f.file))
            continue;
        // Overwrites any recorded name, even with an empty one when the face has no Chinese name.
        m_localizedFamilyNames.insert(fontFamily, f.chineseName);
        return f.file;
    }
    // Empty when the family or style is unknown, or when every matching file is gone.
    return QString();
}

QString WSFontManager::getFamilyCHName(const QString& family) const
{
    auto it = m_localizedFamilyNames.constFind(family);
    return it != m_localizedFamilyNames.cend() ? it.value() : family;
}

const FontStyleEntry* WSFontManager::resolveFontEntry(const QString& family, bool bold, bool italic) const
{
    const QList<FontStyleEntry>* styles = stylesOf(family);
    if (!styles)
        return nullptr;
    // The score is 100 for matching italic minus the distance from 700 (bold) or 400. For bold
    // upright, a 600 upright face scores 0 and a 700 italic face also scores 0; the earlier one
    // wins, because only a strictly higher score replaces. A 400 upright face scores -200.
    const int target = bold ? 700 : 400;
    // The start value is far below any score an entry with an ordinary weight can reach, so the
    // first entry whose file exists is always taken.
    int best = -9999;
    const FontStyleEntry* found = nullptr;
    for (const FontStyleEntry& e : *styles) {
        // A font removed since the catalogue was built cannot be embedded: the next best face is used.
        if (!fileStillThere(e.filePath))
            continue;
        const int score = (e.italic == italic ? 100 : 0) - std::abs(e.weight - target);
        if (score > best) {
            best = score;
            found = &e;
        }
    }
    return found;
}

int WSFontManager::faceIndexOf(const QString& family, const QString& filePath, bool bold, bool italic) const
{
    const QList<FontStyleEntry>* styles = stylesOf(family);
    if (!styles || filePath.isEmpty())
        return -1;
    const int target = bold ? 700 : 400;
    int best = -9999;
    int face = -1;
    // Uses the same scoring as resolveFontEntry, but only over entries in filePath and without the
    // file-exists check. This picks between several faces of the family held in one collection.
    for (const FontStyleEntry& e : *styles) {
        if (e.filePath != filePath)
            continue;
        const int score = (e.italic == italic ? 100 : 0) - std::abs(e.weight - target);
        if (score > best) {
            best = score;
            face = e.faceIndex;
        }
    }
    return face;
}

QString WSFontManager::resolveFontFile(const QString& family, bool bold, bool italic) const
{
    const FontStyleEntry* e = resolveFontEntry(family, bold, italic);
    return e ? e->filePath : QString();
}

bool WSFontManager::isFontSupportChinese(const QString& fontFamily) const
{
    if (fontFamily.isEmpty())
        return false;
    // A catalogued family is answered from the split made by loadSystemFonts, without asking
    // fontconfig.
    if (m_chineseFamilyStyles.contains(fontFamily))
        return true;
    if (m_systemFamilyStyles.contains(fontFamily))
        return false;
    // Any family, catalogued or not: fontconfig matches every name of a family, in any language.
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return false;
    const QByteArray fam = fontFamily.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.constData()));
    bool chinese = false;
    // Only the language set is fetched, and faces of any format count here, unlike in the
    // catalogue.
    FcObjectSet* objects = FcObjectSetBuild(FC_LANG, nullptr);
    FcFontSet* set = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    // The loop stops at the first face that covers Chinese.
    for (int i = 0; set && i < set->nfont && !chinese; ++i)
        chinese = coversChinese(set->fonts[i]);
    if (set)
        FcFontSetDestroy(set);
    if (objects)
        FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return chinese;
}

bool WSFontManager::hasBold(const QString& fontFamily) const
{
    const QList<FontStyleEntry>* styles = stylesOf(fontFamily);
    // The family needs more than one style, with at least one at weight 700 or above and one
    // below. Regular (400) plus Bold (700) gives true; a family whose only face is bold gives
    // false.
    if (styles) {
        const bool heavy = std::any_of(styles->cbegin(), styles->cend(), [](const FontStyleEntry& e) { return e.weight >= 700; });
        const bool light = std::any_of(styles->cbegin(), styles->cend(), [](const FontStyleEntry& e) { return e.weight < 700; });
        return styles->size() > 1 && heavy && light;
    }
    // Families outside the catalogue are checked against Qt's font database with the same rule.
    const QStringList names = QFontDatabase::styles(fontFamily);
    bool heavy = false, light = false;
    for (const QString& s : names)
        (QFontDatabase::weight(fontFamily, s) >= 700 ? heavy : light) = true;
    return names.size() > 1 && heavy && light;
}

bool WSFontManager::hasItalic(const QString& fontFamily) const
{
    const QList<FontStyleEntry>* styles = stylesOf(fontFamily);
    // Same rule for slant: an upright style and an italic style must both be present.
    if (styles) {
        const bool slanted = std::any_of(styles->cbegin(), styles->cend(), [](const FontStyleEntry& e) { return e.italic; });
        const bool upright = std::any_of(styles->cbegin(), styles->cend(), [](const FontStyleEntry& e) { return !e.italic; });
        return styles->size() > 1 && slanted && upright;
    }
    const QStringList names = QFontDatabase::styles(fontFamily);
    bool slanted = false, upright = false;
    for (const QString& s : names)
        (QFontDatabase::italic(fontFamily, s) ? slanted : upright) = true;
    return names.size() > 1 && slanted && upright;
}

QString WSFontManager::styleNameForFont(const QString& family, bool bold, bool italic) const
{
    // Qt picks the closest installed face for this request, so the name may belong to a face the
    // catalogue left out.
    QFont font(family);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    return QFontInfo(font).styleName();
}

QFont WSFontManager::freeTextFont(const QString& family, int pixelSize) const
{
    return FreeTextLayout::font(family, pixelSize);
}

QVariantList WSFontManager::sizeChoices(int current)
{
    static const QList<int> usual = { 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72 };
    QList<int> sizes = usual;
    // The current size is added only when it is missing, so no duplicate appears. For example, 13
    // lands between 12 and 14, and 100 goes last.
    if (!sizes.contains(current)) {
        sizes.append(current);
        std::sort(sizes.begin(), sizes.end());
    }
    QVariantList choices;
    for (int size : sizes)
        choices.append(size);
    return choices;
}
