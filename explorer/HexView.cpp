/*
 * Draws a byte array as rows of offset, hex pairs and text, and keeps one current cell. Mouse and
 * keyboard input both become a column and row and end in SetCurrentCell, which refuses cells
 * without a byte, scrolls, repaints and emits the signal. Painting and hit testing share CellStart
 * and CellWidth, so a change to the layout reaches both. The vertical scroll bar counts rows and
 * the horizontal one pixels; their ranges depend on the bytes and the viewport size, so
 * UpdateScrollBars has to run after either changes.
 */
#include "HexView.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>
#include <algorithm>
#include <stdexcept>

namespace {

// Characters: the offset, a gap, then each byte in two with a gap after it,
// another gap, the text.
constexpr int OffsetChars = 8;
constexpr int FirstByteChar = OffsetChars + 2;
constexpr int ByteChars = 3;
// With 16 bytes to a row the hex starts at character 10, the text at 10 + 48 + 1 = 59, and a line
// is 75 characters wide.
constexpr int TextChar = FirstByteChar + THexView::BytesPerRow * ByteChars + 1;
constexpr int LineChars = TextChar + THexView::BytesPerRow;

// `digits` is a minimum: a shorter value is padded with zeros, a longer one is not cut.
QString Hex(qsizetype value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// Printable bytes as they are, the others as dots.
QChar Printable(uchar byte)
{
    // From 0xA0 up a byte is its own Latin-1 character; 0x7F to 0x9F are control codes and become
    // dots.
    return (byte >= 0x20 && byte < 0x7F) || byte >= 0xA0 ? QChar(byte) : QLatin1Char('.');
}

}  // namespace

THexView::THexView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(1);
}

void THexView::LoadFromBytes(const QByteArray& bytes)
{
    bytes_ = bytes;
    // The old cell may lie past the end of the new bytes, so none is current after loading.
    // SelectCell is not emitted for this.
    currentColumn_ = -1;
    currentRow_ = -1;
    verticalScrollBar()->setValue(0);
    UpdateScrollBars();
    viewport()->update();
}

void THexView::SaveToFile(const QString& path) const
{
    QSaveFile file(path);
    // The checks run in this order so that a failed or short write never reaches commit();
    // QSaveFile then discards its temporary file and a file already at the path keeps its content.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes_) != bytes_.size() || !file.commit())
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
}

qsizetype THexView::PositionOf(int column, int row)
{
    // Row 2, column 5 is byte 37, while the text column of row 2 gives 32. The row is widened
    // before multiplying, so that the product is not limited to int.
    return qsizetype(row) * BytesPerRow + (column < BytesPerRow ? column : 0);
}

int THexView::RowCount() const
{
    // Rounds up, so 17 bytes make two rows and no bytes make none.
    return static_cast<int>((bytes_.size() + BytesPerRow - 1) / BytesPerRow);
}

void THexView::SetCurrentCell(int column, int row)
{
    // Without bytes RowCount() is 0 and every cell is refused here. The text column needs no check
    // of its own below, since an existing row has at least one byte.
    if (row < 0 || row >= RowCount() || column < 0 || column > TextColumn)
        return;
    // A cell past the last byte is none.
    if (column < TextColumn && PositionOf(column, row) >= bytes_.size())
        return;
    currentColumn_ = column;
    currentRow_ = row;
    // The row in view: a row above by scrolling up, one below by scrolling down.
    QScrollBar* bar = verticalScrollBar();
    // With 10 visible rows and the bar at 5, going to row 15 sets the bar to 6, which makes it the
    // last whole row shown.
    if (row < bar->value())
        bar->setValue(row);
    else if (row >= bar->value() + VisibleRows())
        bar->setValue(row - VisibleRows() + 1);
    viewport()->update();
    emit SelectCell(column, row);
}

int THexView::VisibleRows() const
{
    const int lineHeight = fontMetrics().height();
    // The first line holds the column heads.
    return std::max(1, viewport()->height() / lineHeight - 1);
}

int THexView::CellStart(int column)
{
    return column == TextColumn ? TextChar : FirstByteChar + column * ByteChars;
}

int THexView::CellWidth(int column)
{
    return column == TextColumn ? BytesPerRow : 2;
}

