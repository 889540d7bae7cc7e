/*
 * Keeps the runs and, for each text block Qt asks about, formats the parts of runs that fall
 * inside it; the binary search needs the runs in order and without overlap.
 */
#include "SqlHighlighter.h"

#include <QTextDocument>
#include <algorithm>

SqlHighlighter::SqlHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document)
{
}

void SqlHighlighter::SetRuns(const QList<RtfRun>& runs)
{
    runs_ = runs;
    rehighlight();
}

void SqlHighlighter::highlightBlock(const QString& text)
{
    const int start = currentBlock().position();
    const int end = start + static_cast<int>(text.size());
    // The first run that ends inside or after this block.
    auto run = std::lower_bound(runs_.cbegin(), runs_.cend(), start,
                                [](const RtfRun& candidate, int position) { return candidate.start + candidate.length <= position; });
    for (; run != runs_.cend() && run->start < end; ++run) {
        QTextCharFormat format;
        format.setForeground(run->color);
        format.setFontWeight(run->bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(run->italic);
        // Runs may cross blocks: one from 10 to 30 over a block from 15 to 25 is cut to offset 0,
        // length 10.
        const int from = std::max(run->start, start);
        const int to = std::min(run->start + run->length, end);
        setFormat(from - start, to - from, format);
    }
}
