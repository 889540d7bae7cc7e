// Draws the tile's built-in state pictures and writes them as JPEG files:
// small/JPG_0.jpg .. small/JPG_17.jpg (175 x 140) and the same names under
// large/ (360 x 385). Pictures 2(s-1) and 2(s-1)+1 are the pair of state s.
// Run once with the pictures folder as its argument; the files it writes are
// kept in the tree and built into the program as resources.
//
//   QT_QPA_PLATFORM=offscreen make_state_pictures commonui/pictures
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <functional>
#include <jpeglib.h>

namespace {

// The error pictures depend on Slate twice: it fills their background, and brokenBoard draws its
// crack in it so that the board looks split.
const QColor Magenta(176, 0, 160);
const QColor Orange(240, 128, 0);
const QColor Blue(24, 72, 184);
const QColor Green(16, 144, 56);
const QColor Red(200, 16, 16);
const QColor Slate(56, 60, 72);
const QColor Yellow(255, 216, 0);

// An icon is drawn in a 100 x 100 box.
using Icon = std::function<void(QPainter&)>;

// An empty top, bottom or icon takes no room: render shares the height out by which of the three
// are set. The trailing default lets the braced lists in statePicture leave out the word colour
// and get white.
struct Picture {
    QColor background;
    QString top;     // words above the icon
    Icon icon;       // may be empty
    QString bottom;  // words below the icon
    QColor words = Qt::white;
};

// The part of r given in shares of its own size. Shares may go below 0 or beyond 1: drawn from
// -0.02 with width 1.04 on a 175 pixel wide picture, the result runs from -3.5 to 178.5.
QRectF fraction(const QRectF& r, double x, double y, double w, double h)
{
    return {r.left() + x * r.width(), r.top() + y * r.height(), w * r.width(), h * r.height()};
}

// Bold words, as large as fit in the box, centred.
void drawWords(QPainter& p, const QRectF& box, const QString& text, const QColor& colour)
{
    // A missing text comes with a box of height 0, so it must leave before a font size is derived
    // from that height.
    if (text.isEmpty())
        return;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // Tries pixel sizes downwards from the box height and stops at the first that fits both ways.
    // Lines break only at the \n in the text, so the longest line usually decides. If nothing
    // fits, the words are drawn at 7 pixels, the last size tried.
    for (int size = int(box.height()); size > 6; --size) {
        font.setPixelSize(size);
        const QRectF needed = QFontMetricsF(font).boundingRect(box, Qt::AlignCenter, text);
        if (needed.width() <= box.width() && needed.height() <= box.height())
            break;
    }
    p.setFont(font);
    p.setPen(colour);
    p.drawText(box, Qt::AlignCenter, text);
}

// Maps the 100 x 100 icon box onto the largest square centred in the given box. Pen widths scale
// along with the shapes. For the small WAIT picture the box is about 157 x 89, so the side is
// about 89 and one icon unit is 0.89 pixel.
void drawIcon(QPainter& p, const QRectF& box, const Icon& icon)
{
    const double side = std::min(box.width(), box.height());
    // The icon changes pen, brush and transform freely; save and restore keep that from the words
    // drawn afterwards.
    p.save();
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    p.scale(side / 100.0, side / 100.0);
    icon(p);
    p.restore();
}

QPen outline(double width = 3) { return QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// The drawing order hides the joints: fingers and thumb come first, then the palm covers their
// lower ends.
void hand(QPainter& p)
{
    p.setPen(outline());
    p.setBrush(Qt::white);
    const double fingerTops[4] = {20, 10, 13, 24};
    // Each height is 60 minus the finger's top, so all four end at y = 60, below the palm's upper
    // edge at 46.
    for (int i = 0; i < 4; ++i)
        p.drawRoundedRect(QRectF(27 + i * 12, fingerTops[i], 11, 60 - fingerTops[i]), 5.5, 5.5);
    p.save();
    // The origin moves to the base of the thumb so that the rotation turns it about that point,
    // leaning it out to the left.
    p.translate(22, 62);
    p.rotate(-40);
    p.drawRoundedRect(QRectF(-6, -26, 12, 32), 6, 6);
    p.restore();
    p.drawRoundedRect(QRectF(24, 46, 52, 46), 14, 14);
}

// The cord is drawn before the body, which covers its upper end, and the prongs likewise run two
// units into the body. The plug keeps to the left part of the box whether or not the arrow is
// drawn, so it stays in place between the two pictures of a pair.
void plug(QPainter& p, bool arrow)
{
    p.setPen(QPen(Qt::black, 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(40, 78), QPointF(40, 98));
    p.setPen(outline());
    p.setBrush(QColor(200, 200, 208));
    p.drawRect(QRectF(29, 14, 7, 22));
    p.drawRect(QRectF(44, 14, 7, 22));
    p.setBrush(QColor(48, 48, 56));
    p.drawRoundedRect(QRectF(20, 34, 40, 46), 6, 6);
    if (!arrow)
        return;
    QPolygonF shape;
    shape << QPointF(80, 10) << QPointF(98, 36) << QPointF(87, 36) << QPointF(87, 86) << QPointF(73, 86)
          << QPointF(73, 36) << QPointF(62, 36);
    p.setBrush(Yellow);
    p.drawPolygon(shape);
}

// The tip lies 48 units right of `left`, so the values 14 and 42 put it at 62 and 90, both inside
// the icon box.
void triangle(QPainter& p, double left)
{
    p.setPen(outline());
    p.setBrush(Yellow);
    p.drawPolygon(QPolygonF() << QPointF(left, 15) << QPointF(left + 48, 50) << QPointF(left, 85));
}

void tick(QPainter& p)
{
    QPainterPath path;
    path.moveTo(12, 52);
    path.lineTo(38, 80);
    path.lineTo(90, 18);
    // The same path is stroked twice: yellow 14 wide over black 22 wide leaves a black rim of 4
    // units on each side. The path is open and would be filled if a brush were set; render's
    // painter has none at this point.
    p.setPen(QPen(Qt::black, 22, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(Yellow, 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

void cross(QPainter& p)
{
    // The round caps add 9 units beyond the end points, so the cross covers 9 to 91 of the box.
    p.setPen(QPen(Qt::white, 18, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(18, 18), QPointF(82, 82));
    p.drawLine(QPointF(82, 18), QPointF(18, 82));
}

void brokenBoard(QPainter& p)
{
    p.setPen(outline(2));
    p.setBrush(QColor(24, 120, 56));
    p.drawRect(QRectF(6, 22, 88, 58));
    p.setBrush(QColor(24, 24, 24));
    p.drawRect(QRectF(34, 36, 32, 30));
    p.setPen(QPen(QColor(220, 200, 80), 2));
    // Five pins at x = 38, 44, 50, 56 and 62, above and below the chip, which spans 34 to 66.
    for (int i = 0; i < 5; ++i) {
        p.drawLine(QPointF(38 + i * 6, 30), QPointF(38 + i * 6, 36));
        p.drawLine(QPointF(38 + i * 6, 66), QPointF(38 + i * 6, 72));
    }
    QPolygonF crack;
    // The crack starts above the board and ends below it (16 to 86 against 22 to 80), so the wide
    // stroke in the background colour parts the board completely. The thin white line then marks
    // its middle.
    crack << QPointF(52, 16) << QPointF(44, 36) << QPointF(58, 50) << QPointF(46, 66) << QPointF(54, 86);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Slate, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(crack);
    p.setPen(QPen(Qt::white, 2));
    p.drawPolyline(crack);
}

void brokenLink(QPainter& p)
{
    p.setPen(outline(2));
    p.setBrush(QColor(210, 210, 216));
    p.drawRect(QRectF(2, 26, 40, 30));
    p.setBrush(QColor(40, 96, 200));
    p.drawRect(QRectF(6, 30, 32, 22));
    p.setBrush(QColor(210, 210, 216));
    p.drawRect(QRectF(17, 56, 10, 8));
    p.drawRect(QRectF(9, 64, 26, 5));
    p.setBrush(QColor(32, 40, 96));
    p.drawRoundedRect(QRectF(66, 34, 32, 24), 3, 3);
    p.setBrush(QColor(40, 220, 40));
    p.drawEllipse(QPointF(90, 40), 3, 3);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    // The two cable ends stop at x = 50 and 58; the yellow zigzag drawn last runs through this
    // gap.
    p.drawLine(QPointF(42, 46), QPointF(50, 46));
    p.drawLine(QPointF(58, 46), QPointF(66, 46));
    p.setPen(QPen(Yellow, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF() << QPointF(56, 30) << QPointF(50, 44) << QPointF(57, 48) << QPointF(51, 62));
}

void barcode(QPainter& p)
{
    p.setPen(outline(2));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6, 22, 88, 56));
    // Without a pen the bars keep their exact widths; an outline would eat into the narrow gaps.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // The widths add up to 42, so at 1.8 units each the pattern runs from x = 12 to 87.6, inside
    // the label's 6 to 94. The count is even, so the last entry is a gap and the last bar ends at
    // 82.2. Keep the sum in range when changing entries.
    const int widths[] = {2, 1, 3, 1, 1, 2, 4, 1, 2, 1, 3, 2, 1, 1, 3, 1, 2, 4, 1, 2, 1, 3};
    // Bars and gaps take turns.
    double x = 12;
    bool bar = true;
    for (int w : widths) {
        if (bar)
            p.drawRect(QRectF(x, 28, w * 1.8, 44));
        x += w * 1.8;
        bar = !bar;
    }
}

// A red banner with yellow edges across the picture.
void drawBanner(QPainter& p, const QRectF& band, const QString& text)
{
    // Half of the edge line lies inside the band, about 4% of its height, so the 12% inset below
    // keeps the words clear of it.
    p.setPen(QPen(Yellow, std::max(2.0, band.height() / 12)));
    p.setBrush(Red);
    p.drawRect(band);
    drawWords(p, band.adjusted(band.width() * 0.05, band.height() * 0.12, -band.width() * 0.05, -band.height() * 0.12),
              text, Qt::white);
}

// Lays a picture out in three rows inside a margin of 5% at the sides and 4% above and below: top
// words, icon, bottom words.
QImage render(const Picture& picture, QSize size)
{
    // encodeJpeg reads these rows directly as three bytes per pixel in red, green, blue order, so
    // the format must stay in step with it.
    QImage image(size, QImage::Format_RGB888);
    image.fill(picture.background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all(QPointF(0, 0), QSizeF(size));
    const QRectF area = all.adjusted(size.width() * 0.05, size.height() * 0.04, -size.width() * 0.05, -size.height() * 0.04);
    // With an icon the words get 30% above and 25% below, and the icon takes the rest. Without
    // one, top words get half; bottom words get a quarter beside a top text and half when alone.
    // PASS over DISCONNECT NOW thus uses 0.5 and 0.25 and leaves a quarter blank between them.
    const double topShare = picture.top.isEmpty() ? 0 : (picture.icon ? 0.3 : 0.5);
    const double bottomShare = picture.bottom.isEmpty() ? 0 : (picture.icon ? 0.25 : 0.5 - topShare / 2);
    drawWords(p, fraction(area, 0, 0, 1, topShare), picture.top, picture.words);
    if (picture.icon)
        drawIcon(p, fraction(area, 0, topShare, 1, 1 - topShare - bottomShare).adjusted(0, 4, 0, -4), picture.icon);
    drawWords(p, fraction(area, 0, 1 - bottomShare, 1, bottomShare), picture.bottom, picture.words);
    return image;
}

// An error picture: a banner over an icon, or the banner alone in the middle.
QImage renderError(const QString& banner, const Icon& icon, QSize size)
{
    // An empty Picture yields just the background; the banner and icon then go on with a second
    // painter, because they are placed by the whole picture and not by render's margins.
    QImage image = render(Picture{Slate, {}, {}, {}}, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all(QPointF(0, 0), QSizeF(size));
    if (!icon) {
        // The band is wider than the picture, which pushes its side edges outwards and leaves the
        // yellow lines above and below as the visible border.
        drawBanner(p, fraction(all, -0.02, 0.25, 1.04, 0.5), banner);
        return image;
    }
    // The banner ends at 38% of the height and the icon box begins at 42%, so the two never touch.
    drawBanner(p, fraction(all, -0.02, 0.04, 1.04, 0.34), banner);
    drawIcon(p, fraction(all, 0.05, 0.42, 0.9, 0.56), icon);
    return image;
}

// Maps the file number to its state and to the half of the pair: index 7 gives 7 / 2 = 3 and an
// odd half, so PASS with DISCONNECT NOW. States whose case ignores `first` get two identical
// pictures, so that each number still has its file.
QImage statePicture(int index, QSize size)
{
    const bool first = index % 2 == 0;
    switch (index / 2) {
    case 0:
        return render({Magenta, {}, hand, QStringLiteral("WAIT")}, size);
    case 1:
        // The lambda copies `first`, so the icon does not depend on this function's locals. Black
        // words replace the default white here.
        return render({Orange, QStringLiteral("CONNECT"), [first](QPainter& p) { plug(p, first); }, {}, Qt::black}, size);
    case 2:
        return render({Blue, QStringLiteral("AUTO\nPROGRAM"), [first](QPainter& p) { triangle(p, first ? 14 : 42); }, {}}, size);
    case 3:
        return first ? render({Green, QStringLiteral("PASS"), tick, {}}, size)
                     : render({Green, QStringLiteral("PASS"), {}, QStringLiteral("DISCONNECT\nNOW")}, size);
    case 4:
        // An empty Icon selects renderError's banner-only layout. Both branches are spelled as
        // Icon because a function name and an empty Icon share no type otherwise.
        return renderError(QStringLiteral("PROGRAMMER\nERROR"), first ? Icon(brokenBoard) : Icon(), size);
    case 5:
        return first ? render({Red, QStringLiteral("FAIL"), cross, {}}, size)
                     : render({Red, QStringLiteral("FAIL"), {}, QStringLiteral("DISCONNECT\nNOW")}, size);
    case 6:
        return renderError(QStringLiteral("COMMS\nERROR"), first ? Icon(brokenLink) : Icon(), size);
    case 7:
        return render({Magenta, {}, hand, QStringLiteral("WAITING FOR\nDATABASE")}, size);
    default:
        return render({Red, QStringLiteral("NOW SCANNING\nBARCODE"), barcode, {}}, size);
    }
}

QByteArray encodeJpeg(const QImage& image)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&errors);  // a tool: libjpeg's own exit on failure will do
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    // Given a null buffer, the library allocates and enlarges the memory itself and passes
    // ownership to the caller.
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = static_cast<JDIMENSION>(image.width());
    info.image_height = static_cast<JDIMENSION>(image.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so it is set first; the quality comes after, as the
    // defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop. Rows are fetched
    // one at a time because QImage pads them to four bytes: 175 pixels take 525 bytes but occupy
    // 528.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uchar*>(image.constScanLine(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The bytes are copied, so the library's buffer can be freed. Its address and length are final
    // only after jpeg_finish_compress.
    QByteArray bytes(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(length));
    free(buffer);
    return bytes;
}

}  // namespace

// Returns 0 when all 36 files are written, 1 at the first file that cannot be written, and 2 for a
// wrong argument count. Files written before a failure stay.
int main(int argc, char** argv)
{
    // Measuring and drawing text needs a running QGuiApplication, although no window is opened.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_state_pictures <pictures folder>\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    const struct {
        const char* folder;
        QSize size;
    } sizes[] = {{"small", QSize(175, 140)}, {"large", QSize(360, 385)}};
    for (const auto& [folder, size] : sizes) {
        // The result is not checked here; a folder that could not be made shows up as a failed
        // open below.
        root.mkpath(QString::fromLatin1(folder));
        for (int index = 0; index < 18; ++index) {
            QFile file(root.filePath(QStringLiteral("%1/JPG_%2.jpg").arg(QLatin1String(folder)).arg(index)));
            if (!file.open(QIODevice::WriteOnly) || file.write(encodeJpeg(statePicture(index, size))) < 0) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
                return 1;
            }
        }
    }
    return 0;
}
