// Finding and removing the headers, footers and watermarks written as marked content:
// "/Artifact <<... /Subtype /Header ...>> BDC ... EMC" (footers use /Header or /Footer) and
// "/Artifact <<... /Subtype /Watermark ...>> BDC ... EMC".
//
// Content streams are read with MuPDF's lexer, token by token, never as lines of text: a page
// whose own text mentions "Header", a stream written on one line or a stream holding inline
// image data keeps every operator outside the marked blocks byte for byte. A block is removed
// only when it is balanced (its EMC is in the same stream) and self-contained (whatever it
// changes of the graphics state it restores itself), so removing it cannot change how the
// rest of the page draws. Running headers that another producer attached to the page edges
// (/Attached in the property list) are left alone.
#pragma once

#include "vesk_common.h"

enum VeskArtifactKind {
    VESK_ARTIFACT_HEADER_FOOTER = 1,
    VESK_ARTIFACT_WATERMARK = 2,
};

// 1 when some content stream of some page holds a removable block of that kind, else 0.
int vesk_have_waterMark(fz_context* ctx, pdf_document* doc);
int vesk_have_headerFooter(fz_context* ctx, pdf_document* doc);
// Both answers at once, every content stream read once.
void vesk_probe_artifacts(fz_context* ctx, pdf_document* doc, int* headerFooter, int* waterMark);

// Removes the blocks of that kind from every content stream of the loaded page. Streams without
// such a block are not touched. MuPDF errors reach the caller.
void clear_existing_header_footer(fz_context* ctx, pdf_document* doc, pdf_page* page);
void vesk_clear_existing_waterMark(fz_context* ctx, pdf_document* doc, pdf_page* page);

// The same on a page dictionary; returns the number of blocks removed.
int vesk_clear_artifacts(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, int kind);

// 1 when the page's resources say it may carry a stamp of the kind that the writers place: a Form
// XObject whose /PieceInfo names it (/ADBE_CompoundType /Private /Header or /Watermark), as every
// header, footer and watermark of ours and of the producers we follow carries; else 0. Reads no
// content stream, so a writer replacing its earlier stamps page by page inflates only the pages
// that have some.
int vesk_page_has_stamp_marks(fz_context* ctx, pdf_obj* pageObj, int kind);

// Whether the content bytes hold a removable block of the kind (for tests and the probes).
int vesk_content_has_artifact(fz_context* ctx, const unsigned char* data, size_t len, int kind);
