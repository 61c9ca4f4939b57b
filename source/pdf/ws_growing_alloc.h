// The allocator of the application's MuPDF context: the system's, except that a large block
// MuPDF grows step by step keeps room to grow.
#pragma once

#include <mupdf/fitz.h>

// MuPDF grows some tables one entry at a time: the cross-reference table of an edited document
// gets one more entry for every object added (a header on a thousand pages adds thousands), and
// each step is a realloc of the whole table. Where the allocator cannot extend the block in place
// it copies it, so the cost grew with the square of the objects added. With this allocator a
// block of kWsGrowFrom bytes or more that grows by less than half is given half as much again,
// and the steps that follow stay where it is while they fit: the copies add up to a few times
// the final size. Blocks that double (MuPDF's buffers) get what they ask for.
fz_alloc_context* ws_growing_alloc(void);

// Blocks from this size on keep room to grow when they move (bytes).
enum { kWsGrowFrom = 4 * 1024 };
