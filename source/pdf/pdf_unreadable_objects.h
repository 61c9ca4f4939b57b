#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// Objects of a document that MuPDF cannot read (a syntax error, a reference that does not parse,
// nesting beyond what MuPDF's parser takes) but other readers may: writing the document stops at
// the first of them. A save carries them through as the file holds them instead: their bytes are
// taken from the file, MuPDF writes the document with a stand-in for each, and the bytes are
// appended as a revision of the written file that puts every one back under its own number. So
// the page of such an object stays whole in every reader that reads it.
typedef struct ws_unreadable_set ws_unreadable_set;

// Every object in use that cannot be read, with the file's bytes of each (the text between
// "N G obj" and "endobj"; for an object of an object stream, its slice of the stream). An
// object's text ends at its own "endobj", found by reading it token by token (strings and stream
// data skipped, stream data by its /Length where "endstream" stands after it), and never runs
// past the next object the file's table places after it. Reading may rebuild a damaged
// cross-reference table. Throws on MuPDF errors (memory).
ws_unreadable_set* ws_find_unreadable_objects(fz_context* ctx, pdf_document* doc);

void ws_drop_unreadable_set(fz_context* ctx, ws_unreadable_set* set);

// How many objects the set holds.
int ws_unreadable_count(const ws_unreadable_set* set);

// Whether the bytes taken stay right in a file written with the given encryption: strings and
// stream data are encrypted with the key of the file they come from (or, in an object stream,
// not by themselves at all), so an object holding them can only keep the encryption it had.
// keeps: the written file keeps the document's encryption as it is; encrypted: it is encrypted.
int ws_unreadable_fits_encryption(const ws_unreadable_set* set, int keeps, int encrypted);

// The number of the first object whose bytes would not stay right under that encryption (see
// ws_unreadable_fits_encryption); 0 when every one stays right. A packed object of an encrypted
// file stays right in a file that keeps its encryption: its strings are encrypted as the file's.
int ws_unreadable_first_garbled(const ws_unreadable_set* set, int keeps, int encrypted);

// The number of the first object whose bytes, written as an object of their own, would not read
// back as that object (a string left open in an object stream's slice, say, would swallow what
// follows); 0 when every one reads back. Such a set cannot be carried.
int ws_unreadable_first_unfit(const ws_unreadable_set* set);

// Gives each object of the set a stand-in MuPDF can write: null for one whose bytes were taken,
// and for one whose bytes cannot be found anywhere (no reader can read it either) what other
// readers make of it: null, or an empty page of the first readable page's size for a page of the
// page tree, so the pages after it keep their places. Never throws.
void ws_stub_unreadable_objects(fz_context* ctx, pdf_document* doc, ws_unreadable_set* set);

// Takes the stand-ins out again: the document reads its objects from the file as before. Never
// throws.
void ws_restore_unreadable_objects(fz_context* ctx, pdf_document* doc, ws_unreadable_set* set);

// The revision to append to written (a whole file MuPDF wrote from the document with the
// stand-ins) that puts back the bytes taken: the objects under their own numbers, a
// cross-reference section and a trailer pointing back at the written one. Null when no bytes
// were taken. Throws when the written file cannot be read, or when an object of the revision does
// not read back as the object taken.
fz_buffer* ws_unreadable_revision(fz_context* ctx, const ws_unreadable_set* set, const unsigned char* written, size_t len);
