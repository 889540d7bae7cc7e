#pragma once
#include <QString>

// Whether the program can make files in a folder: the file "test.qvr" there
// is removed, created, closed, looked for and removed again.
bool FolderWritable(const QString& folder);
