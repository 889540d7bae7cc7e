#pragma once
// Free helpers shared by the programming programs: the script file format
// (scrambling and the checksum line), the field splitter used on script and
// configuration lines, number and byte conversions, the programmer's date
// record, the command-line switch lookup and the default scanner settings.
//
// Script and device-library texts are 8-bit bytes (QByteArray), so every
// byte and every checksum is the file's own.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <span>

// --- Script files --------------------------------------------------------

// The byte that scrambles script files and device libraries. Chosen so that
// scrambled text and scrambled line ends never hold a line-end byte.
inline constexpr uint8_t ScrambleKey = 0x1B;

// A text list's lines: split at CR LF, CR or LF; a final line end starts no
// further line.
QList<QByteArray> SplitLines(const QByteArray& text);
// The lines' text, each line followed by CR LF.
QByteArray JoinLines(const QList<QByteArray>& lines);

// Scrambles or unscrambles a list of lines in place: the whole text, line
// ends included, goes through the key byte and is split into lines again.
void EncodeDecode(QList<QByteArray>& lines);

// Checks the checksum line ("CRC" and the checksum, read as an integer) of an
// unscrambled script text; `message` says what was found.
bool ValidateScript(const QByteArray& text, QString& message);

// The script file for plain lines: the lines with their checksum line
// appended, scrambled. False, with a message, when a byte of the text would
// scramble into a line end and so not survive reading.
bool ScrambleScript(const QList<QByteArray>& lines, QByteArray& file, QString& message);

// --- Text and numbers ----------------------------------------------------

// The n-th field (from 1) of a text split at every occurrence of the
// delimiter; empty when n is below 1, past the last field, or the
// delimiter is empty.
QByteArray gGetWord(const QByteArray& text, int field, const QByteArray& delimiter);
QString gGetWord(const QString& text, int field, const QString& delimiter);

// The text with the first occurrence of `from` replaced by `to`.
QByteArray ReplaceString(const QByteArray& text, const QByteArray& from, const QByteArray& to);
QString ReplaceString(const QString& text, const QString& from, const QString& to);

// Prefix and upper-case hexadecimal digits, at least `width` of them (at
// most 16); width -1 chooses 2, 4, ... 14 digits by the value's size.
QString gIntToHex(const QString& prefix, int width, int64_t value);

// A number through a format from the settings: literal text, "%%" and one
// integer conversion (flags, width, precision, "L" or "ll" to read all 64
// bits, one of d i u x X o). Values above 4294967295, formats of any other
// shape and empty results give the plain decimal text.
QString Preview(const QString& format, int64_t value);

// Hexadecimal pairs into bytes; a final odd character is ignored. False,
// with nothing written, when a pair is not hexadecimal or the buffer cannot
// hold every byte.
bool StringToBuffer(const QByteArray& hexText, std::span<uint8_t> buffer);

// The two bytes of a 16-bit value exchanged: in place, and as a result.
void swapWord(uint16_t& value);
uint16_t swappedWord(uint16_t value);

// First and last address of the block of a power-of-two alignment that
// holds the address; an alignment of 0 counts as 1.
uint32_t AlignStartAddress(uint32_t address, uint32_t alignment);
uint32_t AlignEndAddress(uint32_t address, uint32_t alignment);

// --- Dates ---------------------------------------------------------------

// The day that stands for "no date": day 0 of the date-time values.
QDateTime ZeroDateTime();

// A programmer's 8-byte date: "P", day, month, year (low byte first), hour,
// minute, second; or else a little-endian double counting days since
// 30 December 1899. Impossible dates give ZeroDateTime(). The result holds
// the recorded fields as they are (UTC, no zone conversion).
QDateTime gByteDateTimeToDT(std::span<const uint8_t, 8> bytes);

// --- Program environment -------------------------------------------------

// Looks for NAME=value among the program's arguments (the program path
// excluded): the part before the first "=" is compared upper-cased with
// `name`, which must be given in upper case. On a match `value` gets the
// text between the first and the second "=", as typed.
bool FindSwitch(const QString& name, QString& value);
bool FindSwitch(const QStringList& arguments, const QString& name, QString& value);

// Writes the three default barcode scanner definitions into the user's
// "Software\Corvane\Barcode" key unless scanners are already set up.
void SetDefaultScanners();
