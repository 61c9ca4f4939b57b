#include "WSHeifImageHandler.h"

#include <QImage>
#include <QIODevice>
#include <QVariant>

#include <libheif/heif.h>

#include <cstring>
#include <memory>

namespace {

void initLibheif()
{
    // Reference-counted by libheif; kept for the life of the program.
    static const bool done = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)done;
}

struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;

// The primary picture of the file in data (which must outlive the context), or null.
Handle primaryImage(const QByteArray& data, Context* context)
{
    initLibheif();
    context->reset(heif_context_alloc());
    if (!*context)
        return nullptr;
    heif_error error = heif_context_read_from_memory_without_copy(context->get(), data.constData(),
                                                                   size_t(data.size()), nullptr);
    if (error.code != heif_error_Ok)
        return nullptr;
    heif_image_handle* handle = nullptr;
    error = heif_context_get_primary_image_handle(context->get(), &handle);
    if (error.code != heif_error_Ok)
        return nullptr;
    return Handle(handle);
}

bool isHeifBrand(const QByteArray& brand)
{
    static const char* const brands[] = { "heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1" };
    for (const char* b : brands)
        if (brand == b)
            return true;
    return false;
}

} // namespace

bool WSHeifImageHandler::canRead(QIODevice* device)
{
    if (!device)
        return false;
    const QByteArray head = device->peek(12);
    return head.size() == 12 && head.mid(4, 4) == "ftyp" && isHeifBrand(head.mid(8, 4));
}

bool WSHeifImageHandler::canRead() const
{
    if (m_headerTried)
        return m_headerOk;
    if (!canRead(device()))
        return false;
    setFormat("heic");
    return true;
}

bool WSHeifImageHandler::loadHeader() const
{
    if (m_headerTried)
        return m_headerOk;
    m_headerTried = true;
    QIODevice* in = device();
    if (!in || !canRead(in))
        return false;
    // The size a file claims is not trusted: at most the limit is read, and a longer file is
    // refused rather than cut.
    m_data = in->read(kMaxFileBytes + 1);
    if (m_data.size() > kMaxFileBytes) {
        m_data.clear();
        return false;
    }
    Context context;
    const Handle handle = primaryImage(m_data, &context);
    if (!handle)
        return false;
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width < 1 || height < 1)
        return false;
    m_size = QSize(width, height);
    m_hasAlpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    m_headerOk = true;
    return true;
}

bool WSHeifImageHandler::read(QImage* image)
{
    if (!image || !loadHeader())
        return false;
    if (qint64(m_size.width()) * m_size.height() > kMaxPixels)
        return false;
    Context context;
    const Handle handle = primaryImage(m_data, &context);
    if (!handle)
        return false;
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    heif_image* decodedRaw = nullptr;
    const heif_error error
        = heif_decode_image(handle.get(), &decodedRaw, heif_colorspace_RGB,
                            m_hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    const std::unique_ptr<heif_image, ImageDeleter> decoded(decodedRaw);
    if (error.code != heif_error_Ok || !decoded)
        return false;
    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    const int bytesPerPixel = m_hasAlpha ? 4 : 3;
    if (!pixels || width < 1 || height < 1 || qint64(width) * height > kMaxPixels
        || stride < qint64(width) * bytesPerPixel)
        return false;
    QImage out(width, height, m_hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (out.isNull())
        return false;
    const size_t rowBytes = size_t(width) * size_t(bytesPerPixel);
    for (int y = 0; y < height; ++y)
        std::memcpy(out.scanLine(y), pixels + size_t(y) * size_t(stride), rowBytes);
    *image = out;
    return true;
}

bool WSHeifImageHandler::supportsOption(ImageOption option) const
{
    return option == Size;
}

QVariant WSHeifImageHandler::option(ImageOption option) const
{
    if (option == Size && loadHeader())
        return m_size;
    return QVariant();
}
