#pragma once
// Points the registry stand-in at a folder of the test's own while it lives.
#include <QByteArray>
#include <QTemporaryDir>

class RegistryFolder {
public:
    RegistryFolder() : old_(qgetenv("XDG_CONFIG_HOME")) { qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit()); }
    ~RegistryFolder() { qputenv("XDG_CONFIG_HOME", old_); }
    RegistryFolder(const RegistryFolder&) = delete;
    RegistryFolder& operator=(const RegistryFolder&) = delete;

private:
    QTemporaryDir dir_;
    QByteArray old_;
};
