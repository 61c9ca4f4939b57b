#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>

// The memory page images are drawn into, handed from one page image to the next. A page image is
// megabytes of fresh memory, and on a virtual machine the first write to each fresh page of it
// costs more than drawing the page: a view that scrolls or zooms draws page after page of the
// same size, each time into memory just given back by an image that left the view. Freed
// buffers are kept, a few and up to a bound, for the next image of the same size; they go back
// to the system when a document closes.
class PageImageBuffers
{
public:
    // Most memory kept free for the next images, and most buffers.
    static constexpr size_t kKeepBytes = 32u * 1024u * 1024u;
    static constexpr int kKeepCount = 4;
    // Smaller images come from the heap, which keeps freed memory itself.
    static constexpr size_t kFromBytes = 1024u * 1024u;

    // An RGB32 image of `size`, its pixels undefined. From kFromBytes on: on a kept buffer of
    // exactly its size when there is one, else on a fresh one made present at once; when its
    // last copy goes, on whatever thread, its buffer is kept again or freed. Null when the
    // memory is not there.
    static QImage take(QSize size);

    // Frees every kept buffer: a document closed. The buffers of images alive now are freed too
    // when their images go (the closed document's pages go after it), not kept.
    static void release();

    // The free memory kept now, and how many buffers.
    static size_t keptBytes();
    static int keptCount();
};
