// Starts Mirelo as the program does and saves a picture of each page of the
// set-up window, of the login window and of the password window, for a look
// by eye.
//
//   mireloshot <picture folder> [Mirelo's arguments ...]
//
// The pictures are "setup-<N>-<page>.png", "login.png" and "password.png".
// Message boxes are printed on stderr and answered with their first
// button. Run it under Xvfb (xvfb-run) with CORVANE_HOME naming the
// program's folder.
#include "Dialogs.h"
#include "Login.h"
#include "Program.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <cstdio>

namespace {

bool Save(QWidget& window, const QString& file)
{
    window.show();
    window.raise();
    QApplication::processEvents();
    if (window.grab().save(file, "PNG"))
        return true;
    std::fprintf(stderr, "mireloshot: cannot save %s\n", qPrintable(file));
    return false;
}

int FirstButton(int buttons)
{
    for (int button = 1; button <= buttons; button <<= 1) {
        if (buttons & button)
            return button;
    }
    return platform::mbOK;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mirelo"));
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: mireloshot <picture folder> [Mirelo's arguments ...]\n");
        return 2;
    }
    const QDir pictures(arguments[1]);
    platform::SetDialogHandler([](platform::DialogRequest& request) {
        std::fprintf(stderr, "mireloshot: message: %s\n", qPrintable(request.text));
        return FirstButton(request.buttons);
    });
    QObject application;
    MireloForms forms = CreateMireloForms(&application, arguments.mid(2));
    if (forms.fZorq->Terminated()) {
        std::fprintf(stderr, "mireloshot: Mirelo ended at start-up\n");
        return 1;
    }
    forms.fZorq->show();
    bool saved = true;
    TfSetup& setup = *forms.fSetup;
    setup.FormShow();
    for (int page = 0; page < setup.pc->count(); ++page) {
        setup.pc->setCurrentIndex(page);
        saved &= Save(setup, pictures.filePath(QStringLiteral("setup-%1-%2.png").arg(page + 1).arg(setup.pc->widget(page)->objectName())));
    }
    setup.hide();
    saved &= Save(*forms.fLogin, pictures.filePath(QStringLiteral("login.png")));
    forms.fLogin->hide();
    TfModPass password(forms.fZorq.get());
    saved &= Save(password, pictures.filePath(QStringLiteral("password.png")));
    return saved ? 0 : 1;
}
