// What an operator sees: the tiles use the window's width, texts fit their
// places, and labels underline their mnemonics instead of showing "&".
#include "ManagerFixture.h"

#include "BarcodeSetup.h"
#include "IncEdit.h"
#include "Setup.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

TEST_F(ManagerTest, ThirtyTwoTilesFillTheWidthOfTheScreen)
{
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\r\nNo of Zorq=32\r\nCOM Port=%PORT%\r\n");
    load();
    ASSERT_TRUE(zorq().OpenComPort());
    // Drawn at the screen's size, which the test platform's own screen is
    // smaller than: the window is laid out and drawn without being shown.
    zorq().resize(1280, 1024);
    const QImage screen = zorq().grab().toImage();
    ASSERT_EQ(screen.size(), QSize(1280, 1024));

    const QScrollArea& area = *zorq().scrMain;
    ASSERT_FALSE(area.isHidden());
    ASSERT_GT(area.width(), 1200);
    const int room = area.viewport()->width();
    int right = 0;
    int columns = 0;
    for (int ch = 0; ch < 32; ++ch) {
        const QRect tile = zorq().Tiles[ch]->geometry();
        EXPECT_FALSE(zorq().Tiles[ch]->isHidden()) << ch;
        right = std::max(right, tile.right() + 1);
        if (tile.top() == 0)
            ++columns;
    }
    // No room for another column, and none of them off the screen.
    EXPECT_GT(columns, 4);
    EXPECT_LE(right, room);
    EXPECT_LT(room - right, zorq().Tiles[0]->width());
    EXPECT_LE(area.widget()->width(), room);
    // In reading order, row after row.
    EXPECT_EQ(zorq().Tiles[columns]->geometry().topLeft(), QPoint(0, zorq().Tiles[0]->height()));
}

TEST_F(ManagerTest, TextsFitTheirPlaces)
{
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\r\nNo of Zorq=2\r\nBatch Counting=1\r\n");
    load();

    // The batch panel's status line in each of its states.
    TBatchStats& panel = *zorq().BatchPanels[0];
    for (bool shutdown : {true, false}) {
        panel.SetShutdown(shutdown);
        for (int batch : {500, 1}) {
            panel.SetBatchSize(batch);
            panel.SetPassed(batch == 1 ? 1 : 0);
            SCOPED_TRACE(panel.labStatus->text().toStdString());
            EXPECT_LE(panel.labStatus->sizeHint().width(), panel.labStatus->width());
            EXPECT_LE(panel.labStatus->sizeHint().height(), panel.labStatus->height());
        }
    }

    // The channel grid's headings.
    const QTableWidget& grid = *setup().sgZorq;
    for (int column = 0; column < grid.columnCount() - 1; ++column)
        EXPECT_GE(grid.columnWidth(column), grid.horizontalHeader()->sectionSizeHint(column)) << column;

    // The custom pictures are listed by the states they stand for.
    ASSERT_EQ(setup().lvBitmaps->topLevelItemCount(), 18);
    EXPECT_EQ(setup().lvBitmaps->topLevelItem(0)->text(0), "Stopped 1");
    EXPECT_EQ(setup().lvBitmaps->topLevelItem(5)->text(0), "Programming 2");
    EXPECT_EQ(setup().lvBitmaps->topLevelItem(17)->text(0), "Barcode Wait 2");
}

TEST_F(ManagerTest, EveryMnemonicLeadsToAControl)
{
    TfIncEdit source;
    TfBarcodeSetup scanner(0);
    for (const QWidget* window : std::initializer_list<const QWidget*>{&source, &scanner}) {
        for (const QLabel* label : window->findChildren<QLabel*>()) {
            const QString text = label->text();
            if (text.contains(QLatin1Char('&')) && !text.contains(QLatin1String("&&"))) {
                EXPECT_NE(label->buddy(), nullptr) << text.toStdString();
            }
        }
    }
}

}  // namespace
