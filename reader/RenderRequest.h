#pragma once

#include <QMetaType>

class WSDocument;

// One render job for the worker, copied into the queue.
struct RenderRequest
{
    WSDocument* document = nullptr; // not owned; kept alive by the worker's destroy hook
    int pageNumber = 0;
    float scale = 1.0f;
    bool isThumb = false;
    int width = 0;
    int height = 0;
    float pdfX = 0;
    float pdfY = 0;
    float pdfWidth = 0;
    float pdfHeight = 0;
    int tileX = 0;
    int tileY = 0;
    // The document's content epoch when the request was made; an older one is dropped.
    quint64 epoch = 0;
    // For a page not in the view yet (made ahead of it, or where a moving view is about to be):
    // drawn after every page in the view.
    bool ahead = false;
};

Q_DECLARE_METATYPE(RenderRequest)
