#pragma once
// What a programmer says about itself in the first 32 bytes of its
// configuration page (the page the READTOPFLASH line reads): hardware type,
// micro revision, hardware version, serial number, checksum, update and
// test dates, update count and two reserved bytes.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <span>

struct ProgConfigPage {
    static constexpr int Size = 32;

    // `page` holds at least Size bytes.
    explicit ProgConfigPage(std::span<const uint8_t> page);

    int HardwareCode = 0;
    char MicroRevision = 0;
    char Hardware1 = 0;
    char Hardware2 = 0;
    // Shown only when it is a digit.
    char Hardware3 = 0;
    // -1 (all bits set) when the serial number was erased.
    int32_t SerialNumber = 0;
    uint16_t Checksum = 0;
    QString UpdateDate;  // "day/month/year" as the programmer keeps them
    QString TestDate;
    int Updates = 0;
    int Reserved1 = 0;
    int Reserved2 = 0;

    // The name of a hardware type code; "Unknown" for codes without one.
    static QString HardwareTypeName(int code);
    // An RQ2003 unit running RQ2000B firmware: type 26 with a firmware
    // version text whose 13th character is "B".
    bool IsRQ2003B(const QString& versionText) const;
    bool HasHardwareDigit() const { return Hardware3 >= '0' && Hardware3 <= '9'; }
    // "1.2", or "1.23" with a third digit.
    QString HardwareVersion() const;
};
