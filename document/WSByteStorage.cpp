#include "WSByteStorage.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {
// Below this the faults cost too little to be worth a system call.
constexpr qsizetype kWorthIt = 64 * 1024;
}

QByteArray WSByteStorage::uninitialized(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    makePresent(bytes.data(), bytes.size());
    return bytes;
}

void WSByteStorage::makePresent(char* data, qsizetype size)
{
    if (!data || size < kWorthIt)
        return;
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + uintptr_t(size)) & ~(page - 1);
    if (end <= begin)
        return;
    // Older kernels refuse the request (EINVAL); the pages then fault one by one as before.
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}
