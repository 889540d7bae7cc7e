#pragma once
// The program entry's objects, made in its order: the settings store below
// Software\Tabrix, the data module, the main window. Tests make them the
// same way.
#include "RegistryStore.h"
#include "Tabx.h"
#include "TabxDataModule.h"

#include <QStringList>
#include <memory>

// Destroyed in the reverse order of their making: the main window stores
// its settings while the store still exists.
struct TabrixForms {
    std::unique_ptr<platform::RegistryStore> RegSettings;
    std::unique_ptr<Tdm> dm;
    std::unique_ptr<TfTabrix> fTabrix;
};

// `arguments` are the program's arguments without the program path.
TabrixForms CreateTabrixForms(const QStringList& arguments);

// The arguments the program works with: a connection string handed over in
// the environment (TABRIX_CONNECTION, as Mirelo passes it, so that no
// password shows on the command line) takes the place of the command
// line's, whose passwords are masked. The variable is cleared, so nothing
// started from here inherits it.
QStringList TabrixArguments(const QStringList& commandLine);
