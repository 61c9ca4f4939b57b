#include "vesk_contents.h"

#include <cstring>

namespace {

// Whether a content stream holds only the operator op (white space around it allowed). Only
// streams whose dictionary claims a few bytes are read, so a page's real content never is.
bool isLoneOperator(fz_context* ctx, pdf_obj* stream, char op)
{
    if (!pdf_is_stream(ctx, stream))
        return false;
    const int64_t claimed = pdf_to_int64(ctx, pdf_dict_get(ctx, stream, PDF_NAME(Length)));
    if (claimed < 1 || claimed > 32)
        return false;
    fz_buffer* data = pdf_load_stream(ctx, stream);
    unsigned char* bytes = nullptr;
    const size_t len = fz_buffer_storage(ctx, data, &bytes);
    int ops = 0;
    bool other = false;
    for (size_t i = 0; i < len; ++i) {
        if (bytes[i] == op)
            ++ops;
        else if (!strchr(" \t\r\n\f", bytes[i]) || bytes[i] == 0)
            other = true;
    }
    fz_drop_buffer(ctx, data);
    return ops == 1 && !other;
}

// The key that marks the q/Q streams put around a page's content for a header, footer or
// watermark: their removal takes the pair out again, and never a pair the page had of its own.
const char kEnclosureKey[] = "WSArtifactEnclosure";

// Links the stream ref into the page's /Contents: last (overlay 1) or first (overlay 0).
void linkStream(fz_context* ctx, pdf_document* doc, pdf_obj* pageDict, pdf_obj* ref, int overlay)
{
    pdf_obj* arr = nullptr;
    fz_var(arr);
    fz_try(ctx) {
        pdf_obj* contents = pdf_dict_get(ctx, pageDict, PDF_NAME(Contents));
        if (pdf_is_array(ctx, contents)) {
            if (overlay)
                pdf_array_push(ctx, contents, ref);
            else
                pdf_array_insert(ctx, contents, ref, 0);
        } else {
            arr = pdf_new_array(ctx, doc, 5);
            if (overlay) {
                if (contents)
                    pdf_array_push(ctx, arr, contents);
                pdf_array_push(ctx, arr, ref);
            } else {
                pdf_array_push(ctx, arr, ref);
                if (contents)
                    pdf_array_push(ctx, arr, contents);
            }
            pdf_dict_put(ctx, pageDict, PDF_NAME(Contents), arr);
        }
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, arr);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

// Adds the bytes as a stream (marked as an enclosure when mark is set) and links it.
void addStream(fz_context* ctx, pdf_document* doc, pdf_obj* pageDict, const char* bytes, int overlay, bool mark)
{
    fz_buffer* data = nullptr;
    pdf_obj* dict = nullptr;
    pdf_obj* ref = nullptr;
    fz_var(data);
    fz_var(dict);
    fz_var(ref);
    fz_try(ctx) {
        data = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes), strlen(bytes));
        if (mark) {
            dict = pdf_new_dict(ctx, doc, 2);
            pdf_dict_puts(ctx, dict, kEnclosureKey, PDF_TRUE);
        }
        ref = pdf_add_stream(ctx, doc, data, dict, 0);
        linkStream(ctx, doc, pageDict, ref, overlay);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, ref);
        pdf_drop_obj(ctx, dict);
        fz_drop_buffer(ctx, data);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

// Puts a stream of "q" in front of the page's content and one of "Q" after it.
void insertPair(fz_context* ctx, pdf_document* doc, pdf_obj* pageDict, bool mark = false)
{
    addStream(ctx, doc, pageDict, "q\n", 0, mark);
    addStream(ctx, doc, pageDict, "\nQ", 1, mark);
}

// Whether the page's content, all its streams read one after another, begins with "q" and ends
// with "Q".
bool readEnclosed(fz_context* ctx, pdf_obj* contents)
{
    fz_buffer* all = nullptr;
    fz_buffer* part = nullptr;
    bool enclosed = false;
    fz_var(enclosed);
    fz_var(all);
    fz_var(part);
    fz_try(ctx) {
        if (pdf_is_array(ctx, contents)) {
            all = fz_new_buffer(ctx, 1024);
            int n = pdf_array_len(ctx, contents);
            for (int i = 0; i < n; ++i) {
                pdf_obj* s = pdf_array_get(ctx, contents, i);
                if (!pdf_is_stream(ctx, s))
                    continue;
                part = pdf_load_stream(ctx, s);
                fz_append_buffer(ctx, all, part);
                fz_drop_buffer(ctx, part);
                part = nullptr;
            }
        } else if (pdf_is_stream(ctx, contents)) {
            all = pdf_load_stream(ctx, contents);
        } else {
            all = fz_new_buffer(ctx, 1);
        }
        unsigned char* data = nullptr;
        size_t len = fz_buffer_storage(ctx, all, &data);
        enclosed = len > 0 && data[0] == 'q' && data[len - 1] == 'Q';
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, part);
        fz_drop_buffer(ctx, all);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    return enclosed;
}

// The long-document test of vesk_enclose_contents: the contents already begin with a lone "q"
// stream and hold a lone "Q" stream.
bool enclosedByLoneStreams(fz_context* ctx, pdf_obj* contents)
{
    if (!pdf_is_array(ctx, contents))
        return false;
    const int n = pdf_array_len(ctx, contents);
    if (n > 0 && isLoneOperator(ctx, pdf_array_get(ctx, contents, 0), 'q')) {
        for (int i = 1; i < n; ++i)
            if (isLoneOperator(ctx, pdf_array_get(ctx, contents, i), 'Q'))
                return true;
    }
    return false;
}

} // namespace

int vesk_is_artifact_enclosure(fz_context* ctx, pdf_obj* stream, char op)
{
    return pdf_is_stream(ctx, stream) && pdf_dict_gets(ctx, stream, kEnclosureKey) && isLoneOperator(ctx, stream, op);
}

void vesk_enclose_for_artifacts(fz_context* ctx, pdf_document* doc, pdf_obj* pageDict, int readContent)
{
    pdf_obj* contents = pdf_dict_get(ctx, pageDict, PDF_NAME(Contents));
    if (!contents)
        return;
    const bool enclosed = readContent ? readEnclosed(ctx, contents) : enclosedByLoneStreams(ctx, contents);
    if (!enclosed)
        insertPair(ctx, doc, pageDict, true);
}

int Lyx_read_contents(fz_context* ctx, pdf_document* doc, pdf_obj* pageDict)
{
    pdf_obj* contents = pdf_dict_get(ctx, pageDict, PDF_NAME(Contents));
    if (!contents)
        return 0;
    if (!readEnclosed(ctx, contents))
        insertPair(ctx, doc, pageDict);
    return 0;
}

void vesk_enclose_contents(fz_context* ctx, pdf_document* doc, pdf_obj* pageDict)
{
    pdf_obj* contents = pdf_dict_get(ctx, pageDict, PDF_NAME(Contents));
    if (!contents || enclosedByLoneStreams(ctx, contents))
        return;
    insertPair(ctx, doc, pageDict);
}

int insert_contents(fz_context* ctx, pdf_document* doc, pdf_obj* pageDict, fz_buffer* fragment, int overlay, int reserved)
{
    (void)reserved;
    pdf_obj* ref = pdf_add_stream(ctx, doc, fragment, nullptr, 0);
    int num = pdf_to_num(ctx, ref);
    fz_try(ctx)
        linkStream(ctx, doc, pageDict, ref, overlay);
    fz_always(ctx)
        pdf_drop_obj(ctx, ref);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return num;
}
