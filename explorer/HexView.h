#pragma once
// A read-only hex view of bytes: 16 bytes to a row (one byte per column,
// its offset at the row's head, the bytes as 8-bit text in the last
// column). Selecting a cell gives its byte's position.
#include <QByteArray>
#include <QTableView>

class HexViewModel;

class THexView : public QTableView {
    Q_OBJECT
public:
    explicit THexView(QWidget* parent);

    void LoadFromBytes(const QByteArray& bytes);
    // Writes the bytes as they are, whole or not at all; throws
    // std::runtime_error with the reason when the file cannot be written.
    void SaveToFile(const QString& path) const;
    // The byte position of a cell (the text column stands for its row's first byte).
    static int PositionOf(int column, int row);

signals:
    void SelectCell(int column, int row);

private:
    HexViewModel* model_;
};
