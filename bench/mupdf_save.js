// The reference for "save N items": MuPDF alone adds the same rectangles (red, author "bench",
// 120 x 60 at 100, 100, spread over the pages as folidex-bench spreads them) and writes the file.
//   mutool run bench/mupdf_save.js in.pdf out.pdf N
var doc = new PDFDocument(scriptArgs[0]);
var n = parseInt(scriptArgs[2]);
var pages = doc.countPages();
for (var i = 0; i < n; ++i) {
    var page = doc.loadPage(Math.floor(i * pages / n));
    var annot = page.createAnnotation("Square");
    annot.setRect([100, 100, 220, 160]);
    annot.setColor([1, 0, 0]);
    annot.setAuthor("bench");
    annot.update();
}
doc.save(scriptArgs[1], "");
