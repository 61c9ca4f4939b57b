#!/usr/bin/env python3
"""Writes hostile PDF files for tools/sweep/sweep.sh into a folder.

    make_corpus.py <out folder> [seed.pdf ...]
    make_corpus.py --mutate <out folder> seed.pdf ...   (cuts and flips of the seeds alone)

Hand-made files: a small but complete document (text, fonts, an image, annotations of many
kinds with popups and replies, an outline, a form field) with one part of it broken in each
file. Then, for every seed file given (and the complete document itself): cuts at many
offsets and random byte flips, the same every run (fixed random seed).
"""
import os
import random
import sys
import zlib

OUT = None
COUNT = 0


def write(name, data):
    global COUNT
    with open(os.path.join(OUT, name + ".pdf"), "wb") as f:
        f.write(data)
    COUNT += 1


def b(x):
    return x if isinstance(x, bytes) else str(x).encode("latin-1")


def stream(dict_body, data, compress=False):
    data = b(data)
    if compress:
        data = zlib.compress(data)
        dict_body = b(dict_body) + b" /Filter /FlateDecode"
    return b"<< " + b(dict_body) + b" /Length " + b(len(data)) + b" >>\nstream\n" + data + b"\nendstream"


def assemble(objs, trailer_extra=b"", xref=True, root=1, header=b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"):
    """objs: {number: body bytes}. Writes a classic cross-reference table with right offsets."""
    out = bytearray(header)
    offsets = {}
    for num in sorted(objs):
        offsets[num] = len(out)
        out += b(num) + b" 0 obj\n" + b(objs[num]) + b"\nendobj\n"
    size = max(objs) + 1 if objs else 1
    if not xref:
        out += b"trailer\n<< /Size " + b(size) + b" /Root " + b(root) + b" 0 R >>\n%%EOF\n"
        return bytes(out)
    start = len(out)
    out += b"xref\n0 " + b(size) + b"\n0000000000 65535 f \n"
    for n in range(1, size):
        if n in offsets:
            out += b"%010d 00000 n \n" % offsets[n]
        else:
            out += b"0000000000 00000 f \n"
    out += b"trailer\n<< /Size " + b(size) + b" /Root " + b(root) + b" 0 R " + b(trailer_extra) + b">>\n"
    out += b"startxref\n" + b(start) + b"\n%%EOF\n"
    return bytes(out)


CONTENT = (b"BT /F1 18 Tf 72 720 Td (The first line of the page) Tj ET\n"
           b"BT /F1 12 Tf 72 690 Td (the quick brown fox jumps over the lazy dog) Tj ET\n"
           b"q 100 0 0 80 300 400 cm /Im1 Do Q\n"
           b"0 0 1 RG 2 w 72 300 m 400 320 l S\n")


def rich(**over):
    """The complete document as a dictionary of objects; `over` replaces objects by number."""
    img = bytes((x * 7 + y * 3) & 255 for y in range(16) for x in range(16 * 3))
    objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R /AcroForm << /Fields [30 0 R] >> >>",
        2: b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
           b"/Resources << /Font << /F1 6 0 R >> /XObject << /Im1 7 0 R >> >> "
           b"/Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R 30 0 R] >>",
        4: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate 90 /Contents 8 0 R "
           b"/Resources << /Font << /F1 6 0 R >> >> >>",
        5: stream(b"", CONTENT, compress=True),
        6: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        7: stream(b"/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8", img, compress=True),
        8: stream(b"", b"BT /F1 14 Tf 72 500 Td (Second page, the end) Tj ET"),
        # Annotations: a note with its popup, a reply to it, a square, ink, a highlight, free
        # text, a line, a link.
        10: b"<< /Type /Annot /Subtype /Text /Rect [500 700 520 720] /Contents (A note) /T (Ann) /Popup 11 0 R /P 3 0 R /C [1 1 0] >>",
        11: b"<< /Type /Annot /Subtype /Popup /Rect [520 600 700 700] /Parent 10 0 R >>",
        12: b"<< /Type /Annot /Subtype /Text /Rect [500 700 520 720] /Contents (A reply) /T (Bob) /IRT 10 0 R /P 3 0 R >>",
        13: b"<< /Type /Annot /Subtype /Square /Rect [100 100 200 180] /C [1 0 0] /IC [0 1 0] /BS << /W 3 >> /T (Ann) >>",
        14: b"<< /Type /Annot /Subtype /Ink /Rect [50 50 300 300] /InkList [[60 60 100 120 150 80 200 250]] /C [0 0 1] /BS << /W 2 >> >>",
        15: b"<< /Type /Annot /Subtype /Highlight /Rect [72 715 300 740] /QuadPoints [72 740 300 740 72 715 300 715] /C [1 1 0] >>",
        16: b"<< /Type /Annot /Subtype /FreeText /Rect [300 500 500 550] /Contents (Free text) /DA (/Helv 12 Tf 0 0 1 rg) >>",
        17: b"<< /Type /Annot /Subtype /Line /Rect [90 390 310 410] /L [100 400 300 400] /C [0 0 0] /LE [/None /OpenArrow] >>",
        20: b"<< /Type /Outlines /First 21 0 R /Last 22 0 R /Count 2 >>",
        21: b"<< /Title (Chapter one) /Parent 20 0 R /Next 22 0 R /Dest [3 0 R /XYZ 0 792 0] /First 23 0 R /Last 23 0 R /Count 1 >>",
        22: b"<< /Title (Chapter two) /Parent 20 0 R /Prev 21 0 R /Dest [4 0 R /Fit] >>",
        23: b"<< /Title (Section) /Parent 21 0 R /Dest [3 0 R /FitH 500] >>",
        30: b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (value) /Rect [72 100 272 130] /P 3 0 R /DA (/Helv 10 Tf 0 g) >>",
    }
    for k, v in over.items():
        n = int(k[1:])
        if v is None:
            objs.pop(n, None)
        else:
            objs[n] = b(v)
    return objs


