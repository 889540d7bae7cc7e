// The blob viewer: bytes shown as text, hex and picture, and saved to a file
// byte for byte, also when they come from a table's blob column.
#include "DataWindowFixture.h"

#include "HexView.h"
#include "TabxTables.h"
#include "TabxViewBlob.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLocale>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

namespace {

// Opens the blob viewer on bytes passed in directly and on a blob column of a table, and checks
// its tabs, panels and saved files. The viewer runs modally, so a test queues its answers in
// session.answers beforehand; an answer inspects the open viewer, may queue another for the file
// prompt, and finally presses OK. Checks inside an answer run only if its window appears, which is
// why some tests also require the queue to be empty at the end.
QByteArray EveryByte()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    // The explicit length keeps the leading zero from ending the literal and also takes in its
    // terminating zero, so the total is 256 + 8 = 264 bytes.
    return bytes + QByteArray("\0\xFF\x80 end", 8);
}

QByteArray Picture(const char* format)
{
    // Width and height differ, so a picture with its sides swapped would be noticed.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QString Panel(const TfViewBlob& viewer, int panel)
{
    // The panels are the status bar's labels in child order: 0 holds the size and 1 the position
    // in the hex view.
    return viewer.sb->findChildren<QLabel*>().value(panel)->text();
}

bool TabShown(const TfViewBlob& viewer, QWidget* page)
{
    return viewer.pc->isTabVisible(viewer.pc->indexOf(page));
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

class BlobViewer : public testing::Test {
protected:
    ExplorerSession session;

    // The viewer's answer: `look` sees it while it is shown.
    void answerViewer(std::function<void(TfViewBlob&)> look)
    {
        // The answer runs after this function has returned, so it holds its own copy of look;
        // anything look refers to must live until the viewer closes.
        session.answers.push_back([look](QDialog& dialog) {
            auto* viewer = qobject_cast<TfViewBlob*>(&dialog);
            EXPECT_NE(viewer, nullptr);
            // The expectation above does not stop the test, so this check avoids a null pointer
            // and the dialog is still answered.
            if (viewer)
                look(*viewer);
            return PressOK(dialog);
        });
    }

    void answerFilePrompt(const QString& path)
    {
        session.answers.push_back([path](QDialog& dialog) {
            qobject_cast<QFileDialog*>(&dialog)->selectFile(path);
            return int(QDialog::Accepted);
        });
    }
};

TEST_F(BlobViewer, HexViewShowsTheBytesAndSavesThemUnchanged)
{
    const QByteArray bytes = EveryByte();
    const QString saved = session.folder.filePath(QStringLiteral("blob.bin"));
    answerViewer([&](TfViewBlob& viewer) {
        EXPECT_TRUE(TabShown(viewer, viewer.tsText));
        EXPECT_TRUE(TabShown(viewer, viewer.tsHexView));
        EXPECT_FALSE(TabShown(viewer, viewer.tsImage));
        EXPECT_EQ(viewer.pc->currentWidget(), viewer.tsText);
        // One character per byte: zeros and bytes above 0x7F must neither shorten nor merge the
        // text.
        EXPECT_EQ(viewer.mem->toPlainText().size(), bytes.size());
        EXPECT_EQ(Panel(viewer, 0), QStringLiteral("Size = 264 (0x0108)"));
        ASSERT_NE(viewer.he, nullptr);
        // With 16 bytes to a row, row 15 and column 15 are offset 15 * 16 + 15 = 255.
        viewer.he->SetCurrentCell(15, 15);
        EXPECT_EQ(Panel(viewer, 1), QStringLiteral("255 (0x00FF)"));
        // The prompt's answer is queued before the click, because the click opens the prompt while
        // the viewer is still being answered.
        answerFilePrompt(saved);
        viewer.btnSaveToFile->click();
    });
    TfViewBlob::Display(bytes, voText | voBinary);
    EXPECT_EQ(FileBytes(saved), bytes);
    EXPECT_TRUE(session.answers.empty());
}

TEST_F(BlobViewer, TheSizeHasAtLeastFourHexDigits)
{
    // Four digits are a minimum and not a limit: 16 is padded to 0x0010, while 70000 needs five
    // digits, 0x11170.
    for (const auto& [size, text] : {std::pair {0, "Size = 0 (0x0000)"}, {16, "Size = 16 (0x0010)"}, {70000, "Size = 70000 (0x11170)"}}) {
        answerViewer([text = QString::fromLatin1(text)](TfViewBlob& viewer) { EXPECT_EQ(Panel(viewer, 0), text); });
        TfViewBlob::Display(QByteArray(size, '\x7F'), voText | voBinary);
    }
    // A null value still opens the viewer, with empty text.
    answerViewer([](TfViewBlob& viewer) { EXPECT_TRUE(viewer.mem->toPlainText().isEmpty()); });
    TfViewBlob::Display(QVariant(), voText | voBinary);
}

TEST_F(BlobViewer, ALargeBlobShowsEveryByteInHexAndItsStartAsText)
{
    // The repeat count makes the blob at least 16 bytes longer than the text limit, whatever the
    // remainder of the division by 5.
    QByteArray bytes = QByteArray("line\n").repeated(TfViewBlob::MemoBytes / 5 + 4);
    bytes[bytes.size() - 1] = '\xEE';
    answerViewer([&](TfViewBlob& viewer) {
        EXPECT_EQ(viewer.mem->toPlainText().size(), TfViewBlob::MemoBytes);
        const QStringList notes = [&] {
            QStringList shown;
            for (const QLabel* label : viewer.tsText->findChildren<QLabel*>())
                shown << label->text();
            return shown;
        }();
        EXPECT_EQ(notes, QStringList({QStringLiteral("The first %1 of %2 bytes are shown as text; the binary view shows every byte.")
                                          .arg(QLocale().toString(TfViewBlob::MemoBytes), QLocale().toString(bytes.size()))}));
        ASSERT_NE(viewer.he, nullptr);
        // The division rounds up, so a last row that is only partly filled is counted.
        EXPECT_EQ(viewer.he->RowCount(), (bytes.size() + 15) / 16);
        // The last byte, from the keyboard.
        viewer.pc->setCurrentWidget(viewer.tsHexView);
        // Ctrl+End moves to the last byte, whose offset is the size minus one.
        QTest::keyClick(viewer.he, Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(Panel(viewer, 1), QStringLiteral("%1 (0x%2)").arg(bytes.size() - 1).arg(QString::number(bytes.size() - 1, 16).toUpper()));
    });
    TfViewBlob::Display(bytes, voText | voBinary);
    EXPECT_TRUE(session.answers.empty());
}

TEST_F(BlobViewer, OnlyABitmapShowsAsAPicture)
{
    answerViewer([](TfViewBlob& viewer) {
        EXPECT_FALSE(TabShown(viewer, viewer.tsText));
        EXPECT_TRUE(TabShown(viewer, viewer.tsImage));
        EXPECT_EQ(viewer.im->pixmap().size(), QSize(4, 3));
        // Only the picture was asked for, so no hex view is created.
        EXPECT_EQ(viewer.he, nullptr);
    });
    TfViewBlob::Display(Picture("BMP"), voImage);
    // A JPEG is refused with an exception before a window opens, so the window count stays at the
    // one from the bitmap.
    EXPECT_THROW(TfViewBlob::Display(Picture("JPG"), voImage), std::runtime_error);
    EXPECT_EQ(session.windows.size(), 1);
}

using BlobField = DataWindowTest;

TEST_P(BlobField, ABlobOfATableSavesByteForByte)
{
    Exec(server() ? QStringLiteral("CREATE TABLE Pictures (Id integer PRIMARY KEY, Data bytea)")
                  : QStringLiteral("CREATE TABLE Pictures (Id INTEGER PRIMARY KEY, Data BLOB)"));
    const QByteArray bytes = EveryByte();
    Exec(QStringLiteral("INSERT INTO Pictures (Id, Data) VALUES (1, :data)"), {{QStringLiteral("data"), bytes}});
    auto* table = new TfMDITable(window());
    // PostgreSQL folds unquoted names to lower case, so the table created as Pictures is found
    // there as pictures.
    table->SetTableName(server() ? QStringLiteral("pictures") : QStringLiteral("Pictures"));
    table->show();
    table->DataSet->FetchAll();
    EXPECT_EQ(cell(*table->DataSet, 0, 1), QStringLiteral("(BLOB)"));
    EXPECT_FALSE(table->DataSet->flags(table->DataSet->index(0, 1)) & Qt::ItemIsEditable);

    table->grid->setCurrentIndex(table->DataSet->index(0, 0));
    // The signal is emitted by hand so that the menu updates its items without being opened.
    emit table->pm->aboutToShow();
    EXPECT_FALSE(table->miViewBlob->isVisible());
    table->grid->setCurrentIndex(table->DataSet->index(0, 1));
    emit table->pm->aboutToShow();
    EXPECT_TRUE(table->miViewBlob->isVisible());

    const QString saved = session.folder.filePath(QStringLiteral("field.bin"));
    // The outer answer handles the viewer and queues the inner one for the file prompt its button
    // opens. The references stay valid because both run during the trigger below.
    session.answers.push_back([&](QDialog& dialog) {
        auto& viewer = static_cast<TfViewBlob&>(dialog);
        session.answers.push_back([&saved](QDialog& prompt) {
            qobject_cast<QFileDialog*>(&prompt)->selectFile(saved);
            return int(QDialog::Accepted);
        });
        viewer.btnSaveToFile->click();
        return PressOK(dialog);
    });
    table->miData->trigger();
    EXPECT_EQ(FileBytes(saved), bytes);
    EXPECT_TRUE(session.messages.isEmpty()) << session.messages.join(QLatin1Char('\n')).toStdString();
}

// Each test of the suite runs once per backend, and server() tells the two apart inside it.
INSTANTIATE_TEST_SUITE_P(Backends, BlobField, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

}  // namespace
