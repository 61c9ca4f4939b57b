#include "ws_growing_alloc.h"

#include <cstdint>
#include <cstdlib>
#include <malloc.h>

namespace {

void* allocBlock(void*, size_t size)
{
    return std::malloc(size);
}

void* reallocBlock(void*, void* old, size_t size)
{
    if (!old || size == 0)
        return std::realloc(old, size);
    const size_t usable = malloc_usable_size(old);
    if (usable < size_t(kWsGrowFrom))
        return std::realloc(old, size);
    if (size <= usable && size >= usable / 2) {
        // Still fits: the room kept at the last move is used, nothing is copied. A block that
        // shrinks to less than half is shrunk for real.
        return old;
    }
    if (size > usable && size - usable < usable / 2 && usable <= SIZE_MAX / 2) {
        // A step smaller than half the block: one of many to come. Callers that grow by doubling
        // already keep room and get what they ask for.
        if (void* moved = std::realloc(old, usable + usable / 2))
            return moved;
    }
    return std::realloc(old, size);
}

void freeBlock(void*, void* block)
{
    std::free(block);
}

fz_alloc_context g_growing { nullptr, allocBlock, reallocBlock, freeBlock };

} // namespace

fz_alloc_context* ws_growing_alloc(void)
{
    return &g_growing;
}
