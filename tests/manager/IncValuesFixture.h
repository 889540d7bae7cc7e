#pragma once
// The incremental repository and its edit dialog over a registry of the
// test's own: the user's messages are recorded, and the edit dialog, when
// shown, is filled in by `onEdit`. Other lines draw from INC1 in child
// processes of this test binary (`IncValuesDrawer.Draws`).
#include "Dialogs.h"
#include "IncEdit.h"
#include "IncValues.h"
#include "ModalWindow.h"
#include "RegistryStore.h"
#include "engine/IncrementalStore.h"

#include <QCoreApplication>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>

// Set in a child process that draws as another line does: the file it
// writes its values to; it stops when that file's ".stop" exists, or after
// the number of draws in DrawerCount.
inline constexpr const char* DrawerOutput = "CORVANE_INCREMENTAL_DRAWER";
inline constexpr const char* DrawerCount = "CORVANE_INCREMENTAL_DRAWS";

// Another line drawing from INC1, started.
inline void startDrawer(QProcess& drawer, const QString& output, int count = 1000000)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(DrawerOutput), output);
    environment.insert(QString::fromLatin1(DrawerCount), QString::number(count));
    drawer.setProcessEnvironment(environment);
    drawer.setProcessChannelMode(QProcess::MergedChannels);
    drawer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=IncValuesDrawer.Draws")});
}

class IncValuesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
        platform::SetDialogHandler([this](platform::DialogRequest& request) {
            messages << request.text;
            return int(platform::mbOK);
        });
        SetModalHandler([this](QDialog& window) {
            auto* editor = qobject_cast<TfIncEdit*>(&window);
            if (!editor || !onEdit)
                return int(QDialog::Rejected);
            onEdit(*editor);
            return editor->result();
        });
    }
    void TearDown() override
    {
        SetModalHandler({});
        platform::SetDialogHandler({});
        qunsetenv("XDG_CONFIG_HOME");
    }

    platform::RegistryStore store() const { return platform::RegistryStore(QStringLiteral("Software\\Corvane\\Incremental")); }

    static QString draw()
    {
        QString value;
        EXPECT_EQ(TakeIncrementalValue(true, QStringLiteral("INC1"), value), IncrementalOutcome::Issued);
        return value;
    }
    // Draws in another process: this one's view of the store is not shared.
    void drawElsewhere(int count)
    {
        QProcess drawer;
        startDrawer(drawer, settings.filePath(QStringLiteral("elsewhere.txt")), count);
        ASSERT_TRUE(drawer.waitForFinished(120000));
        EXPECT_EQ(drawer.exitCode(), 0) << drawer.readAll().toStdString();
    }

    void storeSource(int n, const QString& description, const QString& current, const QString& max)
    {
        platform::RegistryStore s = store();
        const QString section = QStringLiteral("INC%1").arg(n);
        s.WriteString(section, QStringLiteral("Description"), description);
        s.WriteString(section, QStringLiteral("Current Value"), current);
        s.WriteString(section, QStringLiteral("Increment"), QStringLiteral("1"));
        s.WriteString(section, QStringLiteral("Max"), max);
        s.WriteString(section, QStringLiteral("Format"), QStringLiteral("%d"));
    }

    QString stored(int n, const char* value) const
    {
        return store().ReadString(QStringLiteral("INC%1").arg(n), QLatin1String(value), QStringLiteral("(missing)"));
    }

    static QStringList row(const TfIncValues& dialog, int i)
    {
        QStringList texts;
        for (int column = 0; column < TfIncValues::ColumnCount; ++column)
            texts << dialog.lvIncValues->topLevelItem(i)->text(column);
        return texts;
    }

    QTemporaryDir settings;
    QStringList messages;
    // Fills in the edit dialog when it is shown; its result is the dialog's.
    std::function<void(TfIncEdit&)> onEdit;
};
