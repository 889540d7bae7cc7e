#include "JpegDecoder.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>

namespace platform {

namespace {

// libjpeg reports failures through this manager: the message is kept and
// control jumps back to the decoder, which gives up cleanly.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void failDecode(j_common_ptr info)
{
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Level -1 is a warning about damaged data (a premature end among them),
// which libjpeg would otherwise paper over with grey; higher levels are
// trace messages.
void onMessage(j_common_ptr info, int level)
{
    if (level < 0)
        failDecode(info);
}

// Holds no object with a destructor between setjmp and the end, so the jump
// back skips nothing; `image` lives in the caller's frame.
bool runDecoder(jpeg_decompress_struct& info, ErrorManager& manager, QByteArrayView jpeg, QImage& image)
{
    info.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = failDecode;
    manager.base.emit_message = onMessage;
    manager.message[0] = '\0';
    if (setjmp(manager.jump))
        return false;

    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    if (info.image_width > MaxJpegSide || info.image_height > MaxJpegSide) {
        std::snprintf(manager.message, sizeof manager.message, "Picture too large (%ux%u)",
                      info.image_width, info.image_height);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_components != 3)
        return false;
    image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height), QImage::Format_RGB888);
    if (image.isNull()) {
        std::snprintf(manager.message, sizeof manager.message, "Not enough memory for the picture");
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.scanLine(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

}  // namespace

bool DecodeJpeg(QByteArrayView jpeg, QImage& image, QString& error)
{
    jpeg_decompress_struct info{};
    ErrorManager manager{};
    QImage decoded;
    const bool ok = runDecoder(info, manager, jpeg, decoded);
    jpeg_destroy_decompress(&info);
    if (!ok) {
        error = QString::fromLatin1(manager.message);
        if (error.isEmpty())
            error = QStringLiteral("Unsupported JPEG colour format");
        image = QImage();
        return false;
    }
    image = decoded;
    error.clear();
    return true;
}

}  // namespace platform
