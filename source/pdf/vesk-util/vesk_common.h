// Shared conventions of the editing engine: colours, page rectangles, error reports and small
// utilities used by the content writers and the signing code.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// A colour crossing into the engine: the low 24 bits are 0xRRGGBB, the top byte is ignored.
typedef unsigned int PackedRgb;

// A rectangle in page space (points, origin top-left of the displayed page, y down).
struct PageRect
{
    float x0;
    float y0;
    float x1;
    float y1;
};

// The report every content writer prints on standard error when MuPDF throws.
#define VESK_REPORT_BROKEN(fn) \
    fprintf(stderr, "固化报错-文档结构已损坏:方法:%s---行号:%d\n", (fn), __LINE__)

namespace vesk {

// Writes value in radix 2..36 with lower-case digits into buffer (which must hold 34 bytes);
// a radix outside that range yields the empty text.
char* itoa(int value, char* buffer, int radix);

// Knuth-Morris-Pratt failure table: next[0] = -1, next[j] = index of the last character of the
// longest proper prefix of pattern[0..j] that is also its suffix, or -1.
void cal_next(const char* pattern, int* next, int patternLength);

// Byte-wise search that also finds overlapping matches; returns the start of the last match or -1.
int KMP(const char* text, int textLength, const char* pattern, int patternLength);

} // namespace vesk

// The integer /Rotate of the page's own dictionary (an inherited one counts as 0).
int rotate_with_page(fz_context* ctx, pdf_page* page);

// Rotates (x, y) about (cx, cy) by degrees.
void rotate_point(float* outX, float* outY, float x, float y, float cx, float cy, float degrees);

// Writes a packed colour as r, g, b (byte / 255) and 0.
void set_color(float out[4], PackedRgb color);

// Encloses the buffer in q/Q and writes it back into the stream object unless it already is.
int get_wrapped(fz_context* ctx, pdf_document* doc, fz_buffer* content, pdf_obj* stream, int compressed);
