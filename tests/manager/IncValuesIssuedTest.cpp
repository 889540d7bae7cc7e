// What the edit dialog writes over a store other lines and programs draw
// from while it is open, and the values a source has issued: no value is
// issued twice unless the user confirms settings that would.
#include "IncValuesFixture.h"
#include "ManagerFixture.h"

#include "AdoQuery.h"
#include "QtPrinters.h"
#include "Setup.h"
#include "Tdm.h"
#include "files/UtilsVCL.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSet>
#include <QSpinBox>
#include <QThread>

namespace {

TEST_F(IncValuesTest, TheEditorWritesOnlyWhatWasTypedAndOnlyOverTheValuesItShowed)
{
    const QString moved = QStringLiteral("Error - INC1 was changed in the store while it was being edited (values may have been issued).\n"
                                         "Nothing was written; the list now shows what the store holds. Please edit it again.");
    const struct {
        const char* name;
        std::function<void(TfIncEdit&)> typed;
        std::function<void()> meanwhile;  // another line or program, while the editor is open
        QString current, description, message;
    } cases[] = {
        {"nothing typed while another line draws", {}, [this] { drawElsewhere(6); }, "1034", "Serial", ""},
        {"nothing typed while a channel of this program draws", {}, [] { for (int i = 0; i < 6; ++i) draw(); }, "1034", "Serial", ""},
        {"nothing typed while another program writes", {},
         [this] {
             store().WriteString(QStringLiteral("INC1"), QStringLiteral("Current Value"), QStringLiteral("1050"));
             store().WriteString(QStringLiteral("INC1"), QStringLiteral("Description"), QStringLiteral("Other"));
         },
         "1050", "Other", ""},
        {"a value typed over a store that moved", [](TfIncEdit& e) { e.SetCurrentValue(2000); }, [] { draw(); }, "1029", "Serial", moved},
        {"a value typed over a store that stood", [](TfIncEdit& e) { e.SetCurrentValue(2000); }, [] {}, "2000", "Serial", ""},
        {"a description typed while values are drawn", [](TfIncEdit& e) { e.SetDescription(QStringLiteral("Board serial")); },
         [] { draw(); }, "1029", "Board serial", ""},
        {"a description typed over one another program wrote", [](TfIncEdit& e) { e.SetDescription(QStringLiteral("Board serial")); },
         [this] { store().WriteString(QStringLiteral("INC1"), QStringLiteral("Description"), QStringLiteral("Other")); }, "1028", "Other",
         moved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store().WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 1);
        storeSource(1, QStringLiteral("Serial"), QStringLiteral("1028"), QStringLiteral("-1"));
        TfIncValues dialog;
        dialog.show();
        dialog.lvIncValues->topLevelItem(0)->setSelected(true);
        messages.clear();
        onEdit = [&c](TfIncEdit& editor) {
            if (c.typed)
                c.typed(editor);
            c.meanwhile();
            editor.btnOK->click();
        };
        dialog.btnEdit->click();
        EXPECT_EQ(stored(1, "Current Value"), c.current);
        EXPECT_EQ(stored(1, "Description"), c.description);
        EXPECT_EQ(stored(1, "Max"), "-1");
        EXPECT_EQ(messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        // The list shows what the store holds, with the row still chosen.
        EXPECT_EQ(row(dialog, 0)[2], c.current);
        EXPECT_EQ(row(dialog, 0)[1], c.description);
        EXPECT_TRUE(dialog.btnEdit->isEnabled());
    }
}

// Another line draws after the list was read: Edit offers what the store
// holds when it opens, so a value typed over that is written.
TEST_F(IncValuesTest, EditOffersWhatTheStoreHoldsWhenItOpens)
{
    store().WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 1);
    storeSource(1, QStringLiteral("Serial"), QStringLiteral("1028"), QStringLiteral("-1"));
    TfIncValues dialog;
    dialog.show();
    dialog.lvIncValues->topLevelItem(0)->setSelected(true);
    drawElsewhere(6);
    QString offered;
    onEdit = [&](TfIncEdit& editor) {
        offered = QString::number(editor.CurrentValue());
        editor.SetCurrentValue(5000);
        editor.btnOK->click();
    };
    dialog.btnEdit->click();
    EXPECT_EQ(offered, "1034");
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(stored(1, "Current Value"), "5000");
    EXPECT_EQ(row(dialog, 0)[2], "5000");
}

// A source keeps what it issued: typed settings that would issue some of
// it again, or one value to every board (the increment 0), are saved only
// once the user has confirmed them, the values named; other settings, and
// settings left as they were shown, need no question. A store an earlier
// version made keeps no record of what it issued: then the values the
// results rows carry count as issued.
TEST_F(IncValuesTest, SettingsThatWouldIssueValuesAgainAskFirstAndNameThem)
{
    const auto again = [](const char* values, const char* current, const char* increment) {
        return QStringLiteral("INC1 has already issued %1.\nWith the current value %2 and the increment %3 it would issue %1 again.")
            .arg(QLatin1String(values), QLatin1String(current), QLatin1String(increment));
    };
    const auto everyBoard = [](const char* value) {
        return QStringLiteral("With the increment 0, INC1 would issue the value %1 to every board.").arg(QLatin1String(value));
    };
    const struct {
        const char* name;
        std::function<void(TfIncEdit&)> typed;
        QString asked;  // empty: no question
        const char* current;
        const char* increment;
    } cases[] = {
        {"set below what was issued", [](TfIncEdit& e) { e.SetCurrentValue(6042); }, again("6333 to 6336", "6042", "1"), "6042", "1"},
        {"set into what was issued", [](TfIncEdit& e) { e.SetCurrentValue(6335); }, again("6335 to 6336", "6335", "1"), "6335", "1"},
        {"set above what was issued", [](TfIncEdit& e) { e.SetCurrentValue(7000); }, {}, "7000", "1"},
        {"counting down from here", [](TfIncEdit& e) { e.spInc->setValue(-1); }, again("6333 to 6336", "6337", "-1"), "6337", "-1"},
        {"set below, with a maximum short of the rest",
         [](TfIncEdit& e) {
             e.SetCurrentValue(6000);
             e.SetMaxValue(6335);
         },
         again("6333 to 6334", "6000", "1"), "6000", "1"},
        {"one value to every board", [](TfIncEdit& e) { e.spInc->setValue(0); }, everyBoard("6337"), "6337", "0"},
        {"an issued value to every board",
         [](TfIncEdit& e) {
             e.SetCurrentValue(6334);
             e.spInc->setValue(0);
         },
         everyBoard("6334"), "6334", "0"},
        {"only the description typed", [](TfIncEdit& e) { e.SetDescription(QStringLiteral("Board serial")); }, {}, "6337", "1"},
    };
    for (const bool kept : {true, false}) {
        for (const bool confirmed : {false, true}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << c.name << (confirmed ? ", confirmed" : ", refused")
                                                << (kept ? "" : ", a store without its record"));
                store().EraseSection(QStringLiteral("INC1"));
                store().WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 1);
                storeSource(1, QStringLiteral("Serial"), QStringLiteral("6333"), QStringLiteral("-1"));
                for (const char* issued : {"6333", "6334", "6335", "6336"})
                    ASSERT_EQ(draw(), issued);
                TfIncValues dialog;
                if (!kept) {
                    // As an earlier version left the store; the rows the
                    // scripts read the serials back into carry them.
                    store().EraseSection(QStringLiteral("INC1"));
                    storeSource(1, QStringLiteral("Serial"), QStringLiteral("6337"), QStringLiteral("-1"));
                    dialog.IssuedInResults = [](const QString& source) {
                        return source == QLatin1String("INC1") ? IssuedValues{{6333, 6336}} : IssuedValues{};
                    };
                }
                dialog.show();
                dialog.lvIncValues->topLevelItem(0)->setSelected(true);
                messages.clear();
                platform::SetDialogHandler([&](platform::DialogRequest& request) {
                    messages << request.text;
                    return int(confirmed ? platform::mbYes : platform::mbNo);
                });
                int result = -1;
                onEdit = [&](TfIncEdit& editor) {
                    c.typed(editor);
                    editor.btnOK->click();
                    result = editor.result();
                };
                dialog.btnEdit->click();

                const bool saved = c.asked.isEmpty() || confirmed;
                EXPECT_EQ(messages, c.asked.isEmpty() ? QStringList()
                                                      : QStringList(c.asked + QStringLiteral("\n\nSave these settings all the same?")));
                EXPECT_EQ(result, saved ? int(QDialog::Accepted) : int(QDialog::Rejected));
                EXPECT_EQ(stored(1, "Current Value"), saved ? c.current : "6337");
                EXPECT_EQ(stored(1, "Increment"), saved ? c.increment : "1");
            }
        }
    }
    // A new source counting by 0 asks too.
    platform::SetDialogHandler([this](platform::DialogRequest& request) {
        messages << request.text;
        return int(platform::mbNo);
    });
    TfIncValues dialog;
    dialog.show();
    messages.clear();
    onEdit = [](TfIncEdit& editor) {
        editor.SetCurrentValue(5);
        editor.SetMaxValue(10);
        editor.spInc->setValue(0);
        editor.btnOK->click();
    };
    dialog.btnAdd->click();
    EXPECT_EQ(messages, QStringList(QStringLiteral("With the increment 0, INC2 would issue the value 5 to every board.\n\n"
                                                   "Save these settings all the same?")));
    // What a source issued is kept with it; a value taken without a step
    // was not issued.
    store().EraseSection(QStringLiteral("INC1"));
    storeSource(1, QStringLiteral("Serial"), QStringLiteral("10"), QStringLiteral("-1"));
    for (int n = 0; n < 3; ++n)
        draw();
    QString value;
    ASSERT_EQ(TakeIncrementalValue(false, QStringLiteral("INC1"), value), IncrementalOutcome::Issued);
    store().WriteString(QStringLiteral("INC1"), QStringLiteral("Current Value"), QStringLiteral("100"));
    draw();
    EXPECT_EQ(IssuedValuesText(ReadIssuedValues(QStringLiteral("INC1"))), "10 to 12 and 100");
}

