#pragma once
// File prompts, shown as modal windows (commonui/ModalWindow.h) so tests
// can answer them. Filters are Qt's ("Binary file (*.bin);;All files (*)").
// An empty name means the prompt was cancelled.
#include <QString>

class QWidget;

QString PromptOpenFile(QWidget* parent, const QString& title, const QString& filter);
// Asks before replacing an existing file.
QString PromptSaveFile(QWidget* parent, const QString& title, const QString& filter, const QString& defaultSuffix);
