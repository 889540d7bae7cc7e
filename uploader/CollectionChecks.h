#pragma once
// What a collection asks of the programmer it goes into: a programmer model
// that can take projects built for another, the models that hold one
// project or a chain of two only, and the project features that need newer
// programmer firmware than the attached one may run.
#include "files/ProjectStore.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <span>

// A project built for `project` may go into a programmer of type
// `attached`: the same type, or one of the few pairs that share a firmware.
bool IsCompatibleProgType(TProgTypes project, TProgTypes attached);

// Models whose store takes one project, or two chained together.
bool TakesOneProjectOrAChain(TProgTypes type);

// A firmware version text ("3.07") as a number; none when it is no number.
std::optional<double> VersionValue(const QString& text);

// The warnings, in the order the operator sees them, for one project whose
// header and configuration records are given, on a programmer of type
// `attached` running firmware `version`.
QStringList FeatureWarnings(std::span<const uint8_t, PageRecord::DataSize> header,
                            std::span<const uint8_t, PageRecord::DataSize> config, double version, TProgTypes attached);
