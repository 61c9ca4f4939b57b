// The reference for "header and page-number footer on every page": MuPDF alone stamps
// "Report 2026" at the top and "第 n 页，共 N 页" at the bottom of every page and writes the file
// with its streams compressed, as Folidex writes it. The footer's Chinese font is MuPDF's own CJK
// font reference, embedded in no form: less work than Folidex's subset of its bundled font (a
// script of this MuPDF can neither load a font file of its choice nor subset one).
//   mutool run bench/mupdf_header.js in.pdf out.pdf
var doc = new PDFDocument(scriptArgs[0]);
var pages = doc.countPages();
var latin = doc.addSimpleFont(new Font("Helvetica"), "Latin");
var cjk = doc.addCJKFont(new Font("zh-Hans"), "zh-Hans", 0, true);
// A page may take /MediaBox and /Resources from its parents in the page tree.
// (A key the dictionary lacks reads as null or undefined, depending on MuPDF's version.)
function present(obj) { return obj !== null && obj !== undefined && !obj.isNull(); }
function inherited(page, key) {
    for (var node = page, depth = 0; present(node) && node.isDictionary() && depth < 64; node = node.get("Parent"), ++depth) {
        var value = node.get(key);
        if (present(value))
            return value;
    }
    return null;
}
function copyOf(dict) {
    var copy = doc.newDictionary();
    if (present(dict) && dict.isDictionary())
        dict.forEach(function (key, value) { copy.put(key, value); });
    return copy;
}
for (var p = 0; p < pages; ++p) {
    var page = doc.findPage(p);
    var box = inherited(page, "MediaBox") || [0, 0, 612, 792];
    var footer = "第 " + (p + 1) + " 页，共 " + pages + " 页";
    // UTF-16 codes, the CJK font's encoding.
    var codes = "";
    for (var i = 0; i < footer.length; ++i)
        codes += ("0000" + footer.charCodeAt(i).toString(16)).slice(-4);
    // The page's own resources: an inherited dictionary is copied onto the page, not changed for
    // every page that shares it.
    var res = page.get("Resources");
    if (!present(res) || !res.isDictionary()) {
        res = copyOf(inherited(page, "Resources"));
        page.put("Resources", res);
    }
    var fonts = copyOf(res.get("Font"));
    res.put("Font", fonts);
    fonts.put("FxH", latin);
    fonts.put("FxC", cjk);
    var contents = page.get("Contents");
    var all = doc.newArray();
    all.push(doc.addStream("q", null));
    if (!present(contents)) {
        // a page without content: only the stamps
    } else if (contents.isArray()) {
        for (var k = 0; k < contents.length; ++k)
            all.push(contents.get(k));
    } else if (contents.isStream()) {
        all.push(contents);
    }
    all.push(doc.addStream("Q", null));
    all.push(doc.addStream("BT /FxH 10 Tf 36 " + (box[3] - 24) + " Td (Report 2026) Tj ET BT /FxC 10 Tf "
        + ((box[2] - box[0]) / 2 - 40) + " 20 Td <" + codes + "> Tj ET", null));
    page.put("Contents", all);
}
doc.save(scriptArgs[1], "compress");
