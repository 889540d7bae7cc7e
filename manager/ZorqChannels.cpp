// The channels' tiles and batch panels: made by the first configuration
// load, reused by every later one, shown for the channels in use and laid
// out in as many columns as the window is wide (at least four), or in
// pairs with their batch panels; laid out again whenever the window's
// width changes.
#include "ZorqMain.h"

#include "BatchStats.h"
#include "ConfigReader.h"
#include "Setup.h"
#include "ZorqTile.h"

#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace {

constexpr QSize TileSize(185, 245);
constexpr QSize LargeTileSize(370, 490);

}  // namespace

TZorqTile* TfZorq::tileFor(int n)
{
    if (!Tiles[n]) {
        Tiles[n] = new TZorqTile(scrMain->widget());
        Tiles[n]->setObjectName(QStringLiteral("Zorq%1").arg(n));
        QVRScript->StatusPanels[n] = &Tiles[n]->Record();
        connect(Tiles[n], &TZorqTile::ConnectClick, this, &TfZorq::ZorqConnectClick);
        connect(Tiles[n], &TZorqTile::MouseDown, this,
                [this](QObject* Sender, Qt::MouseButton Button) { Zorq1MouseDown(Sender, Button); });
    }
    return Tiles[n];
}

void TfZorq::buildChannels()
{
    const ConfigReader config = configuration();
    for (int n = 0; n < MaxChannels; ++n) {
        TZorqTile* tile = tileFor(n);
        TZorq& record = tile->Record();
        record.SendBarcodeCommand = QVRScript->ScannerSendCommand;
        placeChannel(n);
        if (n >= ChannelCount) {
            tile->hide();
            if (BatchPanels[n])
                BatchPanels[n]->hide();
            continue;
        }
        tile->show();
        record.SetIdent(n);
        const QString section = QStringLiteral("Zorq Module %1").arg(n);
        const QString enabled = config.Text(section, QStringLiteral("Enabled"), QStringLiteral("Enabled"));
        record.SetEnabled(enabled == QLatin1String("Enabled"));
        record.SetMachineName(config.Text(section, QStringLiteral("Name"), QStringLiteral("QVR%1").arg(n + 1)));
        // A node without an address character would talk to nobody, or to
        // every programmer at once.
        record.SetAddressNode(config.IntegerWhere(section, QStringLiteral("Address"), n,
                                                  [](int node) { return TZorq::AddressCharOf(node) != 0; }));
        fSetup_->SetChannelRow(n, record.GetMachineName(), record.AddressNode(), enabled,
                               config.Text(section, QStringLiteral("Script File"), QStringLiteral("Default.qsf")));
    }
    updateScrollArea();
}

void TfZorq::placeChannel(int n)
{
    if (BatchCounting) {
        if (!BatchPanels[n])
            BatchPanels[n] = new TBatchStats(scrMain->widget());
        loadBatchCounters(n);
        if (n < ChannelCount)
            BatchPanels[n]->show();
    } else if (BatchPanels[n]) {
        BatchPanels[n]->hide();
    }
    positionChannel(n);
}

int TfZorq::channelColumns(int width) const
{
    // As many as the window is wide, room kept for the vertical scroll bar,
    // and at least four, so a narrow window still shows the familiar grid.
    const int room = scrMain->contentsRect().width() - scrMain->verticalScrollBar()->sizeHint().width();
    return std::max(4 * TileSize.width() / width, room / width);
}

void TfZorq::positionChannel(int n)
{
    TZorqTile* tile = Tiles[n];
    if (BatchCounting) {
        // Tile-and-panel pairs side by side.
        const int columns = channelColumns(2 * TileSize.width());
        tile->setGeometry(QRect(QPoint(n % columns * 2 * TileSize.width(), n / columns * TileSize.height()), TileSize));
        if (BatchPanels[n])
            BatchPanels[n]->move(tile->x() + tile->width(), tile->y());
        return;
    }
    if (ChannelCount >= 3 || FirstActivation) {
        const int columns = channelColumns(TileSize.width());
        tile->setGeometry(QRect(QPoint(n % columns * TileSize.width(), n / columns * TileSize.height()), TileSize));
    } else {
        tile->resize(TileSize);
        placeLargeTile(n);
    }
}

void TfZorq::placeLargeTile(int n)
{
    TZorqTile* tile = Tiles[n];
    if (ChannelCount == 1)
        tile->setGeometry(QRect(QPoint(0, 0), LargeTileSize));
    else if (ChannelCount == 2)
        tile->setGeometry(QRect(QPoint(n % 4 * LargeTileSize.width(), n / 4 * LargeTileSize.height()), LargeTileSize));
}

void TfZorq::layoutChannels()
{
    for (int n = 0; n < MaxChannels; ++n) {
        if (Tiles[n])
            positionChannel(n);
    }
    updateScrollArea();
}
