/*
 * Builds the settings store, data module and main window in the order they depend on each other,
 * and chooses between environment and command line for the arguments.
 */
#include "Program.h"

TabrixForms CreateTabrixForms(const QStringList& arguments)
{
    TabrixForms forms;
    forms.RegSettings = std::make_unique<platform::RegistryStore>(QStringLiteral("Software\\Tabrix"));
    forms.dm = std::make_unique<Tdm>();
    // Dereferences both pointers, so the two objects above must exist first.
    forms.fTabrix = std::make_unique<TfTabrix>(*forms.dm, *forms.RegSettings, arguments);
    return forms;
}

QStringList TabrixArguments(const QStringList& commandLine)
{
    const QString handedOver = qEnvironmentVariable("TABRIX_CONNECTION");
    if (handedOver.isEmpty())
        return commandLine;
    qunsetenv("TABRIX_CONNECTION");
    return {handedOver};
}
