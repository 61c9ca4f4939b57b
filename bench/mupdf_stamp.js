// The references for "header and page-number footer on every page" and "tiled watermark on every
// page": MuPDF alone stamps every page and writes the file with its streams compressed, as
// Folidex writes it.
//   header:    "Report 2026" at the top and "第 n 页，共 N 页" at the bottom;
//   watermark: "内部资料" at 36 pt, turned 45° and half transparent, in rows and columns over the
//              page (a form drawn once, placed once per tile, as Folidex places its own).
// The Chinese font is MuPDF's own CJK font reference and the Latin one Helvetica, neither
// embedded: as Folidex writes its own, Courier and a Song CJK font named without their files
// (pdffonts shows "emb no" for the fonts either adds).
//   mutool run bench/mupdf_stamp.js header|watermark in.pdf out.pdf [outline]
// With "outline", the file's outline is read first, with its entries' pages, as Folidex reads it
// when it opens a file (before anything is stamped).
var mode = scriptArgs[0];
var doc = new PDFDocument(scriptArgs[1]);
if (scriptArgs[3] === "outline")
    doc.loadOutline();
var pages = doc.countPages();
var cjk = doc.addCJKFont(new Font("zh-Hans"), "zh-Hans", 0, true);

// A key the dictionary lacks reads as null or undefined, depending on MuPDF's version.
function present(obj) { return obj !== null && obj !== undefined && !obj.isNull(); }
// A page may take /MediaBox and /Resources from its parents in the page tree.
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
// UTF-16 codes, the CJK font's encoding.
function utf16(text) {
    var codes = "";
    for (var i = 0; i < text.length; ++i)
        codes += ("0000" + text.charCodeAt(i).toString(16)).slice(-4);
    return codes;
}
// Puts NAME → OBJ into the page's own CATEGORY of resources (an inherited dictionary is copied
// onto the page, not changed for every page that shares it).
function addResource(page, category, name, obj) {
    var res = page.get("Resources");
    if (!present(res) || !res.isDictionary()) {
        res = copyOf(inherited(page, "Resources"));
        page.put("Resources", res);
    }
    var entries = copyOf(res.get(category));
    res.put(category, entries);
    entries.put(name, obj);
}

var stamp;
if (mode === "header") {
    var latin = doc.addSimpleFont(new Font("Helvetica"), "Latin");
    stamp = function (page, box, p) {
        addResource(page, "Font", "FxH", latin);
        addResource(page, "Font", "FxC", cjk);
        return "BT /FxH 10 Tf 36 " + (box[3] - 24) + " Td (Report 2026) Tj ET BT /FxC 10 Tf "
            + ((box[2] - box[0]) / 2 - 40) + " 20 Td <" + utf16("第 " + (p + 1) + " 页，共 " + pages + " 页") + "> Tj ET";
    };
} else {
    var size = 36, text = "内部资料";
    var width = size * text.length, height = size;
    var formFonts = doc.newDictionary();
    formFonts.put("FxW", cjk);
    var formResources = doc.newDictionary();
    formResources.put("Font", formFonts);
    var form = doc.addStream("BT /FxW " + size + " Tf 0 " + (size * 0.12) + " Td <" + utf16(text) + "> Tj ET", {
        Type: "XObject", Subtype: "Form", BBox: [0, 0, width, height], Resources: formResources });
    var gs = doc.addObject({ Type: "ExtGState", ca: 0.5, CA: 0.5 });
    var cos = Math.cos(Math.PI / 4), sin = Math.sin(Math.PI / 4);
    stamp = function (page, box) {
        addResource(page, "XObject", "FxWm", form);
        addResource(page, "ExtGState", "FxWg", gs);
        var tiles = "q /FxWg gs\n";
        for (var y = box[1]; y < box[3]; y += height + 50)
            for (var x = box[0]; x < box[2]; x += width + 100)
                tiles += "q " + cos + " " + sin + " " + (-sin) + " " + cos + " " + x + " " + y + " cm /FxWm Do Q\n";
        return tiles + "Q";
    };
}

for (var p = 0; p < pages; ++p) {
    var page = doc.findPage(p);
    var box = inherited(page, "MediaBox") || [0, 0, 612, 792];
    var added = stamp(page, box, p);
    var contents = page.get("Contents");
    var all = doc.newArray();
    all.push(doc.addStream("q", null));
    if (!present(contents)) {
        // a page without content: only the stamp
    } else if (contents.isArray()) {
        for (var k = 0; k < contents.length; ++k)
            all.push(contents.get(k));
    } else if (contents.isStream()) {
        all.push(contents);
    }
    all.push(doc.addStream("Q", null));
    all.push(doc.addStream(added, null));
    page.put("Contents", all);
}
doc.save(scriptArgs[2], "compress");
