#include "ws_tolerant_outline.h"

namespace {

struct Walk
{
    pdf_document* doc = nullptr;
    pdf_obj* seen = nullptr; // the entries read, marked, to be unmarked at the end
    int entries = 0;
};

// The destination of one entry as a link, or null when it has none or it cannot be resolved.
char* entryUri(fz_context* ctx, pdf_document* doc, pdf_obj* dict)
{
    char* uri = nullptr;
    fz_var(uri);
    fz_try(ctx) {
        pdf_obj* obj = pdf_dict_get(ctx, dict, PDF_NAME(Dest));
        if (obj)
            uri = pdf_parse_link_dest(ctx, doc, obj);
        else if ((obj = pdf_dict_get(ctx, dict, PDF_NAME(A))) != nullptr)
            uri = pdf_parse_link_action(ctx, doc, obj, -1);
    }
    fz_catch(ctx) {
        fz_free(ctx, uri);
        uri = nullptr;
    }
    return uri;
}

void resolve(fz_context* ctx, pdf_document* doc, fz_outline* node)
{
    node->page = fz_make_location(-1, -1);
    if (!node->uri)
        return;
    fz_try(ctx) {
        if (!fz_is_external_link(ctx, node->uri))
            node->page = fz_resolve_link(ctx, &doc->super, node->uri, &node->x, &node->y);
    }
    fz_catch(ctx)
        node->page = fz_make_location(-1, -1);
}

// The chain of entries from dict on, at the given depth; the entries' children below them.
fz_outline* readChain(fz_context* ctx, Walk& walk, pdf_obj* dict, int depth)
{
    fz_outline* first = nullptr;
    fz_outline** prev = &first;
    fz_var(first);
    fz_var(prev);
    fz_var(dict);
    fz_try(ctx) {
        while (dict && pdf_is_dict(ctx, dict) && walk.entries < kWsOutlineMaxEntries) {
            if (pdf_mark_obj(ctx, dict))
                break; // read already: the entries loop
            pdf_array_push(ctx, walk.seen, dict);
            ++walk.entries;
            fz_outline* node = fz_new_outline(ctx);
            *prev = node;
            prev = &node->next;
            pdf_obj* title = pdf_dict_get(ctx, dict, PDF_NAME(Title));
            if (title)
                node->title = fz_strdup(ctx, pdf_to_text_string(ctx, title));
            node->uri = entryUri(ctx, walk.doc, dict);
            resolve(ctx, walk.doc, node);
            pdf_obj* down = pdf_dict_get(ctx, dict, PDF_NAME(First));
            if (down && depth + 1 < kWsOutlineMaxDepth) {
                node->down = readChain(ctx, walk, down, depth + 1);
                node->is_open = pdf_to_int(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Count))) > 0;
            }
            dict = pdf_dict_get(ctx, dict, PDF_NAME(Next));
        }
    }
    fz_catch(ctx) {
        // An entry that cannot be read (a damaged object) ends its chain; those read stay.
        fz_warn(ctx, "outline entry unreadable: %s", fz_caught_message(ctx));
    }
    return first;
}

} // namespace

fz_outline* ws_load_outline_tolerant(fz_context* ctx, pdf_document* doc)
{
    if (!doc)
        return nullptr;
    Walk walk;
    walk.doc = doc;
    fz_outline* outline = nullptr;
    fz_var(outline);
    fz_var(walk.seen);
    fz_try(ctx) {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        pdf_obj* first = pdf_dict_get(ctx, pdf_dict_get(ctx, root, PDF_NAME(Outlines)), PDF_NAME(First));
        if (first) {
            walk.seen = pdf_new_array(ctx, doc, 64);
            outline = readChain(ctx, walk, first, 0);
        }
    }
    fz_always(ctx) {
        for (int i = 0; walk.seen && i < pdf_array_len(ctx, walk.seen); ++i)
            pdf_unmark_obj(ctx, pdf_array_get(ctx, walk.seen, i));
        pdf_drop_obj(ctx, walk.seen);
    }
    fz_catch(ctx) {
        fz_drop_outline(ctx, outline);
        outline = nullptr;
    }
    return outline;
}
