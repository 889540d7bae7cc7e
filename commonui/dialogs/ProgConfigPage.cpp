/*
 * Turns the raw bytes of a programmer's configuration page into plain fields and makes display
 * texts from them. The constructor copies every value out, so the object no longer depends on the
 * buffer and a later command may refill it.
 */
#include "ProgConfigPage.h"

#include <QtEndian>

namespace {

// Day and month take one byte each; the year takes two with the high byte first, unlike the page's
// other numbers: 5, 3, 0x07, 0xD8 gives "5/3/2008".
QString dateText(const uint8_t* at)
{
    return QStringLiteral("%1/%2/%3").arg(at[0]).arg(at[1]).arg(qFromBigEndian<quint16>(at + 2));
}

}  // namespace

// The highest offset read is 24, and no length is checked here. The third hardware character sits
// apart from the first two, at 22.
ProgConfigPage::ProgConfigPage(std::span<const uint8_t> page)
    : HardwareCode(page[0]),
      MicroRevision(char(page[1])),
      Hardware1(char(page[2])),
      Hardware2(char(page[3])),
      Hardware3(char(page[22])),
      SerialNumber(qFromLittleEndian<qint32>(page.data() + 4)),
      Checksum(qFromLittleEndian<quint16>(page.data() + 8)),
      UpdateDate(dateText(page.data() + 10)),
      TestDate(dateText(page.data() + 16)),
      Updates(qFromLittleEndian<quint16>(page.data() + 20)),
      Reserved1(page[23]),
      Reserved2(page[24])
{
}

QString ProgConfigPage::HardwareTypeName(int code)
{
    switch (code) {
    case 1: return QStringLiteral("TYPE_KELDISP");
    case 2: return QStringLiteral("TYPE_FARVEX");
    case 3: return QStringLiteral("TYPE_KT3390");
    case 4: return QStringLiteral("TYPE_KELDISPLV");
    case 5: return QStringLiteral("TYPE_KELDISPS4");
    case 6: return QStringLiteral("TYPE_KELDISPS4LV");
    case 7: return QStringLiteral("TYPE_HALDOR1");
    case 20: return QStringLiteral("RQ2000");
    case 23: return QStringLiteral("QVR3");
    case 24: return QStringLiteral("VANTOR5");
    case 25: return QStringLiteral("QVR3 TAV2");
    case 26: return QStringLiteral("RQ2003");
    case 27: return QStringLiteral("Pindle");
    case 40: return QStringLiteral("QVR");
    case 71: return QStringLiteral("RQ2009");
    case 105: return QStringLiteral("QVR4 TAV1");
    case 106: return QStringLiteral("VANTOR 5 TAV3");
    case 107: return QStringLiteral("Kestro Series I/II");
    case 108: return QStringLiteral("Kestro Series III");
    default: return QStringLiteral("Unknown");
    }
}

bool ProgConfigPage::IsRQ2003B(const QString& versionText) const
{
    // The size test must come first: index 12 exists only from 13 characters on.
    return HardwareCode == 26 && versionText.size() > 12 && versionText[12] == QLatin1Char('B');
}

QString ProgConfigPage::HardwareVersion() const
{
    QString text = QChar::fromLatin1(Hardware1) + QLatin1Char('.') + QChar::fromLatin1(Hardware2);
    // A third character that is no digit, such as a zero byte, adds nothing.
    if (HasHardwareDigit())
        text += QChar::fromLatin1(Hardware3);
    return text;
}
