#pragma once
// Tabrix made as the program makes it, with a settings store of its own:
// its message boxes are recorded and answered with OK, those that offer a
// choice by the test (one queued button per box), and its modal windows are
// answered by the test, one queued answer per window.
#include "Dialogs.h"
#include "ModalWindow.h"
#include "Program.h"
#include "QtPrinters.h"
#include "TabxLogin.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <deque>
#include <gtest/gtest.h>

class ExplorerSession {
public:
    ExplorerSession()
    {
        EXPECT_TRUE(folder.isValid());
        qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("settings")).toLocal8Bit());
        platform::SetDialogHandler([this](platform::DialogRequest& request) {
            messages << request.text;
            if (request.buttons == platform::mbOK)
                return int(platform::mbOK);
            if (choices.empty()) {
                ADD_FAILURE() << "unexpected question " << request.text.toStdString();
                return int(platform::mbNo);
            }
            const int choice = choices.front();
            choices.pop_front();
            return choice;
        });
        SetModalHandler([this](QDialog& dialog) {
            windows << dialog.objectName();
            if (answers.empty()) {
                ADD_FAILURE() << "unexpected modal window " << dialog.objectName().toStdString();
                dialog.reject();
                return int(QDialog::Rejected);
            }
            const ModalHandler answer = answers.front();
            answers.pop_front();
            return answer(dialog);
        });
    }

    ~ExplorerSession()
    {
        finish();
        SetModalHandler({});
        platform::SetDialogHandler({});
        qunsetenv("XDG_CONFIG_HOME");
    }

    ExplorerSession(const ExplorerSession&) = delete;
    ExplorerSession& operator=(const ExplorerSession&) = delete;

    // Made as the program makes them, not yet shown.
    void make(const QStringList& arguments = {})
    {
        finish();
        forms = CreateTabrixForms(arguments);
    }

    // Shown, with the connection dialog that the first showing opens
    // answered by `answer`.
    void start(const QStringList& arguments, const ModalHandler& answer)
    {
        make(arguments);
        answers.push_back(answer);
        forms.fTabrix->show();
        QCoreApplication::processEvents();
    }

    // Ends the run as the program ends: the main window stores its settings.
    void finish()
    {
        forms.fTabrix.reset();
        forms.dm.reset();
        forms.RegSettings.reset();
    }

    // The settings store as the next run reads it.
    platform::RegistryStore store() const { return platform::RegistryStore(QStringLiteral("Software\\Tabrix")); }

    QTemporaryDir folder;
    TabrixForms forms;
    QStringList messages;
    QStringList windows;
    std::deque<ModalHandler> answers;
    std::deque<int> choices;
};

// Answers a dialog by pressing its OK or Cancel button.
inline int PressOK(QDialog& dialog)
{
    dialog.accept();
    return dialog.result();
}

inline int PressCancel(QDialog& dialog)
{
    dialog.reject();
    return dialog.result();
}

// The texts of a node's children, in tree order.
inline QStringList ChildTexts(const QTreeWidgetItem* node)
{
    QStringList texts;
    for (int i = 0; node && i < node->childCount(); ++i)
        texts << node->child(i)->text(0);
    return texts;
}

// The child of that text, or null.
inline QTreeWidgetItem* Child(const QTreeWidgetItem* node, const QString& text)
{
    for (int i = 0; node && i < node->childCount(); ++i) {
        if (node->child(i)->text(0) == text)
            return node->child(i);
    }
    return nullptr;
}

// The first node of that text below `node`, in tree order; null when none.
inline QTreeWidgetItem* FindNode(QTreeWidgetItem* node, const QString& text)
{
    for (int i = 0; node && i < node->childCount(); ++i) {
        if (node->child(i)->text(0) == text)
            return node->child(i);
        if (QTreeWidgetItem* found = FindNode(node->child(i), text))
            return found;
    }
    return nullptr;
}
