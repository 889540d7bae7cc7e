#pragma once
// What the script engine's line interpreter works with: the line a case
// carries out, and the keyword table entry that names its case.
#include "record/ZorqState.h"

#include <QByteArray>
#include <QString>

class TQVRScript;

// What a case of the line interpreter works with.
struct ScriptLine {
    int QVR;
    TZorq& tile;
    QByteArray text;      // upper-cased, arguments included
    QByteArray original;  // with the case the script gives it
    QByteArray keyword;
    char address;         // the programmer's, read once at entry
    QString& message;
    bool& stayOnLine;
};

// A script keyword, the code it stands for and the engine's case that
// carries it out.
struct ScriptKeyword {
    using Case = bool (TQVRScript::*)(ScriptLine&);
    const char* name;
    int code;
    Case run;
};
