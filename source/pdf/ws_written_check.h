#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <stddef.h>

// The check every writer of a user's file runs on the bytes it wrote, BEFORE they replace
// anything: MuPDF's writer can write a damaged (repaired) document wrongly and still report
// success (a new annotation written as a free entry, a page tree kid that is free, new objects
// taking the numbers of the file's own fonts), and only reading the result back shows it.
//
// Usage, from any writer (save, compress, header/footer, merge, insert, pictures):
//
//     ws_written_expectation expect;
//     ws_written_expectation_init(&expect);
//     expect.page_count = pages;             // pages the file must have (-1: not checked)
//     expect.source = doc;                   // the document written, to compare each page with
//     expect.objects = numbers;              // objects that must be in use (the user's new items)
//     expect.object_count = n;
//     char problem[512];
//     if (!ws_check_written(ctx, bytes, len, password, &expect, problem, sizeof problem))
//         refuse with problem (Chinese, names the page or object); leave the original alone
//
// What is checked, in the written file: it opens (with password when it has one); its page tree
// has no kid that is a free, missing or non-dictionary object, nor a loop; it has page_count
// pages; every object of objects is in use and not null; and, with a source, every page's
// annotations and resources that resolve in the source page it came from (source_pages[i] for
// written page i, the same index when null) resolve in the written page too, to an object of the
// same kind (a font stays a dictionary that is not another kind of object, a form or image stays
// a stream, a ProcSet stays an array).
typedef struct ws_written_expectation
{
    int page_count; // -1: any number of pages (at least one)
    pdf_document* source; // null: pages are not compared
    const int* source_pages; // written page i came from source page source_pages[i] (-1: none)
    int source_page_count; // entries of source_pages
    const int* objects; // object numbers that must be in use in the written file
    int object_count;
    // When not null: receives, after a check that passed, the written document as it was read
    // (its objects parsed), for the caller to keep instead of reading the same bytes again; the
    // caller drops it, and keeps data unchanged and alive as long as it lives. Left null for an
    // encrypted or repaired read, and whenever the check fails.
    pdf_document** read_back;
    // When not null: a document already read from these very bytes, needing no password (the
    // check that the bytes open again read it), which the check reads instead of parsing them a
    // second time. The check takes it over: it is dropped, or handed back through read_back.
    pdf_document* opened;
} ws_written_expectation;

void ws_written_expectation_init(ws_written_expectation* expect);

// 1 when the written bytes hold what was meant; 0 otherwise, with a Chinese sentence naming the
// page or object in problem (UTF-8, always terminated). password: the file's open password, or
// null / empty for none. Never throws.
int ws_check_written(fz_context* ctx, const unsigned char* data, size_t len, const char* password,
                     const ws_written_expectation* expect, char* problem, size_t problem_size);

// ws_check_written over a document a writer has just written, read through written (size bytes;
// the stream a ws_atomic_check is given): the file must hold every page of source, each compared
// with the source's page of the same index. Never throws.
int ws_check_written_document(fz_context* ctx, fz_stream* written, int64_t size, pdf_document* source,
                              const char* password, char* problem, size_t problem_size);
