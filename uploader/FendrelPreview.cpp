// The projects a programmer holds, read back over the link, and its whole
// store saved as a collection file.
#include "Fendrel.h"

#include "Dialogs.h"
#include "ModalWindow.h"
#include "ProgPreview.h"
#include "WaitCursor.h"
#include "link/QVRCommands.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QtEndian>

namespace {

// ReadProgrammerProjects reads this many 4-byte entries out of one page record, so the whole table
// has to fit in a single page.
constexpr int MaxEntries = ProjectAllocationTable::MaxEntries;
// The highest header page a valid entry may name.
constexpr uint16_t LastHeaderPage = 32388;
// Page numbers travel as 16 bits: no store holds more pages.
constexpr int64_t MaxStorePages = 0x10000;
// Where the programmer keeps the project it starts with (0-based, low byte
// first) in its EEPROM.
constexpr std::array<uint8_t, 3> StartupProjectRead{0x00, 0x0A, 2};

}  // namespace

// Builds the flat, read-only list that ReadProgrammerProjects fills by column index, 0 for the
// number up to 4 for the author. A change to the order of the labels has to be made there too. The
// widget is created without a parent, so the caller has to place it in a layout or otherwise take
// ownership.
QTreeWidget* TfFendrel::MakeStoreList(const char* name)
{
    auto* list = new QTreeWidget;
    list->setObjectName(QLatin1String(name));
    list->setHeaderLabels({QStringLiteral("No."), QStringLiteral("Name"), QStringLiteral("Version"),
                           QStringLiteral("Build Date"), QStringLiteral("Author")});
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return list;
}

// Reads one page of the store and tells the operator itself when that fails, so callers just give
// up without a second message. The page number is narrowed to 16 bits: 0x10000 would wrap round to
// page 0, which is why ReadProgrammerProjects refuses any store beyond MaxStorePages.
bool TfFendrel::ReadCollectionPage(int channel, char address, int page, std::array<uint8_t, PageRecord::Size>& record)
{
    if (Script->Coms->ReadPage(address, record, static_cast<uint16_t>(page)))
        return true;
    const TZorq& tile = *Script->StatusPanels[channel];
    ShowResult(tile.GetCurrentStatusCaption() + QStringLiteral("!\nFailed to Communicate to attached programmer ")
                   + MachineName(channel) + QLatin1Char('.'),
               platform::DialogType::Error);
    return false;
}

// Page 0 holds the table of projects; each entry names a header page, and the page after it holds
// the configuration. Both are read to make one row. On failure the operator has already been told,
// `count` keeps the value the caller gave it, and rows added before the failure stay in the list.
bool TfFendrel::ReadProgrammerProjects(int channel, QTreeWidget* list, int& count)
{
    // Until this read succeeds there is no store a backup could copy.
    StoredPages = 0;
    StoredProjects = 0;
    RunLine(channel, "RESETQVR");
    const TZorq& tile = *Script->StatusPanels[channel];
    if (!Script->GetSystemStatusRetried(channel)) {
        ShowResult(tile.GetCurrentStatusCaption() + QStringLiteral("!\nFailed to Communicate to attached programmer ")
                       + MachineName(channel) + QLatin1Char('.'),
                   platform::DialogType::Error);
        return false;
    }
    const char address = tile.AddressChar();
    std::array<uint8_t, PageRecord::Size> table{};
    if (!ReadCollectionPage(channel, address, 0, table))
        return false;
    // The count starts at 1 because the table's own page belongs to the store: projects of 10 and
    // 20 pages make 31, pages 0 to 30.
    int pages = 1;
    list->clear();

    // Returns false so that `return corrupt()` both tells the operator and fails the read.
    const auto corrupt = [this] {
        ShowResult(QStringLiteral("Operation: Reading Project Configuration from Programmer Internal FLASH Memory\nResult: "
                                  "FAIL\n\nThe Programmer Internal FLASH Memory appears to be corrupt.\nPlease try to "
                                  "upload the Project Collection again.\nIf the problem persists please contact Corvane "
                                  "for assistance."),
                   platform::DialogType::Error);
        return false;
    };
    std::vector<uint16_t> headers;
    // A full table has no end mark, so the entry limit ends the scan as well. The whole table is
    // checked before any project page is read.
    for (int k = 0; k < MaxEntries; ++k) {
        // An entry is two 16-bit words, low byte first: entry 3 has its words at bytes 12 and 14.
        const uint16_t first = qFromLittleEndian<quint16>(table.data() + 4 * k);
        const uint16_t second = qFromLittleEndian<quint16>(table.data() + 4 * k + 2);
        if (first == ProjectAllocationTable::EndMark)
            break;
        // The second word either repeats the first or is 0: 5 with 5 and 5 with 0 pass, while 5
        // with 6 is refused. The page limit also leaves room for the configuration page at the
        // header page plus one.
        if ((second != first && second != 0) || first > LastHeaderPage)
            return corrupt();
        headers.push_back(first);
    }
    for (size_t k = 0; k < headers.size(); ++k) {
        std::array<uint8_t, PageRecord::Size> header{};
        std::array<uint8_t, PageRecord::Size> config{};
        if (!ReadCollectionPage(channel, address, headers[k], header)
            || !ReadCollectionPage(channel, address, headers[k] + 1, config))
            return false;
        const ProjectListFields fields =
            ProjectListFields::Of(std::span(header).first<PageRecord::DataSize>(), std::span(config).first<PageRecord::DataSize>());
        // The store's page count bounds what a backup copies: a project
        // whose pages run past the last page number is a damaged store.
        if (headers[k] + int64_t(fields.pageCount) > MaxStorePages || pages + int64_t(fields.pageCount) > MaxStorePages)
            return corrupt();
        auto* row = new QTreeWidgetItem(list);
        row->setText(0, QString::number(k));
        row->setText(1, QString::fromLatin1(fields.name));
        row->setText(2, fields.version);
        row->setText(3, fields.BuildDateText(QStringLiteral(" ")));
        row->setText(4, QString::fromLatin1(fields.author));
        pages += static_cast<int>(fields.pageCount);
    }
    FitColumnToContents(list, DateColumn);
    // Set only once every project has been read. An empty but readable store still gives 1, so
    // WriteBackupFile can take 0 to mean that no store was read.
    StoredPages = pages;
    StoredProjects = static_cast<int>(headers.size());
    count = static_cast<int>(headers.size());
    return true;
}

