#include "WSHeifImageHandler.h"

#include <QDebug>
#include <QImage>
#include <QIODevice>
#include <QVariant>

#include <libheif/heif.h>

#include <cstring>
#include <dlfcn.h>
#include <memory>

namespace {

// libheif is opened the first time a HEIF picture is read, not when the program starts: loading
// it brings its decoders along (libde265, libx265, libaom, libdav1d), whose start-up work —
// libde265 alone builds its tables for about 25 million instructions — would otherwise be paid
// by every process that links the document library, though few ever read a HEIC photo.
struct Libheif
{
    decltype(&heif_init) init = nullptr;
    decltype(&heif_context_alloc) contextAlloc = nullptr;
    decltype(&heif_context_free) contextFree = nullptr;
    decltype(&heif_context_read_from_memory_without_copy) readFromMemory = nullptr;
    decltype(&heif_context_get_primary_image_handle) primaryHandle = nullptr;
    decltype(&heif_image_handle_get_width) handleWidth = nullptr;
    decltype(&heif_image_handle_get_height) handleHeight = nullptr;
    decltype(&heif_image_handle_has_alpha_channel) handleHasAlpha = nullptr;
    decltype(&heif_image_handle_release) handleRelease = nullptr;
    decltype(&heif_decoding_options_alloc) optionsAlloc = nullptr;
    decltype(&heif_decoding_options_free) optionsFree = nullptr;
    decltype(&heif_decode_image) decodeImage = nullptr;
    decltype(&heif_image_get_width) imageWidth = nullptr;
    decltype(&heif_image_get_height) imageHeight = nullptr;
    decltype(&heif_image_get_plane_readonly) planeReadonly = nullptr;
    decltype(&heif_image_release) imageRelease = nullptr;
    bool ok = false;
};

template <typename F>
bool resolve(void* library, const char* name, F* out)
{
    *out = reinterpret_cast<F>(dlsym(library, name));
    return *out != nullptr;
}

// The library and its functions, or null when it cannot be loaded (the picture is then not
// readable, like any other picture that cannot be decoded). Kept for the life of the program.
const Libheif* libheif()
{
    static const Libheif loaded = [] {
        Libheif l;
        void* library = dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            library = dlopen("libheif.so", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            qWarning() << "无法加载 libheif:" << dlerror();
            return l;
        }
        l.ok = resolve(library, "heif_init", &l.init) && resolve(library, "heif_context_alloc", &l.contextAlloc)
            && resolve(library, "heif_context_free", &l.contextFree)
            && resolve(library, "heif_context_read_from_memory_without_copy", &l.readFromMemory)
            && resolve(library, "heif_context_get_primary_image_handle", &l.primaryHandle)
            && resolve(library, "heif_image_handle_get_width", &l.handleWidth)
            && resolve(library, "heif_image_handle_get_height", &l.handleHeight)
            && resolve(library, "heif_image_handle_has_alpha_channel", &l.handleHasAlpha)
            && resolve(library, "heif_image_handle_release", &l.handleRelease)
            && resolve(library, "heif_decoding_options_alloc", &l.optionsAlloc)
            && resolve(library, "heif_decoding_options_free", &l.optionsFree)
            && resolve(library, "heif_decode_image", &l.decodeImage)
            && resolve(library, "heif_image_get_width", &l.imageWidth)
            && resolve(library, "heif_image_get_height", &l.imageHeight)
            && resolve(library, "heif_image_get_plane_readonly", &l.planeReadonly)
            && resolve(library, "heif_image_release", &l.imageRelease);
        if (!l.ok) {
            qWarning() << "libheif 缺少所需的函数";
            return l;
        }
        // Reference-counted by libheif; kept for the life of the program.
        l.init(nullptr);
        return l;
    }();
    return loaded.ok ? &loaded : nullptr;
}

// Deleters for objects that only exist once the library is loaded.
struct ContextDeleter
{
    void operator()(heif_context* c) const { libheif()->contextFree(c); }
};
struct HandleDeleter
{
    void operator()(heif_image_handle* h) const { libheif()->handleRelease(h); }
};
struct ImageDeleter
{
    void operator()(heif_image* i) const { libheif()->imageRelease(i); }
};
struct OptionsDeleter
{
    void operator()(heif_decoding_options* o) const { libheif()->optionsFree(o); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;

// The primary picture of the file in data (which must outlive the context), or null.
Handle primaryImage(const QByteArray& data, Context* context)
{
    const Libheif* heif = libheif();
    if (!heif)
        return nullptr;
    context->reset(heif->contextAlloc());
    if (!*context)
        return nullptr;
    heif_error error = heif->readFromMemory(context->get(), data.constData(), size_t(data.size()), nullptr);
    if (error.code != heif_error_Ok)
        return nullptr;
    heif_image_handle* handle = nullptr;
    error = heif->primaryHandle(context->get(), &handle);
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
    const Libheif* heif = libheif();
    const int width = heif->handleWidth(handle.get());
    const int height = heif->handleHeight(handle.get());
    if (width < 1 || height < 1)
        return false;
    m_size = QSize(width, height);
    m_hasAlpha = heif->handleHasAlpha(handle.get()) != 0;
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
    const Libheif* heif = libheif(); // loaded: the handle exists
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif->optionsAlloc());
    heif_image* decodedRaw = nullptr;
    const heif_error error
        = heif->decodeImage(handle.get(), &decodedRaw, heif_colorspace_RGB,
                            m_hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    const std::unique_ptr<heif_image, ImageDeleter> decoded(decodedRaw);
    if (error.code != heif_error_Ok || !decoded)
        return false;
    const int width = heif->imageWidth(decoded.get(), heif_channel_interleaved);
    const int height = heif->imageHeight(decoded.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* pixels = heif->planeReadonly(decoded.get(), heif_channel_interleaved, &stride);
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