// The repository of the program itself, over a store an earlier version
// made (no record of what it issued): the values of the source that the
// results rows carry, where the channel's script reads back the serial it
// wrote into the board, count as issued.
TEST_F(ManagerTest, AStoreWithoutItsRecordAsksFromTheSerialsTheResultsRowsCarry)
{
    bank.addProgrammer('0');
    QByteArray script;
    QString message;
    ASSERT_TRUE(ScrambleScript({";QSFHeader", "GetUniqueId", "KISPEepromWrite 0x20 4 DWORD #INC1#",
                                "KISPEepromRead 0x20 4 DWORD @ProgStatus.Serial_Number", "SetDB @STATUS=PASS"},
                               script, message));
    writeFile(QStringLiteral("Scripts/SERIAL.QSF"), script);
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\nNo of Zorq=1\nCOM Port=%PORT%\n[Zorq Module 0]\nScript File=SERIAL.QSF\n");
    load();
    ASSERT_TRUE(zorq().DatabaseOk);
    platform::AdoQuery sql(forms.dm->ado);
    sql.SetSQL(QStringLiteral("ALTER TABLE ProgStatus ADD COLUMN Serial_Number INTEGER"));
    sql.ExecSQL();
    for (int serial = 1000; serial <= 1005; ++serial) {
        sql.SetSQL(QStringLiteral("INSERT INTO ProgStatus (Status, Serial_Number) VALUES ('PASS', :serial)"));
        sql.SetParameter(QStringLiteral("serial"), serial);
        sql.ExecSQL();
    }
    platform::RegistryStore store(QStringLiteral("Software\\Corvane\\Incremental"));
    store.WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 1);
    for (const auto& [name, value] : {std::pair{"Current Value", "1006"}, std::pair{"Increment", "1"}, std::pair{"Max", "-1"},
                                      std::pair{"Format", "%d"}})
        store.WriteString(QStringLiteral("INC1"), QLatin1String(name), QLatin1String(value));

    // The current value set back to 1000 from the set-up's repository.
    onModal = [](QDialog& window) {
        if (auto* repository = qobject_cast<TfIncValues*>(&window)) {
            repository->ReadReg();
            repository->lvIncValues->topLevelItem(0)->setSelected(true);
            repository->btnEdit->click();
        } else if (auto* editor = qobject_cast<TfIncEdit*>(&window)) {
            editor->SetCurrentValue(1000);
            editor->btnOK->click();
            return editor->result();
        }
        return int(QDialog::Rejected);
    };
    messages.clear();
    setup().miIncClick();
    EXPECT_EQ(messages, QStringList(QStringLiteral("INC1 has already issued 1000 to 1005.\nWith the current value 1000 and the increment 1 "
                                                   "it would issue 1000 to 1005 again.\n\nSave these settings all the same?")));
    EXPECT_EQ(platform::RegistryStore(QStringLiteral("Software\\Corvane\\Incremental")).ReadString(QStringLiteral("INC1"), QStringLiteral("Current Value"), QString()),
              "1006");
}

