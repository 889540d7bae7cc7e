#pragma once
// The production configuration's files: the saved ".ZQC" file and the
// working copy ".ZQ~" beside it, which every load makes afresh and the
// set-up window edits. A configuration that holds a secret (the archive's
// password, a password in the database connection) is written readable by
// its owner only.
#include <QByteArray>
#include <QString>

// Whether the configuration file holds a secret.
bool HoldsSecret(const QString& path);
// Whether this value of a configuration key is a secret.
bool IsSecretSetting(const QString& section, const QString& key, const QString& value);
// Makes an existing configuration file readable by its owner only.
bool NarrowToOwner(const QString& path);

// Writes a configuration file with `content`; owner-only when `secret`.
// A failure puts the system's reason into `reason` when given.
bool WriteConfiguration(const QString& path, const QByteArray& content, bool secret, QString* reason = nullptr);

// Copies the configuration file `source` byte for byte to `target`.
// `content` gets what was read, also when writing fails; empty when the
// source could not be read. A failure puts which file failed and why into
// `reason` when given.
bool CopyConfiguration(const QString& source, const QString& target, QByteArray& content, QString* reason = nullptr);
