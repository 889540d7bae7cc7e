#pragma once
// The exchanges of a target transfer in the host-driven programming mode,
// made over the engine's link through its public interface: the start and
// length words, the programmer's address pointer, and the tries of a
// command the programmer carries out on the target before it answers.
#include "engine/TargetRange.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

class TQVRScript;

// A start or length word: a number, or the name of a field of the
// cycle's row that holds one.
bool transferNumber(TQVRScript& engine, int QVR, const QByteArray& word, const TransferNumberTexts& texts,
                    int64_t& value, QString& message);

// Points the programmer at the range's first page, once it is ready
// for it: a polled write or a checksum may still keep it busy.
bool setAddressPointer(TQVRScript& engine, int QVR, const TargetRange& range, int alignment, QString& message);

// A command the programmer carries out on the target before it answers,
// tried up to the link's Attempts times. The link's own retry would send
// it again from wherever the pointer then stands: one block further on
// when the programmer carried the block out and only its reply was lost.
// So each try is a single exchange, and each try after the first waits
// until the programmer is back in its host-driven mode (a polled write or
// a checksum keeps it busy a while) and sets the pointer back to the
// block's own page.
bool exchangeOnTarget(TQVRScript& engine, int QVR, const TargetRetry& retry,
                      const std::function<bool(uint8_t& error)>& exchange, uint8_t& error);

// Polls the programmer, at a pace and asking again after a lost poll,
// until it is back in its host-driven mode; false when it stays busy
// longer than ProgrammerBusyMs, stays silent for the link's tries, or
// was reset and waits for a command.
bool waitForHostDrivenMode(TQVRScript& engine, int QVR);
