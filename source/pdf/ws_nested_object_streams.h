#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// Some writers pack an object stream, with its data, into another object stream. MuPDF takes such
// a file for damaged and rebuilds its table from what stands in the body of the file: the objects
// of the packed object stream (a page among them) are then missing, the page tree loses pages and
// a save writes the document without them. Called once on a document just opened, before its
// pages are counted, this decodes every object stream packed into another from its copy there
// and gives MuPDF each object of it that MuPDF holds no other copy of. Does nothing (and costs
// nothing) unless MuPDF rebuilt the table. Returns how many packed objects could not be given
// (the document then misses objects the file holds), 0 otherwise. Never throws.
int ws_mend_nested_object_streams(fz_context* ctx, pdf_document* doc);
