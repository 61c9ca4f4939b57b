#include "pages/PageImageBuffers.h"
#include "WSByteStorage.h"

#include <QtGlobal>

#include <cstdlib>
#include <limits>
#include <mutex>
#include <vector>

namespace {

struct Kept
{
    void* data;
    size_t bytes;
    // The release() the buffer was taken after: one taken before the last release is freed
    // when its image goes, not kept.
    quint64 generation;
};

std::mutex& keptMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Newest last: the buffer freed last is the one most likely still in the processor's caches.
std::vector<Kept>& kept()
{
    static std::vector<Kept> buffers;
    return buffers;
}

size_t& keptTotal()
{
    static size_t total = 0;
    return total;
}

// Raised by every release(), under keptMutex().
quint64& generation()
{
    static quint64 current = 0;
    return current;
}

void giveBackBuffer(void* info)
{
    auto* buffer = static_cast<Kept*>(info);
    {
        std::lock_guard<std::mutex> lock(keptMutex());
        std::vector<Kept>& buffers = kept();
        // An image of a closed document (its page items and render results go after the
        // document) does not fill the kept buffers again once they were freed for the close.
        if (buffer->bytes <= PageImageBuffers::kKeepBytes && buffer->generation == generation()) {
            // The oldest make room: the sizes in use now are those of the newest.
            while (!buffers.empty()
                   && (int(buffers.size()) >= PageImageBuffers::kKeepCount
                       || keptTotal() + buffer->bytes > PageImageBuffers::kKeepBytes)) {
                keptTotal() -= buffers.front().bytes;
                std::free(buffers.front().data);
                buffers.erase(buffers.begin());
            }
            buffers.push_back(*buffer);
            keptTotal() += buffer->bytes;
            delete buffer;
            return;
        }
    }
    std::free(buffer->data);
    delete buffer;
}

} // namespace

QImage PageImageBuffers::take(QSize size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return QImage();
    const size_t bytesPerLine = size_t(size.width()) * 4u;
    if (bytesPerLine > size_t(std::numeric_limits<int>::max()) || size_t(size.height()) > std::numeric_limits<size_t>::max() / bytesPerLine)
        return QImage();
    const size_t bytes = bytesPerLine * size_t(size.height());
    if (bytes < kFromBytes)
        return QImage(size, QImage::Format_RGB32);
    void* data = nullptr;
    quint64 taken = 0;
    {
        std::lock_guard<std::mutex> lock(keptMutex());
        taken = generation();
        std::vector<Kept>& buffers = kept();
        for (auto it = buffers.rbegin(); it != buffers.rend(); ++it) {
            if (it->bytes == bytes) {
                data = it->data;
                keptTotal() -= bytes;
                buffers.erase(std::next(it).base());
                break;
            }
        }
    }
    if (!data) {
        data = std::malloc(bytes);
        if (!data)
            return QImage();
        WSByteStorage::makePresent(static_cast<char*>(data), qsizetype(bytes));
    }
    auto* info = new Kept { data, bytes, taken };
    QImage image(static_cast<uchar*>(data), size.width(), size.height(), qsizetype(bytesPerLine), QImage::Format_RGB32,
                 giveBackBuffer, info);
    if (image.isNull()) {
        // Qt refused the size: the buffer is ours to free (the clean-up runs only for an image).
        std::free(data);
        delete info;
    }
    return image;
}

void PageImageBuffers::release()
{
    std::vector<Kept> buffers;
    {
        std::lock_guard<std::mutex> lock(keptMutex());
        buffers.swap(kept());
        keptTotal() = 0;
        ++generation();
    }
    for (const Kept& buffer : buffers)
        std::free(buffer.data);
}

size_t PageImageBuffers::keptBytes()
{
    std::lock_guard<std::mutex> lock(keptMutex());
    return keptTotal();
}

int PageImageBuffers::keptCount()
{
    std::lock_guard<std::mutex> lock(keptMutex());
    return int(kept().size());
}
