// Device signatures as text.
#include "engine/QVRScript.h"

#include "files/UtilsVCL.h"

QString TQVRScript::FormatSignature(int64_t signature)
{
    // No 4-digit width; a negative value prints all the digits it needs.
    int digits = 2;
    if (signature > 0xFFFFFFFFFFFFLL)
        digits = 14;
    else if (signature > 0xFFFFFFFFLL)
        digits = 12;
    else if (signature > 0xFFFFFF)
        digits = 8;
    else if (signature >= 256)
        digits = 6;
    return gIntToHex(QStringLiteral("0x"), digits, signature);
}
