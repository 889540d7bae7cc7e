// The results database as an ODBC data source of the current user, so that
// report tools reach it by name. Registered through unixODBC's installer
// library when it is there; nothing is shown whatever happens.
#include "ZorqMain.h"

#include "Tdm.h"

#include <QFile>
#include <QFileInfo>
#include <QLibrary>

namespace {

// unixODBC's odbcinst.h: BOOL SQLConfigDataSource(HWND, WORD, LPCSTR, LPCSTR).
using ConfigDataSource = int (*)(void* parent, unsigned short request, const char* driver, const char* attributes);
constexpr unsigned short AddUserDataSource = 1;  // ODBC_ADD_DSN
// The name the SQLite ODBC driver is registered under.
constexpr char SqliteDriver[] = "SQLite3";

}  // namespace

void TfZorq::SetODBCDSN()
{
    const QString database = DefaultDatabasePath();
    if (!QFileInfo::exists(database))
        return;
    QLibrary installer(QStringLiteral("odbcinst"), 2);
    const auto configure = reinterpret_cast<ConfigDataSource>(installer.resolve("SQLConfigDataSource"));
    if (!configure)
        return;
    // Each attribute ends with a zero byte, the list with an empty one.
    QByteArray attributes;
    for (const QByteArray& attribute : {QByteArray("DSN=ac_mirelo"), QByteArray("DESCRIPTION=Mirelo Access Interface Database"),
                                        "Database=" + QFile::encodeName(database)})
        attributes += attribute + '\0';
    attributes += '\0';
    // The library stays loaded: unloading it would strand the memory it
    // keeps for its own settings.
    configure(nullptr, AddUserDataSource, SqliteDriver, attributes.constData());
}
