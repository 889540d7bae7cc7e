#pragma once
// Opens a document (a report, a log) with the desktop's viewer for it, the
// place where the programs show the text files they write. Tests install a
// viewer that records the file instead.
#include <QString>
#include <functional>

namespace platform {

// True when a viewer took the document.
bool OpenDocument(const QString& path);

// Replaces the desktop's viewer; an empty function restores it.
void SetDocumentViewer(std::function<bool(const QString& path)> viewer);

}  // namespace platform
