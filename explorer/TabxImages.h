#pragma once
// The main window's image list: the pictures of the schema tree's node
// kinds and of the actions, by the index the windows give them.
#include <QIcon>

enum TabxImage {
    imRoot = 0, imCatalog = 1, imFolder = 2, imFolderOpen = 3, imTable = 4, imView = 5, imProcedure = 6,
    imGroup = 7, imGroupOpen = 8, imColumn = 9, imConstraint = 10, imTrigger = 11, imIndex = 12, imParameter = 13,
    imCascade = 14, imTileHorizontal = 15, imTileVertical = 16, imConnect = 17, imDisconnect = 18,
    imExecute = 20, imRefresh = 21, imNewQuery = 22, imNextQuery = 23, imLastQuery = 24, imExportCSV = 25,
    imExportExcel = 26, imGrid = 27, imMessages = 28, imCut = 29, imCopy = 30, imPaste = 31, imUndo = 32, imDelete = 33,
};

QIcon TabxIcon(int image);
// A tree node's picture: `image` normally, `selectedImage` while selected.
QIcon TabxNodeIcon(int image, int selectedImage);