def page3(**keys):
    """Page 1 with some of its keys replaced (value None drops the key)."""
    d = {
        "Type": b"/Page", "Parent": b"2 0 R", "MediaBox": b"[0 0 612 792]", "Contents": b"5 0 R",
        "Resources": b"<< /Font << /F1 6 0 R >> /XObject << /Im1 7 0 R >> >>",
        "Annots": b"[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R 30 0 R]",
    }
    for k, v in keys.items():
        if v is None:
            d.pop(k, None)
        else:
            d[k] = b(v)
    return b"<< " + b" ".join(b"/" + b(k) + b" " + v for k, v in d.items()) + b" >>"


def hand_made():
    write("rich", assemble(rich()))
    # Page trees.
    for name, body in [
        ("count_huge", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2147483647 >>"),
        ("count_beyond_int", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 99999999999999 >>"),
        ("count_negative", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count -7 >>"),
        ("count_real", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 1e30 >>"),
        ("count_missing", "<< /Type /Pages /Kids [3 0 R 4 0 R] >>"),
        ("kids_not_array", "<< /Type /Pages /Kids 3 0 R /Count 2 >>"),
        ("kids_name", "<< /Type /Pages /Kids /Nothing /Count 2 >>"),
        ("kids_missing", "<< /Type /Pages /Count 2 >>"),
        ("kids_self", "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>"),
        ("kids_junk", "<< /Type /Pages /Kids [null 1 (x) /N [3 0 R] << /Type /Page >> 99 0 R 4 0 R] /Count 2 >>"),
        ("kids_dup", "<< /Type /Pages /Kids [3 0 R 3 0 R 3 0 R 4 0 R] /Count 4 >>"),
        ("kids_catalog", "<< /Type /Pages /Kids [1 0 R 3 0 R] /Count 2 >>"),
    ]:
        write("tree_" + name, assemble(rich(o2=body)))
    write("tree_cycle_deep", assemble(rich(o2="<< /Type /Pages /Kids [40 0 R] /Count 2 >>",
                                           o40="<< /Type /Pages /Parent 2 0 R /Kids [41 0 R 3 0 R] /Count 2 >>",
                                           o41="<< /Type /Pages /Parent 40 0 R /Kids [2 0 R 4 0 R] /Count 1 >>")))
    write("tree_page_own_parent", assemble(rich(o3=page3(Parent="3 0 R"))))
    write("tree_page_is_pages", assemble(rich(o3=page3(Type="/Pages", Kids="[3 0 R]", Count="1"))))
    write("tree_page_no_type", assemble(rich(o3=page3(Type=None))))
    write("tree_pages_missing", assemble(rich(o1="<< /Type /Catalog >>")))
    write("tree_pages_not_dict", assemble(rich(o1="<< /Type /Catalog /Pages [2 0 R] >>")))
    write("tree_root_missing", assemble(rich(), root=99))
    # A deep chain of page-tree nodes.
    objs = rich()
    depth = 5000
    for i in range(depth):
        n = 1000 + i
        kid = (n + 1) if i + 1 < depth else 3
        objs[n] = b("<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % kid)
    objs[2] = b"<< /Type /Pages /Kids [1000 0 R 4 0 R] /Count 2 >>"
    write("tree_deep_chain", assemble(objs))
    # Page boxes and rotation.
    for name, keys in [
        ("mediabox_missing", dict(MediaBox=None)),
        ("mediabox_inverted", dict(MediaBox="[612 792 0 0]")),
        ("mediabox_zero", dict(MediaBox="[0 0 0 0]")),
        ("mediabox_line", dict(MediaBox="[0 0 612 0]")),
        ("mediabox_huge", dict(MediaBox="[0 0 1e30 1e30]")),
        ("mediabox_huge_int", dict(MediaBox="[-2147483648 -2147483648 2147483647 2147483647]")),
        ("mediabox_tiny", dict(MediaBox="[0 0 0.001 0.001]")),
        ("mediabox_short", dict(MediaBox="[0 0 612]")),
        ("mediabox_junk", dict(MediaBox="[(a) /b null [1]]")),
        ("mediabox_name", dict(MediaBox="/Letter")),
        ("mediabox_offset", dict(MediaBox="[10000 10000 10612 10792]")),
        ("rotate_45", dict(Rotate="45")),
        ("rotate_neg90", dict(Rotate="-90")),
        ("rotate_huge", dict(Rotate="2147483647")),
        ("rotate_huge_neg", dict(Rotate="-2147483648")),
        ("rotate_real", dict(Rotate="1e30")),
        ("rotate_name", dict(Rotate="/Ninety")),
        ("cropbox_outside", dict(CropBox="[1000 1000 2000 2000]")),
        ("cropbox_inverted", dict(CropBox="[500 500 100 100]")),
        ("cropbox_zero", dict(CropBox="[0 0 0 0]")),
        ("cropbox_partial", dict(CropBox="[300 300 900 900]")),
        ("userunit_huge", dict(UserUnit="1e20")),
        ("userunit_zero", dict(UserUnit="0")),
        ("resources_missing", dict(Resources=None)),
        ("resources_not_dict", dict(Resources="[1 2 3]")),
        ("contents_missing", dict(Contents=None)),
        ("contents_self", dict(Contents="3 0 R")),
        ("contents_array_junk", dict(Contents="[5 0 R null 3 0 R 6 0 R 99 0 R]")),
        ("annots_not_array", dict(Annots="<< /Type /Annot >>")),
        ("annots_number", dict(Annots="42")),
        ("annots_ref_to_annot", dict(Annots="13 0 R")),
        ("annots_junk", dict(Annots="[null 1 /Name (str) [10 0 R] 5 0 R 3 0 R 2 0 R 1 0 R 99 0 R 13 0 R]")),
        ("annots_dup", dict(Annots="[13 0 R 13 0 R 10 0 R 10 0 R 11 0 R 12 0 R 12 0 R]")),
    ]:
        write("page_" + name, assemble(rich(o3=page3(**keys))))
    # Attributes inherited from the page tree.
    write("page_inherited", assemble(rich(
        o2="<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 400] /Rotate 270 "
           "/Resources << /Font << /F1 6 0 R >> /XObject << /Im1 7 0 R >> >> >>",
        o3=page3(MediaBox=None, Resources=None))))
    write("page_inherited_bad", assemble(rich(
        o2="<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 0 0] /Rotate 33 /Resources 2 0 R >>",
        o3=page3(MediaBox=None, Resources=None))))
    # Annotations.
    for name, n, body in [
        ("rect_missing", 13, "<< /Type /Annot /Subtype /Square /C [1 0 0] >>"),
        ("rect_short", 13, "<< /Type /Annot /Subtype /Square /Rect [1 2] /C [1 0 0] >>"),
        ("rect_junk", 13, "<< /Type /Annot /Subtype /Square /Rect [(a) /b null []] >>"),
        ("rect_huge", 13, "<< /Type /Annot /Subtype /Square /Rect [-1e30 -1e30 1e30 1e30] /BS << /W 1e30 >> >>"),
        ("rect_inverted", 13, "<< /Type /Annot /Subtype /Square /Rect [200 180 100 100] /C [1 0 0] >>"),
        ("rect_zero", 16, "<< /Type /Annot /Subtype /FreeText /Rect [300 500 300 500] /Contents (x) /DA (/Helv 12 Tf) >>"),
        ("bs_w_huge", 13, "<< /Type /Annot /Subtype /Square /Rect [100 100 200 180] /BS << /W 1e9 >> /C [1 0 0] >>"),
        ("bs_w_negative", 13, "<< /Type /Annot /Subtype /Square /Rect [100 100 200 180] /BS << /W -50 /D [0 0] /S /D >> /C [1 0 0] >>"),
        ("border_huge", 13, "<< /Type /Annot /Subtype /Square /Rect [100 100 200 180] /Border [0 0 1e30 [1e30 0]] /C [1 0 0] >>"),
        ("dash_zero", 14, "<< /Type /Annot /Subtype /Ink /Rect [50 50 300 300] /InkList [[60 60 100 120]] /BS << /W 2 /S /D /D [0 0 0] >> >>"),
        ("color_bad", 13, "<< /Type /Annot /Subtype /Square /Rect [100 100 200 180] /C [1 0] /IC [1 2 3 4 5 6 7] /CA 7 /ca -3 >>"),
        ("color_names", 13, "<< /Type /Annot /Subtype /Square /Rect [100 100 200 180] /C [/a (b) null] /IC /Red >>"),
        ("quad_odd", 15, "<< /Type /Annot /Subtype /Highlight /Rect [72 715 300 740] /QuadPoints [72 740 300 740 72] >>"),
        ("quad_seven", 15, "<< /Type /Annot /Subtype /Highlight /Rect [72 715 300 740] /QuadPoints [72 740 300 740 72 715 300] >>"),
        ("quad_empty", 15, "<< /Type /Annot /Subtype /Highlight /Rect [72 715 300 740] /QuadPoints [] >>"),
        ("quad_junk", 15, "<< /Type /Annot /Subtype /Highlight /Rect [72 715 300 740] /QuadPoints [(a) /b null [] 1 2 3 4] >>"),
        ("quad_not_array", 15, "<< /Type /Annot /Subtype /Underline /Rect [72 715 300 740] /QuadPoints 5 >>"),
        ("quad_huge", 15, "<< /Type /Annot /Subtype /StrikeOut /Rect [72 715 300 740] /QuadPoints [1e30 1e30 -1e30 1e30 1e30 -1e30 -1e30 -1e30] >>"),
        ("ink_junk", 14, "<< /Type /Annot /Subtype /Ink /Rect [50 50 300 300] /InkList [[60] [] 5 (x) [1 2 3] [1e30 1e30 -1e30 -1e30]] >>"),
        ("ink_not_array", 14, "<< /Type /Annot /Subtype /Ink /Rect [50 50 300 300] /InkList 7 >>"),
        ("line_bad", 17, "<< /Type /Annot /Subtype /Line /Rect [90 390 310 410] /L [100] /LE /Nope /LL 1e30 >>"),
        ("freetext_da_bad", 16, "<< /Type /Annot /Subtype /FreeText /Rect [300 500 500 550] /Contents (x) /DA (/NoFont -1e30 Tf 9 9 9 9 9 rg) /Q 99 /Rotate 45 >>"),
        ("freetext_no_da", 16, "<< /Type /Annot /Subtype /FreeText /Rect [300 500 500 550] /Contents 5 /RC 7 >>"),
        ("text_contents_not_string", 10, "<< /Type /Annot /Subtype /Text /Rect [500 700 520 720] /Contents [1 2] /T 5 /M /Date /Popup 11 0 R >>"),
        ("subtype_missing", 13, "<< /Type /Annot /Rect [100 100 200 180] >>"),
        ("subtype_unknown", 13, "<< /Type /Annot /Subtype /Banana /Rect [100 100 200 180] >>"),
        ("ap_junk", 13, "<< /Type /Annot /Subtype /Square /Rect [100 100 200 180] /AP << /N 13 0 R /D 5 0 R >> /AS /Off >>"),
        ("ap_self_form", 13, "<< /Type /Annot /Subtype /Square /Rect [100 100 200 180] /AP << /N 40 0 R >> >>"),
        ("popup_loop", 11, "<< /Type /Annot /Subtype /Popup /Rect [520 600 700 700] /Parent 10 0 R /Popup 10 0 R >>"),
        ("popup_self", 11, "<< /Type /Annot /Subtype /Popup /Rect [520 600 700 700] /Parent 11 0 R /Popup 11 0 R >>"),
        ("popup_parent_popup", 10, "<< /Type /Annot /Subtype /Text /Rect [500 700 520 720] /Contents (A note) /Popup 11 0 R /Parent 11 0 R /IRT 11 0 R >>"),
        ("irt_cycle", 10, "<< /Type /Annot /Subtype /Text /Rect [500 700 520 720] /Contents (A note) /Popup 11 0 R /IRT 12 0 R >>"),
        ("irt_self", 12, "<< /Type /Annot /Subtype /Text /Rect [500 700 520 720] /Contents (A reply) /IRT 12 0 R >>"),
        ("irt_not_annot", 12, "<< /Type /Annot /Subtype /Text /Rect [500 700 520 720] /Contents (A reply) /IRT 3 0 R >>"),
        ("irt_other_page", 12, "<< /Type /Annot /Subtype /Text /Rect [500 700 520 720] /Contents (A reply) /IRT 4 0 R /P 4 0 R >>"),
        ("p_wrong", 13, "<< /Type /Annot /Subtype /Square /Rect [100 100 200 180] /P 4 0 R /C [1 0 0] >>"),
        ("p_junk", 13, "<< /Type /Annot /Subtype /Square /Rect [100 100 200 180] /P 5 /C [1 0 0] >>"),
        ("contents_huge", 10, b"<< /Type /Annot /Subtype /Text /Rect [500 700 520 720] /Contents (" + b"x" * 2000000 + b") /Popup 11 0 R >>"),
        ("author_huge", 13, b"<< /Type /Annot /Subtype /Square /Rect [100 100 200 180] /T <" + b"41" * 500000 + b"> >>"),
        ("link_bad_dest", 13, "<< /Type /Annot /Subtype /Link /Rect [100 100 200 180] /Dest [99 0 R /XYZ] /A << /S /GoTo /D [2147483647 /Fit] >> >>"),
        ("link_dest_int", 13, "<< /Type /Annot /Subtype /Link /Rect [100 100 200 180] /Dest [-5 /XYZ 1e30 1e30 1e30] >>"),
        ("link_uri_junk", 13, "<< /Type /Annot /Subtype /Link /Rect [100 100 200 180] /A << /S /URI /URI 5 /Next 13 0 R >> >>"),
        ("action_loop", 13, "<< /Type /Annot /Subtype /Link /Rect [100 100 200 180] /A 41 0 R >>"),
        ("widget_parent_loop", 30, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (value) /Rect [72 100 272 130] /Parent 30 0 R /Kids [30 0 R] >>"),
        ("widget_bad_da", 30, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V [1] /Rect [72 100 272 130] /DA (/Zz -5 Tf 1 2 3 4 5 6 7 k) /MaxLen -1 /Q 9 >>"),
        ("widget_choice", 30, "<< /Type /Annot /Subtype /Widget /FT /Ch /T (pick) /Opt [1 [2] (x) [(a)] [(a) (b) (c)]] /V 7 /I [99 -1] /Rect [72 100 272 130] >>"),
        ("widget_button", 30, "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 49152 /T (radio) /V /Yes /AS /Yes /AP << /N << /Yes 5 0 R >> >> /Rect [72 100 272 130] >>"),
    ]:
        objs = rich(**{"o%d" % n: body})
        objs[40] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /X 40 0 R >> >>", b"/X Do")
        objs[41] = b"<< /S /GoTo /D [3 0 R /Fit] /Next [41 0 R 41 0 R] >>"
        write("annot_" + name, assemble(objs))
    # Reply chains: a long one, and a popup on every reply.
    objs = rich()
    chain = []
    for i in range(2000):
        n = 100 + i
        chain.append(n)
        objs[n] = b("<< /Type /Annot /Subtype /Text /Rect [500 700 520 720] /Contents (r%d) /IRT %d 0 R >>" % (i, n - 1 if i else 10))
    objs[3] = page3(Annots="[10 0 R 11 0 R " + " ".join("%d 0 R" % n for n in chain) + "]")
    write("annot_reply_chain", assemble(objs))
    objs = rich()
    objs[3] = page3(Annots="[" + " ".join("13 0 R" for _ in range(20000)) + "]")
    write("annot_many_same", assemble(objs))
    # Outlines.
    for name, over in [
        ("outline_cycle_next", dict(o22="<< /Title (Two) /Parent 20 0 R /Prev 21 0 R /Next 21 0 R /Dest [4 0 R /Fit] >>")),
        ("outline_cycle_first", dict(o23="<< /Title (Section) /Parent 21 0 R /First 21 0 R /Last 21 0 R /Count 5 /Dest [3 0 R /Fit] >>")),
        ("outline_self_next", dict(o22="<< /Title (Two) /Parent 20 0 R /Next 22 0 R /Dest [4 0 R /Fit] >>")),
        ("outline_self_first", dict(o21="<< /Title (One) /Parent 20 0 R /Next 22 0 R /First 21 0 R /Count 3 /Dest [3 0 R /Fit] >>")),
        ("outline_root_cycle", dict(o21="<< /Title (One) /Parent 20 0 R /Next 22 0 R /First 20 0 R /Count 3 >>")),
        ("outline_count_huge", dict(o20="<< /Type /Outlines /First 21 0 R /Last 22 0 R /Count 2147483647 >>",
                                    o21="<< /Title (One) /Parent 20 0 R /Next 22 0 R /First 23 0 R /Count -2147483648 /Dest [3 0 R /Fit] >>")),
        ("outline_junk", dict(o21="<< /Title 5 /Parent 20 0 R /Next (x) /First [1] /Dest 7 /A 9 >>")),
        ("outline_dest_bad", dict(o21="<< /Title (One) /Parent 20 0 R /Next 22 0 R /Dest [99999 /XYZ 1e30 -1e30 1e30] >>",
                                  o22="<< /Title (Two) /Parent 20 0 R /Dest [6 0 R /FitR 1 2] >>")),
        ("outline_title_huge", dict(o22=b"<< /Title (" + b"A" * 1000000 + b") /Parent 20 0 R /Dest [4 0 R /Fit] >>")),
        ("outline_not_dict", dict(o1="<< /Type /Catalog /Pages 2 0 R /Outlines [20 0 R] >>")),
    ]:
        write(name, assemble(rich(**over)))
    # A long flat outline, and one deeply nested.
    objs = rich()
    n0 = 2000
    for i in range(3000):
        n = n0 + i
        nxt = (" /Next %d 0 R" % (n + 1)) if i + 1 < 3000 else ""
        objs[n] = b("<< /Title (e%d) /Parent 20 0 R%s /Dest [3 0 R /Fit] >>" % (i, nxt))
    objs[20] = b"<< /Type /Outlines /First 2000 0 R /Last 4999 0 R /Count 3000 >>"
    write("outline_long", assemble(objs))
    objs = rich()
    for i in range(5000):
        n = n0 + i
        kid = (" /First %d 0 R /Last %d 0 R /Count 1" % (n + 1, n + 1)) if i + 1 < 5000 else ""
        objs[n] = b("<< /Title (d%d) /Parent %d 0 R%s /Dest [3 0 R /Fit] >>" % (i, n - 1 if i else 20, kid))
    objs[20] = b"<< /Type /Outlines /First 2000 0 R /Last 2000 0 R /Count 1 >>"
    write("outline_deep", assemble(objs))
    # Fonts.
    for name, body in [
        ("widths_short", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 0 /LastChar 1000000 /Widths [1 2] >>"),
        ("widths_inverted", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 255 /LastChar 0 /Widths [1 2 3] >>"),
        ("widths_junk", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar -5 /LastChar 2147483647 /Widths (abc) >>"),
        ("widths_huge", "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32 /LastChar 126 /Widths [1e30 -1e30 0 0] >>"),
        ("cid_w_bad", "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /W [0 [1 2] 5 2147483647 9 [] 7] /DW -1e30 >>] >>"),
        ("cid_desc_loop", "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [6 0 R] >>"),
        ("type3_loop", "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 42 0 R >> /Encoding << /Differences [0 /a 32 /a 84 /a 104 /a 101 /a] >> /FirstChar 0 /LastChar 255 /Widths [1000] /Resources << /Font << /F1 6 0 R >> >> >>"),
        ("fontfile_junk", "<< /Type /Font /Subtype /TrueType /BaseFont /Junk /FontDescriptor << /FontFile2 5 0 R /Flags 4 >> >>"),
        ("encoding_junk", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [2147483647 /a -5 /b (x) 3] /BaseEncoding /Nope >> /ToUnicode 5 0 R >>"),
    ]:
        objs = rich(o6=body)
        objs[42] = stream(b"", b"1000 0 d0 BT /F1 12 Tf (The) Tj ET")
        write("font_" + name, assemble(objs))
    # Images.
    jpeg = tiny_jpeg()
    for name, body in [
        ("overflow", stream("/Type /XObject /Subtype /Image /Width 2147483647 /Height 2147483647 /ColorSpace /DeviceRGB /BitsPerComponent 8", b"\0" * 64)),
        ("overflow_mul", stream("/Type /XObject /Subtype /Image /Width 65536 /Height 65537 /ColorSpace /DeviceCMYK /BitsPerComponent 16", b"\0" * 64)),
        ("negative", stream("/Type /XObject /Subtype /Image /Width -16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8", b"\0" * 64)),
        ("zero", stream("/Type /XObject /Subtype /Image /Width 0 /Height 0 /ColorSpace /DeviceRGB /BitsPerComponent 8", b"")),
        ("bpc_bad", stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 7", b"\0" * 64)),
        ("short_data", stream("/Type /XObject /Subtype /Image /Width 4000 /Height 4000 /ColorSpace /DeviceRGB /BitsPerComponent 8", b"\x80" * 10, compress=True)),
        ("jpeg_60000", stream("/Type /XObject /Subtype /Image /Width 60000 /Height 60000 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", jpeg_claiming(jpeg, 60000, 60000))),
        ("jpeg_60000_small_dict", stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", jpeg_claiming(jpeg, 60000, 60000))),
        ("jpeg_truncated", stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", jpeg[: len(jpeg) // 2])),
        ("jpx_junk", stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /Filter /JPXDecode", b"\0\0\0\x0cjP  \r\n\x87\n" + b"\xff" * 100)),
        ("jbig2_junk", stream("/Type /XObject /Subtype /Image /Width 60000 /Height 60000 /BitsPerComponent 1 /ImageMask true /Filter /JBIG2Decode", b"\0" * 100)),
        ("ccitt_huge", stream("/Type /XObject /Subtype /Image /Width 60000 /Height 60000 /BitsPerComponent 1 /ImageMask true /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 60000 /Rows 60000 >>", b"\0" * 100)),
        ("indexed_bad", stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace [/Indexed /DeviceRGB 2147483647 <00>] /BitsPerComponent 8", b"\xff" * 256)),
        ("smask_loop", stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 7 0 R", b"\x80" * 256)),
        ("colorspace_loop", stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace 43 0 R /BitsPerComponent 8", b"\x80" * 768)),
        ("predictor_bad", stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 /DecodeParms << /Predictor 15 /Columns 2147483647 /Colors 2147483647 /BitsPerComponent 32 >>", b"\0" * 800, compress=True)),
    ]:
        objs = rich(o7=body)
        objs[43] = b"[/Indexed 43 0 R 255 <00>]"
        write("image_" + name, assemble(objs))
    # Content streams.
    for name, data in [
        ("deep_q", b"q " * 200000 + b"BT /F1 12 Tf (the) Tj ET"),
        ("deep_array", b"[" * 200000 + b"]" * 200000 + b" TJ BT /F1 12 Tf (the) Tj ET"),
        ("deep_dict", b"<<" * 100000 + b">>" * 100000 + b" BDC BT /F1 12 Tf (the) Tj ET"),
        ("long_name", b"/" + b"N" * 1000000 + b" Do BT /F1 12 Tf (the) Tj ET"),
        ("long_string", b"BT /F1 12 Tf 72 700 Td (" + b"the " * 500000 + b") Tj ET"),
        ("long_number", b"1" * 1000000 + b" 0 0 1 0 0 cm BT /F1 12 Tf (the) Tj ET"),
        ("huge_numbers", b"1e30 0 0 1e30 0 0 cm BT /F1 1e30 Tf 1e30 1e30 Td (the) Tj ET 0 0 1e38 1e38 re f"),
        ("zero_matrix", b"0 0 0 0 0 0 cm BT /F1 12 Tf (the) Tj ET /Im1 Do"),
        ("inline_image_huge", b"BI /W 2147483647 /H 2147483647 /CS /RGB /BPC 8 ID \0\0\0 EI BT /F1 12 Tf (the) Tj ET"),
        ("unbalanced", b"Q Q Q ET ET BT BT ( unclosed"),
        ("garbage", bytes(random.Random(5).randrange(256) for _ in range(100000))),
        ("many_paths", b"0 0 m " + b"1 1 l " * 300000 + b"S"),
        ("text_render_clip", b"BT 7 Tr /F1 12 Tf " + b"(the) Tj " * 50000 + b"ET /Im1 Do"),
    ]:
        write("content_" + name, assemble(rich(o5=stream("", data, compress=True))))
    objs = rich(o5=stream("", b"/X Do"), o3=page3(Resources="<< /XObject << /X 40 0 R >> >>"))
    objs[40] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /X 40 0 R >> >>", b"/X Do")
    write("content_form_self", assemble(objs))
    objs = rich(o5=stream("", b"/X Do BT /F1 12 Tf (the) Tj ET"),
                o3=page3(Resources="<< /Font << /F1 6 0 R >> /XObject << /X 40 0 R >> >>"))
    objs[40] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /X 44 0 R >> >>", b"/X Do")
    objs[44] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /X 40 0 R >> >>", b"/X Do")
    write("content_form_cycle", assemble(objs))
    objs = rich(o5=stream("", b"/P0 cs /P0 scn 0 0 612 792 re f /GS0 gs /Sh0 sh"),
                o3=page3(Resources="<< /Pattern << /P0 45 0 R >> /ExtGState << /GS0 << /SMask << /S /Luminosity /G 40 0 R >> >> >> /Shading << /Sh0 << /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 32 /BitsPerComponent 16 /BitsPerFlag 8 /Decode [0 1 0 1 0 1 0 1 0 1] >> >> >>"))
    objs[40] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >> /Resources << /ExtGState << /G << /SMask << /S /Luminosity /G 40 0 R >> >> >> >>", b"/G gs 0 0 10 10 re f")
    objs[45] = stream(b"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 0.0001 0.0001] /XStep 0.00001 /YStep 0.00001 /Resources << /Pattern << /P0 45 0 R >> >>", b"/P0 cs /P0 scn 0 0 1 1 re f")
    write("content_pattern_loop", assemble(objs))
    # Cross-reference tables and file structure.
    good = assemble(rich())
    write("xref_missing", assemble(rich(), xref=False))
    write("xref_startxref_bad", good.replace(b"startxref\n", b"startxref\n9").rstrip() + b"\n")
    write("xref_startxref_huge", good[: good.rindex(b"startxref")] + b"startxref\n99999999999999999999\n%%EOF\n")
    write("xref_offsets_wrong", shift_offsets(good, 37))
    write("xref_size_huge", good.replace(b"trailer\n<< /Size ", b"trailer\n<< /Size 2147483647 /Junk "))
    write("xref_prev_self", self_prev(good))
    write("xref_subsection_huge", good.replace(b"xref\n0 ", b"xref\n0 2147483000 \n0 ", 1))
    write("xref_stream_bad", xref_stream_doc(b"/W [9 9 9]"))
    write("xref_stream_w_neg", xref_stream_doc(b"/W [1 -2 1]"))
    write("xref_stream_index_huge", xref_stream_doc(b"/W [1 4 2] /Index [0 2147483647]"))
    write("objstm_bad", objstm_doc(b"/N 2147483647 /First 999999"))
    write("objstm_self", objstm_doc(b"/N 1 /First 4 /Extends 50 0 R"))
    write("trailer_root_junk", good.replace(b"/Root 1 0 R", b"/Root [1 0 R] /Info 5 0 R /ID [(a)]"))
    write("encrypt_bad", good.replace(b"/Root 1 0 R", b"/Root 1 0 R /Encrypt << /Filter /Standard /V 99 /R 99 /Length 2147483647 /O (x) /U (y) /P -1 >>"))
    write("encrypt_v4_bad_cf", good.replace(b"/Root 1 0 R", b"/Root 1 0 R /Encrypt << /Filter /Standard /V 4 /R 4 /Length 128 /CF << /StdCF << /CFM /AESV2 /Length -5 >> >> /StmF /StdCF /StrF /Nope /O (x) /U (y) /P -4 >> /ID [<00> <00>]"))
    write("encrypt_filter_unknown", good.replace(b"/Root 1 0 R", b"/Root 1 0 R /Encrypt << /Filter /Mystery /SubFilter /Nope >>"))
    write("stream_length_huge", good.replace(b"/Length ", b"/Length 2147483647 /Old ", 1))
    write("stream_length_negative", good.replace(b"/Length ", b"/Length -100 /Old ", 1))
    write("stream_length_ref_loop", good.replace(b"/Length ", b"/Length 5 0 R /Old ", 1))
    write("filter_chain", assemble(rich(o5=b"<< /Length 10 /Filter [/FlateDecode /LZWDecode /ASCII85Decode /ASCIIHexDecode /RunLengthDecode /FlateDecode /Crypt /Bogus] >>\nstream\n0123456789\nendstream")))
    write("generation_huge", good.replace(b"5 0 obj", b"5 99999 obj"))
    write("obj_number_huge", good.replace(b"/Contents 5 0 R", b"/Contents 2147483646 0 R"))
    write("empty", b"")
    write("header_only", b"%PDF-1.7\n")
    write("not_pdf", b"\x89PNG\r\n\x1a\n" + b"\0" * 100)
    write("just_eof", b"%PDF-1.4\n%%EOF\n")
    write("nul_bytes", b"%PDF-1.7\n" + b"\0" * 100000)
    write("objects_no_catalog", assemble({2: rich()[2], 3: rich()[3], 4: rich()[4], 5: rich()[5], 6: rich()[6]}, root=2))
    # Deep nesting in objects.
    write("deep_array_obj", assemble(rich(o13=b"<< /Type /Annot /Subtype /Square /Rect [100 100 200 180] /X " + b"[" * 100000 + b"]" * 100000 + b" >>")))
    write("deep_dict_obj", assemble(rich(o13=b"<< /Type /Annot /Subtype /Square /Rect [100 100 200 180] /X " + b"<< /A " * 50000 + b"1" + b" >>" * 50000 + b" >>")))
    write("long_name_obj", assemble(rich(o13=b"<< /Type /Annot /Subtype /" + b"S" * 1000000 + b" /Rect [100 100 200 180] /" + b"K" * 500000 + b" 1 >>")))
    write("long_string_obj", assemble(rich(o13=b"<< /Type /Annot /Subtype /Square /Rect [100 100 200 180] /NM (" + b"(" * 100000 + b")" * 100000 + b") >>")))
    write("ref_chain", ref_chain())


def tiny_jpeg():
    """A real 16x16 JPEG, made by Python's standard library alone is not possible: take one from
    ImageMagick when it is there, else a hand-made baseline header (enough for the claim)."""
    import shutil
    import subprocess
    import tempfile
    if shutil.which("convert"):
        with tempfile.TemporaryDirectory() as d:
            p = os.path.join(d, "t.jpg")
            if subprocess.call(["convert", "-size", "16x16", "gradient:red-blue", p]) == 0:
                return open(p, "rb").read()
    return (b"\xff\xd8\xff\xc0\x00\x11\x08\x00\x10\x00\x10\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"
            b"\xff\xda\x00\x0c\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00" + b"\x00" * 64 + b"\xff\xd9")


def jpeg_claiming(jpeg, w, h):
    """The same JPEG with its frame header claiming w x h."""
    out = bytearray(jpeg)
    i = 2
    while i + 9 < len(out):
        if out[i] != 0xFF:
            break
        marker = out[i + 1]
        length = (out[i + 2] << 8) | out[i + 3]
        if marker in (0xC0, 0xC1, 0xC2):
            out[i + 5:i + 7] = h.to_bytes(2, "big")
            out[i + 7:i + 9] = w.to_bytes(2, "big")
            break
        i += 2 + length
    return bytes(out)


def shift_offsets(data, by):
    start = data.rindex(b"xref\n")
    head, tail = data[:start], data[start:]
    lines = tail.split(b"\n")
    for i, line in enumerate(lines):
        if len(line) >= 18 and line[10:11] == b" " and line[17:18] == b" " and line.endswith(b"n "):
            lines[i] = b"%010d" % (int(line[:10]) + by) + line[10:]
    return head + b"\n".join(lines)


def self_prev(data):
    start = data.rindex(b"xref\n")
    return data.replace(b"trailer\n<< ", b"trailer\n<< /Prev " + b(start) + b" ")


def xref_stream_doc(extra):
    objs = rich()
    out = bytearray(b"%PDF-1.7\n")
    for n in sorted(objs):
        out += b(n) + b" 0 obj\n" + objs[n] + b"\nendobj\n"
    start = len(out)
    n = max(objs) + 1
    out += b(n) + b" 0 obj\n" + stream(b"/Type /XRef /Size " + b(n + 1) + b" /Root 1 0 R " + extra, b"\x01\x00\x00\x00\x09\x00\x00" * 3) + b"\nendobj\n"
    out += b"startxref\n" + b(start) + b"\n%%EOF\n"
    return bytes(out)


def objstm_doc(dict_extra):
    objs = rich()
    inner = b"6 0 " + objs.pop(6)
    objs[50] = stream(b"/Type /ObjStm " + dict_extra, inner)
    return assemble(objs)


def ref_chain():
    objs = rich()
    for i in range(20000):
        objs[3000 + i] = b("%d 0 R" % (3000 + i + 1)) if i + 1 < 20000 else b"[0 0 612 792]"
    objs[3] = page3(MediaBox="3000 0 R")
    return assemble(objs)


def mutations(name, data, rng, cuts=24, flips=24):
    n = len(data)
    if n < 16:
        return
    offsets = sorted(set([n // 2, n - 1, n - 10, n - 40, 9, 20] + [rng.randrange(1, n) for _ in range(cuts - 6)]))
    for off in offsets:
        if 0 < off < n:
            write("cut_%s_%d" % (name, off), data[:off])
    for i in range(flips):
        out = bytearray(data)
        for _ in range(rng.choice([1, 2, 5, 20, 100])):
            p = rng.randrange(n)
            if rng.random() < 0.5:
                out[p] = rng.randrange(256)
            else:
                out[p] = rng.choice(b"0123456789<>[]()/R -.e")
        write("flip_%s_%d" % (name, i), bytes(out))


def main():
    global OUT
    args = sys.argv[1:]
    only_mutate = args[:1] == ["--mutate"]
    if only_mutate:
        args = args[1:]
    OUT = args[0]
    os.makedirs(OUT, exist_ok=True)
    rng = random.Random(20261213)
    if not only_mutate:
        hand_made()
        mutations("rich", assemble(rich()), rng, cuts=40, flips=60)
    for seed in args[1:]:
        base = os.path.splitext(os.path.basename(seed))[0]
        with open(seed, "rb") as f:
            mutations(base, f.read(), rng)
    print(COUNT)


if __name__ == "__main__":
    main()
