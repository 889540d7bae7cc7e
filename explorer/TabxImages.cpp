/*
 * Turns an image index into a picture of the application's Qt style. Both entry points end in
 * TabxNodeIcon, which looks the pair of indexes up in one shared cache and, on a miss, builds the
 * icon from the style and keeps it. The cache takes no lock and the style belongs to the
 * application, so calls need a living QApplication and its GUI thread.
 */
#include "TabxImages.h"

#include <QApplication>
#include <QHash>
#include <QStyle>

namespace {

QStyle::StandardPixmap PixmapOf(int image)
{
    switch (image) {
    case imRoot: return QStyle::SP_DriveHDIcon;
    case imCatalog: return QStyle::SP_DriveNetIcon;
    case imFolder: case imGroup: return QStyle::SP_DirClosedIcon;
    case imFolderOpen: case imGroupOpen: return QStyle::SP_DirOpenIcon;
    case imTable: return QStyle::SP_FileDialogDetailedView;
    case imView: return QStyle::SP_FileDialogListView;
    case imProcedure: return QStyle::SP_CommandLink;
    case imColumn: return QStyle::SP_FileIcon;
    case imConstraint: return QStyle::SP_MessageBoxWarning;
    case imTrigger: return QStyle::SP_BrowserReload;
    case imIndex: return QStyle::SP_FileDialogContentsView;
    case imParameter: return QStyle::SP_ArrowRight;
    case imCascade: return QStyle::SP_TitleBarNormalButton;
    case imTileHorizontal: return QStyle::SP_ToolBarHorizontalExtensionButton;
    case imTileVertical: return QStyle::SP_ToolBarVerticalExtensionButton;
    case imConnect: return QStyle::SP_DialogOpenButton;
    case imDisconnect: return QStyle::SP_DialogCloseButton;
    case imExecute: return QStyle::SP_MediaPlay;
    case imRefresh: return QStyle::SP_BrowserReload;
    case imNewQuery: return QStyle::SP_FileDialogNewFolder;
    case imNextQuery: return QStyle::SP_ArrowForward;
    case imLastQuery: return QStyle::SP_ArrowBack;
    case imExportCSV: case imExportExcel: return QStyle::SP_DialogSaveButton;
    case imGrid: return QStyle::SP_FileDialogDetailedView;
    case imMessages: return QStyle::SP_MessageBoxInformation;
    case imCut: return QStyle::SP_DialogDiscardButton;
    case imCopy: return QStyle::SP_FileLinkIcon;
    case imPaste: return QStyle::SP_DialogApplyButton;
    case imUndo: return QStyle::SP_ArrowBack;
    case imDelete: return QStyle::SP_TrashIcon;
    // SP_CustomBase serves as "no picture": StyleIcon turns it into an empty icon. An index
    // without an enumerator, such as 19, ends here.
    default: return QStyle::SP_CustomBase;
    }
}

// The style decodes its pictures from image files each time one is asked
// for, and the schema tree asks once per node: each picture is made once
// and let go with the application. Keyed by the normal and the selected
// image.
using IconKey = std::pair<int, int>;

QHash<IconKey, QIcon>& MadeIcons()
{
    // The map itself lives until static destruction, when the application object is usually gone;
    // pixmaps must not last that long, so LetIconsGo empties it earlier.
    static QHash<IconKey, QIcon> icons;
    return icons;
}

void LetIconsGo()
{
    MadeIcons().clear();
}

QIcon StyleIcon(int image)
{
    const QStyle::StandardPixmap pixmap = PixmapOf(image);
    return pixmap == QStyle::SP_CustomBase ? QIcon() : QApplication::style()->standardIcon(pixmap);
}

}  // namespace

QIcon TabxIcon(int image)
{
    return TabxNodeIcon(image, image);
}

QIcon TabxNodeIcon(int image, int selectedImage)
{
    QHash<IconKey, QIcon>& icons = MadeIcons();
    const IconKey key{image, selectedImage};
    if (const auto made = icons.constFind(key); made != icons.cend())
        return *made;
    QIcon icon = StyleIcon(image);
    // With 2 and 3, a closed folder turns into an open one while its node is selected. With equal
    // indexes Qt derives the selected look itself.
    if (selectedImage != image)
        icon.addPixmap(StyleIcon(selectedImage).pixmap(16), QIcon::Selected);
    // An empty map means the first icon since the start or the last clearing, so the routine is
    // registered once per filling. The test has to come before the insert.
    if (icons.isEmpty())
        qAddPostRoutine(LetIconsGo);
    icons.insert(key, icon);
    return icon;
}
