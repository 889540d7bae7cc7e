#include "TabxImages.h"

#include <QApplication>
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
    default: return QStyle::SP_CustomBase;
    }
}

}  // namespace

QIcon TabxIcon(int image)
{
    const QStyle::StandardPixmap pixmap = PixmapOf(image);
    return pixmap == QStyle::SP_CustomBase ? QIcon() : QApplication::style()->standardIcon(pixmap);
}

QIcon TabxNodeIcon(int image, int selectedImage)
{
    QIcon icon = TabxIcon(image);
    if (selectedImage != image)
        icon.addPixmap(TabxIcon(selectedImage).pixmap(16), QIcon::Selected);
    return icon;
}
