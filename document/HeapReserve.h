#pragma once

#include <cstddef>

// Heap the process is about to use anyway, made present at start in a few system calls instead of
// one page fault per page later. On a virtual machine a page fault costs tens of microseconds,
// and opening and saving a long document takes a few megabytes of new heap: a thousand faults.
class HeapReserve
{
public:
    // Takes about `bytes` of heap in blocks the allocator carves from the heap itself, makes them
    // present, and frees them again behind one block that stays, so that the memory is kept
    // for the allocations that follow instead of being given back as the heap's free top. Once
    // per process; later calls do nothing.
    static void prefault(size_t bytes);

    // Keeps freed memory in the heaps, up to a bound, instead of giving it back at every free:
    // a search or a render builds and drops a page's worth of small blocks on every page, and
    // a heap given back and regrown on each page costs a page fault for every 4 KB it touches.
    // Blocks of a megabyte or more are still mapped on their own and given back as soon as they
    // are freed (page images keep theirs in PageImageBuffers). Once per process, at start.
    static void keepFreedMemory();
    // Gives every heap's free memory back to the system now: after a document closed, after a
    // search ended.
    static void giveBack();
};