// A child process of the test below: another line drawing serial numbers.
TEST(IncValuesDrawer, Draws)
{
    const QString output = qEnvironmentVariable(DrawerOutput);
    if (output.isEmpty())
        GTEST_SKIP() << "runs only as a child of the editor's tests";
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const int count = qEnvironmentVariableIntValue(DrawerCount);
    for (int i = 0; i < count && !QFile::exists(output + QStringLiteral(".stop")); ++i) {
        QString value;
        ASSERT_EQ(TakeIncrementalValue(true, QStringLiteral("INC1"), value), IncrementalOutcome::Issued);
        file.write(value.toLatin1() + '\n');
        file.flush();
    }
}

TEST_F(IncValuesTest, TwoDrawersAndTheEditorNeverIssueAValueTwice)
{
    store().WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 1);
    storeSource(1, QStringLiteral("Serial"), QStringLiteral("1000"), QStringLiteral("-1"));
    QProcess drawers[2];
    QString outputs[2];
    for (int n = 0; n < 2; ++n) {
        outputs[n] = settings.filePath(QStringLiteral("drawer%1.txt").arg(n));
        startDrawer(drawers[n], outputs[n]);
    }
    // The editor is used once both lines draw.
    const QDeadlineTimer started(120000);
    const auto drawing = [&] { return QFile(outputs[0]).size() > 0 && QFile(outputs[1]).size() > 0; };
    while (!drawing() && !started.hasExpired())
        QThread::msleep(5);
    ASSERT_TRUE(drawing());

    TfIncValues dialog;
    dialog.show();
    int64_t typed = 10000000;
    for (int round = 0; round < 20; ++round) {
        dialog.lvIncValues->topLevelItem(0)->setSelected(true);
        onEdit = [](TfIncEdit& editor) { editor.btnOK->click(); };
        dialog.btnEdit->click();
        // A typed value far above what the lines draw: stored only if no
        // value was drawn since the editor showed the list's value.
        typed += 1000000;
        onEdit = [typed](TfIncEdit& editor) {
            editor.SetCurrentValue(typed);
            editor.btnOK->click();
        };
        dialog.btnEdit->click();
    }
    for (int n = 0; n < 2; ++n) {
        QFile(outputs[n] + QStringLiteral(".stop")).open(QIODevice::WriteOnly);
        ASSERT_TRUE(drawers[n].waitForFinished(120000));
        EXPECT_EQ(drawers[n].exitCode(), 0) << drawers[n].readAll().toStdString();
    }

    QList<int64_t> all;
    for (const QString& output : outputs) {
        QFile file(output);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Each line's own values only ever go up: a counter set back shows.
        int64_t last = -1;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            const int64_t value = line.toLongLong();
            EXPECT_GT(value, last);
            last = value;
            all << value;
        }
    }
    EXPECT_EQ(QSet<int64_t>(all.begin(), all.end()).size(), all.size());
}

}  // namespace
