// Tabrix, the database explorer. Its only argument is a connection string.
#include "Program.h"
#include "WidgetDialogs.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tabrix"));
    InstallWidgetDialogs(QStringLiteral("Tabrix"));
    TabrixForms forms = CreateTabrixForms(TabrixArguments(QApplication::arguments().mid(1)));
    forms.fTabrix->show();
    return QApplication::exec();
}
