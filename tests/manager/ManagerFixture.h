#pragma once
// The manager made as the program makes it, in a base folder, a settings
// folder and a temporary folder of its own: the test writes its
// configuration files, its programmers answer on a simulated bank, its
// message boxes are answered with OK and recorded, its modal windows are
// recorded and closed at once, and the documents it opens are recorded.
#include "AdoQuery.h"
#include "Bank.h"
#include "BatchStats.h"
#include "Dialogs.h"
#include "DocumentViewer.h"
#include "EventLoop.h"
#include "ModalWindow.h"
#include "Program.h"
#include "WorkingFolder.h"
#include "ZorqTile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        useHome(QStringLiteral("home"));
        qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("settings")).toLocal8Bit());
        temp = root.filePath(QStringLiteral("tmp"));
        QDir().mkpath(temp);
        qputenv("TMPDIR", temp.toLocal8Bit());
        platform::SetDialogHandler([this](platform::DialogRequest& request) {
            messages << request.text;
            return int(platform::mbOK);
        });
        SetModalHandler([this](QDialog& window) {
            modals << window.objectName();
            return onModal ? onModal(window) : int(QDialog::Rejected);
        });
        platform::SetDocumentViewer([this](const QString& path) {
            documents << path;
            return true;
        });
    }

    void TearDown() override
    {
        closeForms();
        platform::SetDialogHandler({});
        SetModalHandler({});
        platform::SetDocumentViewer({});
        platform::SetTickSource({});
        qunsetenv("CORVANE_HOME");
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("TMPDIR");
    }

    // The link's time-outs never run out: every reply is waited for,
    // however slowly a loaded machine delivers it. For programmers that
    // all answer.
    static void stopTheClock()
    {
        platform::SetTickSource([] { return 0u; });
    }

    // The base folder from now on: a folder of that name in the test's own.
    void useHome(const QString& name)
    {
        home = root.filePath(name);
        QDir().mkpath(home);
        qputenv("CORVANE_HOME", home.toLocal8Bit());
    }

    QString inHome(const QString& name) const { return QDir(home).filePath(name); }

    // A file in the base folder; "%PORT%" stands for the bank's port.
    void writeFile(const QString& name, QByteArray text) const
    {
        text.replace("%PORT%", QByteArray::fromStdString(bank.portPath()));
        QDir().mkpath(QFileInfo(inHome(name)).absolutePath());
        QFile file(inHome(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QByteArray readFile(const QString& name) const
    {
        QFile file(inHome(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Started as the program starts: the start-up sequence has run inside
    // the splash window's modal loop when this returns.
    void start(const QStringList& arguments = {}) { forms = CreateMireloForms(&application, arguments); }

    // Made without the splash window and with the start-up timer stopped:
    // the test runs the start-up steps itself.
    void create(const QStringList& arguments = {})
    {
        closeForms();
        forms.dm = std::make_unique<Tdm>();
        forms.fZorq = std::make_unique<TfZorq>(&application, *forms.dm, arguments);
        forms.fZorq->timerStartup->stop();
        forms.fSetup = new TfSetup(*forms.fZorq);
        forms.fZorq->AttachSetup(forms.fSetup);
        forms.fLogin = std::make_unique<TfLogin>(*forms.fZorq);
        forms.fZorq->fLogin = forms.fLogin.get();
    }

    // Made as by create, the configuration loaded once, as the start-up
    // sequence's first step does.
    void load(const QStringList& arguments = {})
    {
        create(arguments);
        forms.fZorq->ReadData();
    }

    // Programmers 0 and 1 on the bank and `configuration` as the program's
    // own, loaded as by load.
    void loadOnTwoProgrammers(const QByteArray& configuration)
    {
        bank.addProgrammer('0');
        bank.addProgrammer('1');
        writeFile(QStringLiteral("DEFAULT.ZQC"), configuration);
        load();
    }

    // The forms go in the reverse order of their making, then the link and
    // the scanner port, as when the program ends.
    void closeForms()
    {
        {
            MireloForms closing = std::move(forms);
        }
        qDeleteAll(application.findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly));
    }

    TfZorq& zorq() { return *forms.fZorq; }
    // Status and Error_Message of the rows of a channel's programmer,
    // oldest first.
    QStringList rowsOf(const QString& programmer)
    {
        platform::AdoQuery rows(forms.dm->ado);
        rows.SetSQL(QStringLiteral("SELECT Status, Error_Message FROM ProgStatus WHERE QVR = :qvr ORDER BY Id"));
        rows.SetParameter(QStringLiteral("qvr"), programmer);
        rows.Open();
        QStringList seen;
        for (; !rows.Eof(); rows.Next())
            seen << rows.Fields(0).AsString() + QLatin1Char('|') + rows.Fields(1).AsString();
        return seen;
    }
    TfSetup& setup() { return *forms.fSetup; }
    TZorq& record(int channel) { return zorq().Tiles[channel]->Record(); }

    QTemporaryDir root;
    WorkingFolder workingFolder;  // the scripts move into their folder, inside `root`
    QString home;
    // The temporary folder of the program.
    QString temp;
    sim::Bank bank;
    QObject application;  // owns the link and the scanner port
    MireloForms forms;
    QStringList messages;
    // The object names of the windows run modally, in order.
    QStringList modals;
    // Answers a modal run; unset, the window is rejected at once.
    std::function<int(QDialog&)> onModal;
    QStringList documents;
};