// Asks for a file name and reports a pass. Any result of WriteBackupFile other than 1 ends
// quietly, since a failure was already explained there and a stop was the operator's own choice.
void TfFendrel::BackupToDisk(int channel, QProgressBar* bar)
{
    QFileDialog diSaveAs(this, QStringLiteral("Save Project Collection As..."), QString(),
                         QStringLiteral("Project Collection Files (*.QVC)"));
    diSaveAs.setObjectName(QStringLiteral("diSaveAs"));
    diSaveAs.setAcceptMode(QFileDialog::AcceptSave);
    diSaveAs.setDefaultSuffix(QStringLiteral("QVC"));
    diSaveAs.selectFile(QStringLiteral("*.QVC"));
    if (ShowModal(diSaveAs) != QDialog::Accepted || diSaveAs.selectedFiles().isEmpty())
        return;
    const QString file = diSaveAs.selectedFiles().constFirst();
    if (WriteBackupFile(channel, file, bar) != 1)
        return;
    const QFileInfo written(file);
    ShowResult(QStringLiteral("Operation:\tProgrammer Download\nResult:\t\tPASS\nFile Name:\t") + written.fileName()
                   + QStringLiteral("\nPath:\t\t") + QDir::toNativeSeparators(written.absolutePath()),
               platform::DialogType::Information);
}

