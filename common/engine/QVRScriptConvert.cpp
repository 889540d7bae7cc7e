// Script arguments as file names and numbers.
#include "engine/QVRScript.h"

#include "IntConvert.h"
#include "PathResolver.h"

#include <QDir>
#include <QFileInfo>

QString TQVRScript::GetFileName(const QString& name)
{
    // Other relative names of the program resolve against the script folder
    // from now on too.
    QDir::setCurrent(ScriptPath);
    // Script names are upper-cased and may use "\": each component is
    // matched without regard to case.
    // Only a file counts: a folder of that name is no data or project file.
    const QString inScriptFolder = platform::ResolveExisting(ScriptPath, name);
    if (!inScriptFolder.isEmpty() && QFileInfo(inScriptFolder).isFile())
        return inScriptFolder;
    return name;
}

int64_t TQVRScript::HexStringToInt(const QByteArray& text)
{
    return platform::TryStrToInt64(text).value_or(-1);
}

int TQVRScript::HexToInt(const QByteArray& text, int fallback)
{
    const QByteArray upper = text.toUpper();
    const qsizetype prefix = upper.indexOf("0X");
    const QByteArray number = prefix >= 0 ? "$" + upper.mid(prefix + 2) : upper;
    return platform::TryStrToInt(number).value_or(fallback);
}
