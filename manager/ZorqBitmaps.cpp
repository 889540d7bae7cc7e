// The custom state pictures: the files the configuration names, all from
// the pictures folder, or none at all and the tiles' built-in pictures.
#include "ZorqMain.h"

#include "ConfigReader.h"
#include "Dialogs.h"
#include "JpegDecoder.h"
#include "PathResolver.h"
#include "Setup.h"
#include "ZorqPictures.h"
#include "ZorqTile.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int StatePictures = 18;

// The picture file `name` names inside `folder`; empty when there is none
// there, also when the name leads out of the folder.
QString pictureFile(const QString& folder, const QString& name)
{
    const QString found = platform::ResolveExisting(folder, name);
    if (found.isEmpty() || !QFileInfo(found).isFile())
        return QString();
    const QString inside = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    return QFileInfo(found).canonicalFilePath().startsWith(inside) ? found : QString();
}

// The picture in the tiles' size; a null image when it cannot be read.
QImage loadPicture(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    const QByteArray data = file.readAll();
    QImage image;
    QString error;
    if (!platform::DecodeJpeg(data, image, error))
        image.loadFromData(data);
    return image.isNull() ? image : image.scaled(SmallPictureSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

void TfZorq::LoadBitmaps()
{
    ilCustom.clear();
    const ConfigReader config = configuration();
    bool complete = true;
    for (int i = 0; i < StatePictures && complete; ++i) {
        const QString name = config.Text(QStringLiteral("Bitmaps"), QString::number(i), QString());
        const QString path = name.isEmpty() ? QString() : pictureFile(BitmapsFolder, name);
        const QImage picture = path.isEmpty() ? QImage() : loadPicture(path);
        complete = !picture.isNull();
        if (complete)
            ilCustom.append(picture);
    }
    if (complete)
        return;
    platform::MessageDlg(QStringLiteral("Failed to Read in Bitmaps Correctly\nNow using Defaults"), platform::DialogType::Error,
                         platform::mbOK);
    ilCustom.clear();
    fSetup_->chCustomBitmaps->setChecked(false);
    for (TZorqTile* tile : Tiles) {
        if (tile)
            tile->SetImageList(nullptr);
    }
}
