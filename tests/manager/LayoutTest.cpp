// What an operator sees: the tiles use the window's width, texts fit their
// places, and labels underline their mnemonics instead of showing "&".
#include "ManagerFixture.h"

#include "BarcodeSetup.h"
#include "IncEdit.h"
#include "Setup.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QScrollBar>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QPushButton>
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

    // The figures whole, up to the widest a batch shows.
    panel.SetBatchSize(1000);
    panel.SetPassed(1000);
    for (const QLineEdit* figure : {panel.edTotalTested, panel.edPass, panel.edFail}) {
        const int room = figure->width() - 2 * (figure->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2);
        EXPECT_LE(figure->fontMetrics().horizontalAdvance(figure->text()), room) << figure->text().toStdString();
    }
    EXPECT_EQ(panel.edPass->text(), "1000 (100.0 %)");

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

// On an 800 x 600 screen the set-up window fits, and every control of
// every page lies inside it: in the window itself or in the part of its
// page that scrolls into view.
TEST_F(ManagerTest, EveryControlOfSetupIsReachableOnAnEightHundredBySixHundredScreen)
{
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\r\nNo of Zorq=32\r\n[Zorq Module 0]\r\nName=Left-hand station programmer 01\r\n");
    load();
    TfSetup& window = setup();
    window.FormShow();
    const QSize screen = window.screen()->availableGeometry().size();
    EXPECT_LE(window.width(), screen.width());
    EXPECT_LE(window.height(), screen.height());
    window.resize(800, 600);
    window.show();
    QApplication::processEvents();
    ASSERT_EQ(window.size(), QSize(800, 600));
    const QRect inside = window.rect();
    const auto placeIn = [](const QWidget& control, const QWidget& ancestor) {
        return QRect(control.mapTo(&ancestor, QPoint(0, 0)), control.size());
    };
    for (const QWidget* always : std::initializer_list<const QWidget*>{window.sbtnExit, window.pc, window.pc->tabBar()})
        EXPECT_TRUE(inside.contains(placeIn(*always, window))) << always->objectName().toStdString();

    for (int index = 0; index < window.pc->count(); ++index) {
        window.pc->setCurrentIndex(index);
        QApplication::processEvents();
        const auto* area = qobject_cast<const QScrollArea*>(window.pc->widget(index));
        ASSERT_NE(area, nullptr) << index;
        const QWidget& page = *area->widget();
        SCOPED_TRACE(page.objectName().toStdString());
        // Its tab is in view once chosen, and the page's view is in the window.
        const QTabBar& tabs = *window.pc->tabBar();
        EXPECT_TRUE(tabs.rect().contains(tabs.tabRect(index)));
        EXPECT_TRUE(inside.contains(placeIn(*area->viewport(), window)));
        // Each control is whole, and inside the page that scrolls.
        for (const QWidget* control : page.findChildren<QWidget*>()) {
            // A control's own parts (a spin box's edit) go with it.
            const bool partOfAnother = qobject_cast<const QComboBox*>(control->parentWidget())
                                       || qobject_cast<const QAbstractSpinBox*>(control->parentWidget());
            if (!control->isVisibleTo(&page) || control->focusPolicy() == Qt::NoFocus
                || control->objectName().startsWith(QLatin1String("qt_")) || partOfAnother)
                continue;
            SCOPED_TRACE(control->objectName().toStdString());
            EXPECT_TRUE(page.rect().contains(placeIn(*control, page)));
            EXPECT_GE(control->width(), control->minimumSizeHint().width());
            EXPECT_GE(control->height(), control->minimumSizeHint().height());
        }
    }

    // The channels' names are shown whole.
    const QTableWidget& grid = *window.sgZorq;
    const QString name = grid.item(0, 1)->text();
    EXPECT_EQ(name, "Left-hand station programmer 01");
    EXPECT_GT(grid.columnWidth(1), grid.fontMetrics().horizontalAdvance(name) + 8);
    for (int column = 0; column < grid.columnCount(); ++column)
        EXPECT_GE(grid.columnWidth(column), grid.horizontalHeader()->sectionSizeHint(column)) << column;
    window.hide();
}

}  // namespace