void THexView::UpdateScrollBars()
{
    const int rows = VisibleRows();
    // The largest value leaves the last row at the bottom of the view instead of scrolling past
    // it.
    verticalScrollBar()->setRange(0, std::max(0, RowCount() - rows));
    verticalScrollBar()->setPageStep(rows);
    const int width = LineChars * fontMetrics().horizontalAdvance(QLatin1Char('0'));
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void THexView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void THexView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QFontMetrics metrics = fontMetrics();
    const int charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    const int lineHeight = metrics.height();
    const int left = -horizontalScrollBar()->value();
    // Turns a character column into viewport pixels, moved left by the horizontal scroll;
    // mousePressEvent reverses this.
    const auto x = [&](int chars) { return left + chars * charWidth; };
    const auto drawText = [&](int chars, int line, const QString& text) {
        // QPainter places text by its baseline, hence the ascent added to the top of the line.
        painter.drawText(x(chars), line * lineHeight + metrics.ascent(), text);
    };

    painter.setPen(palette().color(QPalette::PlaceholderText));
    // The extra character puts the single digit above the second digit of its byte.
    for (int column = 0; column < BytesPerRow; ++column)
        drawText(CellStart(column) + 1, 0, QString::number(column, 16).toUpper());

    const int first = verticalScrollBar()->value();
    // One row more than fits whole, for the row cut off at the bottom edge.
    const int last = std::min(RowCount(), first + VisibleRows() + 1);
    for (int row = first; row < last; ++row) {
        const int line = row - first + 1;
        if (row == currentRow_) {
            // Filled before any text of the row is drawn, or the highlight would cover it.
            const QRect cell(x(CellStart(currentColumn_)), line * lineHeight, CellWidth(currentColumn_) * charWidth, lineHeight);
            painter.fillRect(cell, palette().highlight());
        }
        painter.setPen(palette().color(QPalette::PlaceholderText));
        drawText(0, line, Hex(PositionOf(0, row), OffsetChars));
        const qsizetype start = PositionOf(0, row);
        // Keeps a short last row from reading past the bytes.
        const qsizetype end = std::min(start + BytesPerRow, bytes_.size());
        QString text;
        for (qsizetype at = start; at < end; ++at) {
            const auto byte = static_cast<uchar>(bytes_.at(at));
            const int column = static_cast<int>(at - start);
            painter.setPen(palette().color(row == currentRow_ && column == currentColumn_ ? QPalette::HighlightedText : QPalette::Text));
            drawText(CellStart(column), line, Hex(byte, 2));
            text += Printable(byte);
        }
        painter.setPen(palette().color(row == currentRow_ && currentColumn_ == TextColumn ? QPalette::HighlightedText : QPalette::Text));
        drawText(TextChar, line, text);
    }
}

void THexView::mousePressEvent(QMouseEvent* event)
{
    const QFontMetrics metrics = fontMetrics();
    const int line = event->position().toPoint().y() / metrics.height();
    const int chars = (event->position().toPoint().x() + horizontalScrollBar()->value()) / metrics.horizontalAdvance(QLatin1Char('0'));
    if (line < 1)
        return;
    // A click in a gap matches no cell and changes nothing: characters 10 and 11 are column 0, 12
    // is a gap, 13 starts column 1.
    for (int column = 0; column <= TextColumn; ++column) {
        if (chars >= CellStart(column) && chars < CellStart(column) + CellWidth(column)) {
            SetCurrentCell(column, verticalScrollBar()->value() + line - 1);
            return;
        }
    }
}

void THexView::keyPressEvent(QKeyEvent* event)
{
    // With no current cell the keys count from the first one, so a first Down goes to row 1.
    // Without bytes SetCurrentCell refuses whatever comes out.
    int column = std::max(currentColumn_, 0);
    int row = std::max(currentRow_, 0);
    switch (event->key()) {
    case Qt::Key_Left: column = std::max(0, column - 1); break;
    case Qt::Key_Right: column = std::min(int(TextColumn), column + 1); break;
    case Qt::Key_Up: row = std::max(0, row - 1); break;
    case Qt::Key_Down: row = std::min(RowCount() - 1, row + 1); break;
    case Qt::Key_PageUp: row = std::max(0, row - VisibleRows()); break;
    case Qt::Key_PageDown: row = std::min(RowCount() - 1, row + VisibleRows()); break;
    case Qt::Key_Home: row = event->modifiers() & Qt::ControlModifier ? 0 : row; column = 0; break;
    // End means the last byte, not the text column. With 20 bytes, column 15 of row 1 is brought
    // back to 20 - 1 - 16 = 3.
    case Qt::Key_End:
        row = event->modifiers() & Qt::ControlModifier ? RowCount() - 1 : row;
        column = BytesPerRow - 1;  // the short last row's end follows below
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // The last row may be short: a column past its last byte goes to that byte.
    if (column < TextColumn)
        column = static_cast<int>(std::min<qsizetype>(column, bytes_.size() - 1 - PositionOf(0, row)));
    SetCurrentCell(column, row);
}
