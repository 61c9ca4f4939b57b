#include "pdf_annot_glance.h"

#include <climits>
#include <cstring>

namespace {

// Nesting and length beyond what any annotation needs: such an object is left to the full parse.
constexpr int kMaxDepth = 32;
constexpr size_t kMaxBytes = 64 * 1024;

enum Token { Bad,
             OpenDict,
             CloseDict,
             OpenArray,
             CloseArray,
             Name,
             Int,
             Real,
             String,
             True,
             False,
             Null,
             R,
             Obj };

// A reader of the few token forms plain annotation dictionaries are made of. Whatever it is not
// sure MuPDF's lexer reads the same way (comments, escapes in names, odd numbers, keywords other
// than these) is Bad, and the caller falls back to the full parse.
struct Scanner
{
    const unsigned char* p;
    const unsigned char* end;
    const unsigned char* text; // the last name's characters (without the slash)
    size_t textLen;
    int64_t number; // the last integer
};

bool isWhite(unsigned char c)
{
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool isDelimiter(unsigned char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/'
        || c == '%';
}

bool isRegular(unsigned char c)
{
    return !isWhite(c) && !isDelimiter(c);
}

// A token must end at white space or a delimiter (or where the bytes end, which is Bad anyway).
bool endsHere(const Scanner* s)
{
    return s->p < s->end && !isRegular(*s->p);
}

Token number(Scanner* s)
{
    const unsigned char* start = s->p;
    bool negative = false;
    if (*s->p == '+' || *s->p == '-')
        negative = *s->p++ == '-';
    int digits = 0;
    int64_t value = 0;
    while (s->p < s->end && *s->p >= '0' && *s->p <= '9') {
        if (++digits > 15)
            return Bad;
        value = value * 10 + (*s->p++ - '0');
    }
    if (s->p < s->end && *s->p == '.') {
        ++s->p;
        int fraction = 0;
        while (s->p < s->end && *s->p >= '0' && *s->p <= '9' && fraction < 32) {
            ++s->p;
            ++fraction;
        }
        return (digits + fraction > 0 && endsHere(s)) ? Real : Bad;
    }
    if (digits == 0 || !endsHere(s) || (s->p - start) != digits + (start[0] == '+' || start[0] == '-'))
        return Bad;
    s->number = negative ? -value : value;
    return Int;
}

Token literalString(Scanner* s)
{
    int depth = 1;
    ++s->p;
    while (s->p < s->end) {
        const unsigned char c = *s->p++;
        if (c == '\\') {
            if (s->p >= s->end)
                return Bad;
            ++s->p;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return String;
        }
    }
    return Bad;
}

Token hexString(Scanner* s)
{
    ++s->p;
    while (s->p < s->end) {
        const unsigned char c = *s->p++;
        if (c == '>')
            return String;
        if (!isWhite(c) && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return Bad;
    }
    return Bad;
}

Token next(Scanner* s)
{
    while (s->p < s->end && isWhite(*s->p))
        ++s->p;
    if (s->p >= s->end)
        return Bad;
    const unsigned char c = *s->p;
    if (c == '/') {
        const unsigned char* start = ++s->p;
        while (s->p < s->end && isRegular(*s->p)) {
            if (*s->p == '#')
                return Bad;
            ++s->p;
        }
        if (s->p == start || s->p >= s->end)
            return Bad;
        s->text = start;
        s->textLen = size_t(s->p - start);
        return Name;
    }
    if (c == '<') {
        if (s->p + 1 < s->end && s->p[1] == '<') {
            s->p += 2;
            return OpenDict;
        }
        return hexString(s);
    }
    if (c == '>') {
        if (s->p + 1 < s->end && s->p[1] == '>') {
            s->p += 2;
            return CloseDict;
        }
        return Bad;
    }
    if (c == '[' || c == ']') {
        ++s->p;
        return c == '[' ? OpenArray : CloseArray;
    }
    if (c == '(')
        return literalString(s);
    if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'))
        return number(s);
    if (c >= 'a' && c <= 'z') {
        const unsigned char* start = s->p;
        while (s->p < s->end && isRegular(*s->p))
            ++s->p;
        if (s->p >= s->end)
            return Bad;
        const size_t len = size_t(s->p - start);
        if (len == 4 && !memcmp(start, "true", 4))
            return True;
        if (len == 5 && !memcmp(start, "false", 5))
            return False;
        if (len == 4 && !memcmp(start, "null", 4))
            return Null;
        if (len == 3 && !memcmp(start, "obj", 3))
            return Obj;
        return Bad;
    }
    if (c == 'R') {
        ++s->p;
        return endsHere(s) ? R : Bad;
    }
    return Bad;
}

bool readDict(Scanner* s, int depth, ws_annot_glance* glance, bool* known);

bool skipValue(Scanner* s, Token tok, int depth);

bool skipArray(Scanner* s, int depth)
{
    if (depth > kMaxDepth)
        return false;
    int ints = 0; // integers just read, which a following R turns into a reference
    for (;;) {
        const Token tok = next(s);
        if (tok == CloseArray)
            return true;
        if (tok == Int) {
            ints = ints < 2 ? ints + 1 : 2;
            continue;
        }
        if (tok == R) {
            if (ints != 2)
                return false;
            ints = 0;
            continue;
        }
        ints = 0;
        if (!skipValue(s, tok, depth))
            return false;
    }
}

// Skips a value whose first token is tok. An integer is not handled here: whether it starts a
// reference depends on the tokens after it.
bool skipValue(Scanner* s, Token tok, int depth)
{
    switch (tok) {
    case OpenArray:
        return skipArray(s, depth + 1);
    case OpenDict:
        return readDict(s, depth + 1, nullptr, nullptr);
    case Name:
    case Real:
    case String:
    case True:
    case False:
    case Null:
        return true;
    default:
        return false;
    }
}

bool isKey(const Scanner* s, const char* key)
{
    const size_t len = strlen(key);
    return s->textLen == len && !memcmp(s->text, key, len);
}

// Reads a dictionary whose "<<" was just read. When glance is set (the object's own dictionary),
// the last /Subtype and /F win, as they do in the parsed dictionary; *known turns false when
// either is there in a form this reading does not decide (a reference, a real, null, ...).
bool readDict(Scanner* s, int depth, ws_annot_glance* glance, bool* known)
{
    if (depth > kMaxDepth)
        return false;
    Token tok = next(s);
    for (;;) {
        if (tok == CloseDict)
            return true;
        if (tok != Name)
            return false;
        int key = 0; // 1 /Subtype, 2 /F
        if (glance && isKey(s, "Subtype"))
            key = 1;
        else if (glance && isKey(s, "F"))
            key = 2;
        tok = next(s);
        if (tok == Int) {
            const int64_t a = s->number;
            tok = next(s);
            if (tok == CloseDict || tok == Name) {
                // A plain integer; tok is already the next key (or the end).
                if (key == 2 && a >= INT_MIN && a <= INT_MAX)
                    glance->flags = int(a);
                else if (key != 0)
                    *known = false;
                continue;
            }
            if (tok != Int || next(s) != R)
                return false;
            if (key != 0)
                *known = false;
        } else if (key == 1 && tok == Name) {
            if (s->textLen >= sizeof(glance->subtype)) {
                *known = false;
            } else {
                memcpy(glance->subtype, s->text, s->textLen);
                glance->subtype[s->textLen] = '\0';
            }
        } else {
            if (key != 0)
                *known = false;
            if (!skipValue(s, tok, depth))
                return false;
        }
        tok = next(s);
    }
}

} // namespace

int ws_glance_annot(fz_context* ctx, pdf_document* doc, pdf_obj* ref, ws_annot_glance* out)
{
    int read = 0;
    fz_var(read);
    fz_try(ctx) {
        if (!doc || !doc->file || !pdf_is_indirect(ctx, ref))
            break;
        const int num = pdf_to_num(ctx, ref);
        const int gen = pdf_to_gen(ctx, ref);
        if (num <= 0 || num >= pdf_xref_len(ctx, doc))
            break;
        pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, num);
        if (!entry || entry->obj || entry->type != 'n' || entry->stm_buf || entry->gen != gen || entry->ofs <= 0)
            break;
        // Only what the stream holds at hand is looked at (a document read from memory holds all
        // of it); an object that runs past it is left to the full parse.
        fz_seek(ctx, doc->file, entry->ofs, SEEK_SET);
        const size_t avail = fz_available(ctx, doc->file, kMaxBytes);
        Scanner s { doc->file->rp, doc->file->rp + (avail < kMaxBytes ? avail : kMaxBytes), nullptr, 0, 0 };
        if (next(&s) != Int || s.number != num || next(&s) != Int || s.number != gen || next(&s) != Obj
            || next(&s) != OpenDict)
            break;
        ws_annot_glance g;
        g.subtype[0] = '\0';
        g.flags = 0;
        bool known = true;
        if (!readDict(&s, 0, &g, &known) || !known)
            break;
        *out = g;
        read = 1;
    }
    fz_catch(ctx)
        read = 0;
    return read;
}
