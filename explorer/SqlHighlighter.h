#pragma once
// Puts the colours of a coloured RTF document (RtfReader.h) on the SQL
// editor's text as formats only: the text, the caret, the scroll position
// and the undo history stay as they are.
#include "RtfReader.h"

#include <QSyntaxHighlighter>

class SqlHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit SqlHighlighter(QTextDocument* document);

    // The runs of a document whose text is the editor's text ("\n" between lines).
    void SetRuns(const QList<RtfRun>& runs);

protected:
    void highlightBlock(const QString& text) override;

private:
    QList<RtfRun> runs_;
};
