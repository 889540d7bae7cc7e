#pragma once
// The status tile of one programmer channel, 185 x 245 pixels: the
// programmer's name, a blinking state picture, the status line, the error
// line, the barcode, the firmware version, the script and its time and, in
// operator connect mode, a Connect button. The tile owns the channel's
// record and only shows it: everyone else (the engine included) reads and
// writes the record, and the tile redraws when the record says so.
#include "record/ZorqState.h"

#include <QFrame>
#include <QList>
#include <QImage>
#include <vector>

class QLabel;
class QPushButton;

class TZorqTile : public QFrame {
    Q_OBJECT
public:
    explicit TZorqTile(QWidget* parent = nullptr);

    TZorq& Record() { return record_; }
    const TZorq& Record() const { return record_; }

    // Custom state pictures in the built-in order (the pair of state s at
    // 2(s-1)); none selects the built-in pictures. The list stays the
    // host's; a new list shows from the next change of picture or size.
    const QList<QImage>* GetImageList() const { return imageList_; }
    void SetImageList(const QList<QImage>* list) { imageList_ = list; }

    // The tile's own caption, drawn in its middle: "Disabled" while the
    // channel is disabled.
    QString Caption() const { return caption_; }

    // The firmware version label, hidden until the host shows it.
    QLabel* labVersion() const { return labVersion_; }

    // The channel index that the tile and each of its controls carry, so a
    // handler finds the channel from whichever control was clicked; -1 for
    // anything else.
    static int TagOf(const QObject* control);

signals:
    // The operator pressed the Connect button.
    void ConnectClick(int QVR);
    // A mouse press on the tile or one of its controls (not the Connect
    // button); Sender is the control pressed, pos is in its coordinates.
    void MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint pos);
    // A double click on the tile or one of its text lines.
    void DblClick(QObject* Sender);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where a control sits on a tile of the design size, and which tile
    // edges it keeps its distance to when the tile is resized.
    enum Anchor { AnchorLeft = 1, AnchorTop = 2, AnchorRight = 4, AnchorBottom = 8 };
    struct Placement {
        QWidget* control;
        QRect design;
        int anchors;
        bool sizeToText;
    };

    QLabel* addLabel(const char* name, QRect design, int anchors, bool sizeToText, Qt::Alignment alignment);
    void render();
    void GetImage(int index);
    QImage pictureAt(int index, bool large) const;
    void bringFlashPictureToFront();
    void placeChildren();
    // The error line as much of the error text as fits its one line.
    void showErrorLine();
    void forwardMouse(QObject* sender, QMouseEvent* event);

    TZorq record_;
    const QList<QImage>* imageList_ = nullptr;
    QString caption_;
    // The whole error text; its line shows what fits, its hint all of it.
    QString errorText_;
    // Picture index and Image1 width of the last picture load.
    int pictureIndex_ = -1;
    int pictureWidth_ = 0;
    std::vector<Placement> placements_;

    // The controls, named after the system's own names as their objectName.
    QLabel* image1_ = nullptr;
    QLabel* image2_ = nullptr;
    QLabel* labName_ = nullptr;
    QLabel* labStatus_ = nullptr;
    QLabel* labBarcode_ = nullptr;
    QLabel* labCurrentStatus_ = nullptr;
    QLabel* labVersion_ = nullptr;
    QLabel* labScript_ = nullptr;
    QLabel* labScriptTime_ = nullptr;
    QPushButton* sbtnConnect_ = nullptr;
    QLabel* labErrorMess_ = nullptr;
};
