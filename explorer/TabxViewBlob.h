#pragma once
// The blob viewer: one field's value as text, as bytes in a hex view (which
// can save them to a file, byte for byte) or as a picture. The bytes are
// never cut or changed on the way: a zero byte or a byte above 0x7F stays
// what it is.
#include <QDialog>
#include <QVariant>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QWidget;
class THexView;

enum TViewOption { voText = 1, voBinary = 2, voImage = 4 };

class TfViewBlob : public QDialog {
    Q_OBJECT
public:
    // Shows the viewer modally with the pages in `options` (TViewOption
    // flags). A picture that is no bitmap throws std::runtime_error, and
    // nothing is shown.
    static void Display(const QVariant& value, int options);

    // The bytes of a field's value: a blob's bytes, a text as UTF-8, nothing for null.
    static QByteArray GetStreamFromField(const QVariant& value);

    // The most bytes the text page lays out.
    static constexpr qsizetype MemoBytes = 1000000;

    explicit TfViewBlob(QWidget* parent = nullptr);

    void LoadMemo(const QByteArray& bytes);
    void LoadHex(const QByteArray& bytes);
    void LoadImage(const QByteArray& bytes);
    void heSelectCell(int column, int row);
    void btnSaveToFileClick();

    QTabWidget* pc;
    QWidget* tsHexView;
    QWidget* tsText;
    QWidget* tsImage;
    QStatusBar* sb;
    QPushButton* btnSaveToFile;
    QPlainTextEdit* mem;
    QLabel* im;
    QPushButton* btnOK;
    // Made only when the binary page is shown.
    THexView* he = nullptr;

private:
    QLabel* panels_[2];
    // Says that the text page shows only the first bytes.
    QLabel* memCut_;
};
