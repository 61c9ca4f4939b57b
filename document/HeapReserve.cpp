#include "HeapReserve.h"
#include "WSByteStorage.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <vector>

namespace {
// Just below the size from which the allocator maps a block on its own (128 KB at first): each
// block's header is written before the block is made present, one page fault a block.
constexpr size_t kBlock = 120 * 1024;
// What may lie between two blocks taken one after the other (the allocator's own header).
constexpr uintptr_t kGap = 64;
// Blocks from this size on are mapped on their own (and unmapped when freed).
constexpr int kMapFrom = 1024 * 1024;
// Free memory at the top of a heap beyond this goes back to the system.
constexpr int kKeepFree = 32 * 1024 * 1024;
}

void HeapReserve::keepFreedMemory()
{
    // Fixed values also stop glibc from raising its thresholds each time a large mapped block is
    // freed, which made the bound for giving memory back follow the largest page image.
    mallopt(M_MMAP_THRESHOLD, kMapFrom);
    mallopt(M_TRIM_THRESHOLD, kKeepFree);
}

void HeapReserve::giveBack()
{
    malloc_trim(0);
}

void HeapReserve::prefault(size_t bytes)
{
    static std::atomic<bool> done { false };
    if (done.exchange(true))
        return;
    std::vector<char*> blocks;
    blocks.reserve(bytes / kBlock + 1);
    for (size_t taken = 0; taken < bytes + kBlock; taken += kBlock) {
        char* block = static_cast<char*>(std::malloc(kBlock));
        if (!block)
            break;
        blocks.push_back(block);
    }
    // Blocks taken one after the other lie one after the other: each run of them is made present
    // with one call.
    std::vector<char*> sorted = blocks;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size();) {
        size_t j = i;
        while (j + 1 < sorted.size()
               && reinterpret_cast<uintptr_t>(sorted[j + 1]) - reinterpret_cast<uintptr_t>(sorted[j]) <= kBlock + kGap)
            ++j;
        const uintptr_t begin = reinterpret_cast<uintptr_t>(sorted[i]);
        const uintptr_t end = reinterpret_cast<uintptr_t>(sorted[j]) + kBlock;
        WSByteStorage::makePresent(sorted[i], qsizetype(end - begin));
        i = j + 1;
    }
    // The block taken last is kept for good: freed, the others would otherwise be the heap's free
    // top, which goes back to the system.
    if (blocks.empty())
        return;
    static char* const keep = blocks.back();
    (void)keep;
    blocks.pop_back();
    for (char* block : blocks)
        std::free(block);
}