// Writes a header followed by the store's pages in order, each as a whole record. Returns 1 when
// the file is complete, 2 on a failure already shown, and 3 when the operator stopped it.
// StoredPages and StoredProjects come from the last ReadProgrammerProjects, whichever channel that
// read, so it must have been this one.
int TfFendrel::WriteBackupFile(int channel, const QString& file, QProgressBar* bar)
{
    if (StoredPages == 0) {
        ShowResult(QStringLiteral("The programmer's store could not be read, so there is nothing to back up.\n"
                                  "Please preview the programmer again."),
                   platform::DialogType::Error);
        return 2;
    }
    // A request left over from an earlier operation would otherwise raise the abort question at
    // the first page.
    CancelRequested = false;
    TQVRComs& link = *Script->Coms;
    uint8_t error = 0;
    link.WaitForAck(cmd::RESET_ERRORS, TQVRComs::BroadcastAddress, {}, error);
    link.DelayTicks(3, true);
    const TZorq& tile = *Script->StatusPanels[channel];
    if (!CheckProgrammerStatus(channel)) {
        ShowResult(tile.GetCurrentStatusCaption() + QStringLiteral("!\nFailed to Communicate to attached programmer ")
                       + MachineName(channel) + QLatin1Char('.'),
                   platform::DialogType::Error);
        return 2;
    }

    // The backup starts up with the project the programmer starts with. A
    // programmer holds "none" and "the first" alike, as 0: the first it is.
    std::array<uint8_t, TQVRComs::BufferSize> startup{};
    if (!link.WaitForData(cmd::EEPROM_READ, tile.AddressChar(), StartupProjectRead, startup, 2, error)) {
        ShowResult(tile.GetCurrentStatusCaption() + QStringLiteral("!\nFailed to Communicate to attached programmer ")
                       + MachineName(channel) + QLatin1Char('.'),
                   platform::DialogType::Error);
        return 2;
    }
    const int startupProject = startup[0] | startup[1] << 8;
    QByteArray header(UploaderCollection::HeaderSize, '\0');
    // The header's last byte counts from 1 and stays 0 when the programmer names a project the
    // store does not hold. With 5 projects, a stored 2 becomes 3, while 65535 leaves the 0.
    if (startupProject < StoredProjects)
        header.back() = static_cast<char>(startupProject + 1);

    const WaitCursor busy;
    // Cancel and a close request ask to stop the backup, as Esc does.
    const QScopedValueRollback<bool> running(Busy, true);
    btnBack->setEnabled(false);
    btnNext->setEnabled(false);
    bar->setValue(0);
    bar->show();
    btnBackup->hide();
    // Each exit from here on has to go through this, or the navigation buttons stay disabled and
    // the backup button hidden. Busy and the wait cursor restore themselves when the function
    // ends.
    const auto done = [&](int result) {
        btnBack->setEnabled(true);
        btnNext->setEnabled(true);
        bar->hide();
        btnBackup->show();
        return result;
    };

    // The file takes the place of an older one only once every page is in
    // it: a stopped or failed backup leaves nothing half written.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        ShowResult(QStringLiteral("Unable to write the backup file '") + file + QStringLiteral("':\n") + out.errorString(),
                   platform::DialogType::Error);
        return done(2);
    }
    bar->setMaximum(StoredPages);
    // Write results are not tested one by one: QSaveFile remembers a write error, and commit()
    // then fails.
    out.write(header);
    for (int page = 0; page < StoredPages; ++page) {
        if (CancelRequested) {
            if (ShowResult(QStringLiteral("You are part way through backing up the programmer to disk.\nAre you sure you "
                                          "want to abort now?"),
                           platform::DialogType::Confirmation, platform::mbYes | platform::mbNo)
                == platform::mbYes) {
                out.cancelWriting();
                return done(3);
            }
            // Without this, a "No" would bring the same question back at the next page.
            CancelRequested = false;
        }
        bar->setValue(page + 1);
        std::array<uint8_t, PageRecord::Size> record{};
        if (!ReadCollectionPage(channel, tile.AddressChar(), page, record)) {
            out.cancelWriting();
            return done(2);
        }
        out.write(reinterpret_cast<const char*>(record.data()), record.size());
    }
    if (!out.commit()) {
        ShowResult(QStringLiteral("Unable to write the backup file '") + file + QStringLiteral("':\n") + out.errorString(),
                   platform::DialogType::Error);
        return done(2);
    }
    return done(1);
}

void TfFendrel::btnBackupClick()
{
    BackupToDisk(0, progBackup);
}

// The wait cursor lives in the inner block so that it is gone before the dialog opens. The dialog
// opens even after a failed read, with the title showing the initial count of 0.
void TfFendrel::ShowProgrammerPreview(int channel, const QString& name)
{
    TfProgPreview fProgPreview(*this, channel, name);
    {
        const WaitCursor busy;
        int count = 0;
        ReadProgrammerProjects(channel, fProgPreview.lvPrePreview, count);
        fProgPreview.grPrePreview->setTitle(QStringLiteral("Programmer Preview (%1 projects found)").arg(count));
    }
    ShowModal(fProgPreview);
}

void TfFendrel::btnPreviewClick()
{
    const QList<QTreeWidgetItem*> selected = lvMachines->selectedItems();
    if (selected.isEmpty())
        return;
    // The row index serves as the channel, so the machine list must keep its rows in channel
    // order.
    const int channel = lvMachines->indexOfTopLevelItem(selected.first());
    ShowProgrammerPreview(channel, MachineName(channel));
}
