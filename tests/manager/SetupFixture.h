#pragma once
// The set-up window over a configuration of two channels on the simulated
// bank, loaded as the program loads it; file dialogs answer with
// `chosenFile` and record their titles.
#include "ManagerFixture.h"

#include "IniFile.h"
#include "Setup.h"

#include <QTableWidget>

inline const QByteArray TwoChannels = "[General]\r\nNo of Zorq=2\r\nCOM Port=%PORT%\r\n[Zorq Module 1]\r\nAddress=1\r\n";

class SetupTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        loadOnTwoProgrammers(TwoChannels);
        messages.clear();
        SetFileDialogHandler([this](const FileDialogRequest& request) {
            asked << request.title;
            return chosenFile;
        });
    }
    void TearDown() override
    {
        SetFileDialogHandler({});
        ManagerTest::TearDown();
    }

    QString working(const QString& section, const QString& key) const
    {
        return platform::IniFile(inHome(QStringLiteral("DEFAULT.ZQ~"))).ReadString(section, key, QStringLiteral("<none>"));
    }
    QString saved(const QString& section, const QString& key) const
    {
        return platform::IniFile(inHome(QStringLiteral("DEFAULT.ZQC"))).ReadString(section, key, QStringLiteral("<none>"));
    }
    void editCell(int row, int column, const QString& text) { setup().sgZorq->item(row, column)->setText(text); }

    QString chosenFile;
    QStringList asked;
};
