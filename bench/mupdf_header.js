// The reference for "header and page-number footer on every page": MuPDF alone stamps
// "Report 2026" at the top and "第 n 页，共 N 页" at the bottom of every page (the footer in the
// bundled CJK font, embedded once) and writes the file.
//   mutool run bench/mupdf_header.js in.pdf out.pdf font.ttc
var doc = new PDFDocument(scriptArgs[0]);
var pages = doc.countPages();
var cjkFont = new Font("CJK", scriptArgs[2]);
var latin = doc.addSimpleFont(new Font("Helvetica"), "Latin");
var cjk = doc.addFont(cjkFont);
for (var p = 0; p < pages; ++p) {
    var page = doc.findPage(p);
    var box = page.get("MediaBox");
    var footer = "第 " + (p + 1) + " 页，共 " + pages + " 页";
    var codes = "";
    for (var i = 0; i < footer.length; ++i)
        codes += ("0000" + cjkFont.encodeCharacter(footer.charCodeAt(i)).toString(16)).slice(-4);
    var res = page.get("Resources");
    if (!res.isDictionary()) {
        res = doc.newDictionary();
        page.put("Resources", res);
    }
    var fonts = res.get("Font");
    if (!fonts.isDictionary()) {
        fonts = doc.newDictionary();
        res.put("Font", fonts);
    }
    fonts.put("FxH", latin);
    fonts.put("FxC", cjk);
    var contents = page.get("Contents");
    var all = doc.newArray();
    all.push(doc.addStream("q", null));
    if (contents.isArray()) {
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
doc.save(scriptArgs[1], "");
