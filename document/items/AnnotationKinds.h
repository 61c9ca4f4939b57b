#pragma once

#include "WSSignType.h"
#include "vesk-util/vesk_annot.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

class WSSignData;

// How each annotation kind of the item store maps to its PDF annotation and back: what the save
// creates for a new record, what it rewrites on an edited annotation of the file, and what the
// import reads into a record. The source keeps one section per kind; the fields every kind
// shares (colours, border, opacity, author, contents, dates) are written and read by one helper
// each.
//
// MuPDF reports errors by longjmp, which skips C++ destructors: every record value is turned
// into plain data before a MuPDF call (Input), and what MuPDF says is read into plain data
// (Found) that becomes a record only after the reading is over.
class AnnotationKinds
{
public:
    // A record's values as the PDF side needs them, prepared outside any error frame. The
    // containers are filled here and only read (as plain arrays) inside the frames.
    struct Input
    {
        WSSignType::Type kind = WSSignType::Type(0);
        bool reply = false; // a reply note: only its author and contents are rewritten
        QByteArray author;
        QByteArray content;
        fz_rect rect = fz_empty_rect; // the record's box in page space
        fz_rect createRect = fz_empty_rect; // the box handed to the engine's creator
        float color[3] = { 0, 0, 0 }; // /C
        bool hasInterior = false;
        float interior[3] = { 0, 0, 0 }; // /IC, written only when hasInterior
        unsigned int packedColor = 0; // the colour argument of the engine's creator
        float opacity = 1;
        float border = 0; // /BS /W of an edited annotation
        float createWidth = 0; // the width argument of the engine's creator
        float fontSize = 0; // free text
        // Free text: how far its text is turned clockwise on the displayed page (0, 90, 180, 270).
        int turn = 0;
        // Free text: the contents its appearance is drawn from, when they differ from content
        // (characters the appearance cannot address replaced); empty otherwise.
        QByteArray drawnContent;
        float textColor[3] = { 0, 0, 0 };
        // Free text: its characters where the page view shows them, and the file of the font
        // for those the Latin family lacks; the appearance is drawn from them.
        std::vector<vesk_placed_char> placed;
        QByteArray placedFont;
        fz_point a = { 0, 0 }; // line ends
        fz_point b = { 0, 0 };
        std::vector<fz_point> points; // ink: the strokes' points one after another
        std::vector<int> counts; // ink: points per stroke
        // Highlight quads; turned into the unrotated page's space once the page is known.
        mutable std::vector<fz_quad> quads;
    };

    // What MuPDF says about one annotation of the file, in plain data. Texts are copies owned
    // by this record (release with release()), so it outlives the page and the document lock.
    struct Found
    {
        int page = 0;
        int type = PDF_ANNOT_UNKNOWN;
        int num = 0;
        int irt = 0;
        bool hasIrt = false;
        fz_rect bounds = fz_empty_rect;
        int n = 0;
        float c[4] = { 0, 0, 0, 0 };
        int icn = 0;
        float ic[4] = { 0, 0, 0, 0 };
        char* author = nullptr;
        char* contents = nullptr;
        int64_t modified = 0;
        float opacity = 1;
        float border = 0;
        enum pdf_line_ending startStyle = PDF_ANNOT_LE_NONE;
        enum pdf_line_ending endStyle = PDF_ANNOT_LE_NONE;
        fz_point la = { 0, 0 };
        fz_point lb = { 0, 0 };
        char* daFont = nullptr;
        float daSize = 0;
        int dn = 0;
        float dc[4] = { 0, 0, 0, 0 };
        int quadding = 0;
        // Free text: how far its text is turned clockwise on the displayed page (0, 90, 180, 270).
        int turn = 0;
        bool rcFound = false;
        int rc[3] = { 0, 0, 0 };
        int quadCount = 0;
        fz_quad* quads = nullptr;
        int strokeCount = 0;
        int* strokeLengths = nullptr;
        fz_point* points = nullptr;
    };
    enum ReadResult { ReadOk,
                      ReadSkipped,
                      ReadOutside,
                      ReadUnsupported,
                      ReadFailed };

    // ---- Save side ----
    // Whether records of this kind are written as annotations (notes, shapes, lines, ink,
    // highlights, free text).
    static bool isWritten(WSSignType::Type kind);
    // The record's values for create() and update().
    static Input prepare(const WSSignData& record);
    static Input prepareReply(const WSSignData& reply);
    // Creates the annotation of a new record on the page. Returns its object number, 0 when
    // the engine made none; *error holds MuPDF's message when MuPDF failed.
    static int create(fz_context* ctx, pdf_document* doc, int page, const Input& in, int64_t now, const char** error);
    // Rewrites an annotation of the file from its edited record; false (with *error) when MuPDF
    // refused.
    static bool update(fz_context* ctx, pdf_annot* annot, const Input& in, int64_t now, const char** error);

    // ---- Import side ----
    // Reads one annotation (and which one follows it). Hidden ones, popups, screens and links
    // are skipped; a damaged one gives ReadFailed.
    static ReadResult read(fz_context* ctx, pdf_annot* annot, fz_rect pageBounds, Found* found, pdf_annot** next);
    static void release(fz_context* ctx, Found* found);
    // The record kind an annotation of the file becomes; 0 when it becomes none.
    static WSSignType::Type recordKind(const Found& found);
    // Sets the record's properties from the annotation: the shared ones (number, author,
    // contents, time) and those of its kind. Ink strokes are taken by inkStrokes() instead.
    static void toRecord(const Found& found, WSSignData* record);
    // The ink strokes in page space, one list of QPointF per stroke.
    static QVariantList inkStrokes(const Found& found);
    // The line printed on standard error for a type the import does not take.
    static const char* unsupportedTypeLine(int type);
};

// Finds a "color:#RRGGBB" style in an annotation's rich text (/RC).
bool extract_color_from_rc(fz_context* ctx, pdf_obj* annotObj, int* r, int* g, int* b);
