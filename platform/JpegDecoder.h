#pragma once
// JPEG pictures decoded by libjpeg into a QImage. Damaged data, including a
// file cut short, is an error with a message, never a crash or a half-grey
// picture.
#include <QByteArrayView>
#include <QImage>
#include <QString>

namespace platform {

// Pictures larger than this on either side are refused, so a damaged header
// cannot ask for gigabytes.
constexpr int MaxJpegSide = 8192;

// True with the picture in `image` (RGB, 8 bits a channel); false with the
// decoder's reason in `error` and `image` left null.
bool DecodeJpeg(QByteArrayView jpeg, QImage& image, QString& error);

}  // namespace platform
