#pragma once
// A read-only hex view of bytes: 16 bytes to a row (one byte per column,
// its offset at the row's head, the bytes as 8-bit text in the last
// column). Selecting a cell gives its byte's position.
//
// Only the rows on screen are drawn, each time from the bytes themselves,
// so a blob of a hundred megabytes shows at once and takes no memory
// beyond its bytes (which are shared, not copied).
#include <QAbstractScrollArea>
#include <QByteArray>

class THexView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int BytesPerRow = 16;
    // The column of a row's bytes as text.
    static constexpr int TextColumn = BytesPerRow;

    explicit THexView(QWidget* parent);

    void LoadFromBytes(const QByteArray& bytes);
    // Writes the bytes as they are, whole or not at all; throws
    // std::runtime_error with the reason when the file cannot be written.
    void SaveToFile(const QString& path) const;
    // The byte position of a cell (the text column stands for its row's first byte).
    static qsizetype PositionOf(int column, int row);

    int RowCount() const;
    // Makes a cell the current one, scrolled into view.
    void SetCurrentCell(int column, int row);

signals:
    void SelectCell(int column, int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateScrollBars();
    int VisibleRows() const;
    // Where a cell starts and how wide it is, in characters from the left.
    static int CellStart(int column);
    static int CellWidth(int column);

    QByteArray bytes_;
    int currentColumn_ = -1;
    int currentRow_ = -1;
};
