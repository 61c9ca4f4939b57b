// The reference for "tiled watermark on every page": MuPDF alone lays "内部资料" at 36 pt, turned
// 45° and half transparent, in rows and columns over every page (a form drawn once, placed once
// per tile, as Folidex places its own) and writes the file with its streams compressed, as
// Folidex writes it. The Chinese font is MuPDF's own CJK font reference, embedded in no form:
// less work than Folidex's subset of its bundled font.
//   mutool run bench/mupdf_watermark.js in.pdf out.pdf
var doc = new PDFDocument(scriptArgs[0]);
var pages = doc.countPages();
var cjk = doc.addCJKFont(new Font("zh-Hans"), "zh-Hans", 0, true);
var size = 36, text = "内部资料";
var codes = "";
for (var i = 0; i < text.length; ++i)
    codes += ("0000" + text.charCodeAt(i).toString(16)).slice(-4);
var width = size * text.length, height = size;
var formResources = doc.newDictionary();
var formFonts = doc.newDictionary();
formFonts.put("FxW", cjk);
formResources.put("Font", formFonts);
var form = doc.addStream("BT /FxW " + size + " Tf 0 " + (size * 0.12) + " Td <" + codes + "> Tj ET", {
    Type: "XObject", Subtype: "Form", BBox: [0, 0, width, height], Resources: formResources });
var gs = doc.addObject({ Type: "ExtGState", ca: 0.5, CA: 0.5 });
var stepX = width + 100, stepY = height + 50;
var cos = Math.cos(Math.PI / 4), sin = Math.sin(Math.PI / 4);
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
    var res = page.get("Resources");
    if (!present(res) || !res.isDictionary()) {
        res = copyOf(inherited(page, "Resources"));
        page.put("Resources", res);
    }
    var xobjects = copyOf(res.get("XObject"));
    res.put("XObject", xobjects);
    xobjects.put("FxWm", form);
    var states = copyOf(res.get("ExtGState"));
    res.put("ExtGState", states);
    states.put("FxWg", gs);
    var tiles = "q /FxWg gs\n";
    for (var y = box[1]; y < box[3]; y += stepY)
        for (var x = box[0]; x < box[2]; x += stepX)
            tiles += "q " + cos + " " + sin + " " + (-sin) + " " + cos + " " + x + " " + y + " cm /FxWm Do Q\n";
    tiles += "Q";
    var contents = page.get("Contents");
    var all = doc.newArray();
    all.push(doc.addStream("q", null));
    if (!present(contents)) {
        // a page without content: only the watermark
    } else if (contents.isArray()) {
        for (var k = 0; k < contents.length; ++k)
            all.push(contents.get(k));
    } else if (contents.isStream()) {
        all.push(contents);
    }
    all.push(doc.addStream("Q", null));
    all.push(doc.addStream(tiles, null));
    page.put("Contents", all);
}
doc.save(scriptArgs[1], "compress");
