// Starts Tabrix on a connection string, connects, expands schema tree nodes
// and saves a screenshot of the main window, for a look by eye.
//
//   tabrixshot <connection string> <screenshot.png> [step ...]
//
// A step is a node text, looked for in the tree as it stands (the first
// match in tree order) and expanded; "open:<table>" opens a table window;
// "sql:<text>" runs the text in the query window that the connect opened
// ("\n" in it a line break). Run it under Xvfb (xvfb-run) or on the
// offscreen platform.
#include "ModalWindow.h"
#include "Program.h"
#include "TabxDataSet.h"
#include "TabxQuery.h"
#include "TabxTables.h"
#include "WidgetDialogs.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTreeWidget>
#include <cstdio>

namespace {

QTreeWidgetItem* Find(QTreeWidgetItem* node, const QString& text)
{
    for (int i = 0; i < node->childCount(); ++i) {
        if (node->child(i)->text(0) == text)
            return node->child(i);
        if (QTreeWidgetItem* found = Find(node->child(i), text))
            return found;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: tabrixshot <connection string> <screenshot.png> [node text ...]\n");
        return 2;
    }
    InstallWidgetDialogs(QStringLiteral("Tabrix"));
    // The connection dialog is answered with OK.
    SetModalHandler([](QDialog& dialog) {
        dialog.accept();
        return dialog.result();
    });
    TabrixForms forms = CreateTabrixForms({arguments[1]});
    TfTabrix& window = *forms.fTabrix;
    window.show();
    QApplication::processEvents();
    if (!window.LoggedIn()) {
        std::fprintf(stderr, "tabrixshot: not connected\n");
        return 1;
    }
    auto* query = qobject_cast<TfMDIQuery*>(window.mdi->subWindowList().value(0));
    for (const QString& text : arguments.mid(3)) {
        if (text.startsWith(QLatin1String("sql:")) && query) {
            query->memSQL->setPlainText(text.mid(4).replace(QStringLiteral("\\n"), QStringLiteral("\n")));
            query->Refresh(false);
            query->DataSet->FetchAll();
            window.mdi->setActiveSubWindow(query);
            continue;
        }
        if (text.startsWith(QLatin1String("open:"))) {
            auto* table = new TfMDITable(window);
            table->SetTableName(text.mid(5));
            table->show();
            continue;
        }
        QTreeWidgetItem* found = Find(window.tvDetails->invisibleRootItem(), text);
        if (!found) {
            std::fprintf(stderr, "tabrixshot: no node '%s'\n", qPrintable(text));
            return 1;
        }
        found->setExpanded(true);
        window.tvDetails->setCurrentItem(found);
    }
    QApplication::processEvents();
    if (!window.grab().save(arguments[2], "PNG")) {
        std::fprintf(stderr, "tabrixshot: cannot save %s\n", qPrintable(arguments[2]));
        return 1;
    }
    return 0;
}
