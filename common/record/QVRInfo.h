#pragma once
// The programmer models on the line, their display names, the family whose
// analogue readings use the 9.766 scale, and the minimum firmware version
// of each model.
#include <QString>
#include <cstdint>

// The model, learnt from the last letter of the firmware version reply.
// Codes above ptNotKnown behave like ptNotKnown.
enum TProgTypes : uint8_t {
    ptRQ2000A = 0,
    ptQVR3 = 1,
    ptVANTOR5 = 2,
    ptRQ2003 = 3,
    ptQVR3TAV2 = 4,
    ptPindle = 5,
    ptRQ2009 = 6,
    ptQVR4TAV1 = 7,
    ptVANTOR5TAV3 = 8,
    ptKestro = 9,
    ptKestro3 = 10,
    ptBarcode = 11,  // the barcode multiplexer that shares the line
    ptQVR = 12,
    ptNotKnown = 13,
};

// Where the firmware messages send an operator with questions.
inline constexpr char SupportEmail[] = "support@corvane.example";

// The lowest firmware version the suite works with for that model: section
// "Versions" of Corvane.ini in the folder above the program's, else the
// built-in default; 0.0 for models without one.
double GetMinVersion(TProgTypes type);

QString GetProgDescription(TProgTypes type);

bool IsQVR3Family(TProgTypes type);

// The model a display name stands for; names it does not know give ptVANTOR5.
TProgTypes ProgDescToType(const QString& description);
