#pragma once
// The tile's built-in state pictures: JPEG resources "JPG_0" .. "JPG_17" of
// the types "JPG_SMALL" (175 x 140) and "JPG_LARGE" (360 x 385), decoded by
// libjpeg. Pictures 2(s-1) and 2(s-1)+1 are the pair of state s. Picture
// data that is missing or cannot be decoded gives a plain fallback picture.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

constexpr int StatePictureCount = 18;
constexpr QSize SmallPictureSize(175, 140);
constexpr QSize LargePictureSize(360, 385);

// The built-in picture at `index` in the large or the small size.
QImage BuiltInStatePicture(int index, bool large);

// `jpeg` decoded, or the fallback picture of `size` when it cannot be;
// `name` says which picture in the warning that a failure leaves.
QImage PictureFromJpeg(const QByteArray& jpeg, QSize size, const QString& name);

// A plain grey picture that stands in for one that cannot be shown.
QImage FallbackPicture(QSize size);
