#pragma once
// Gives the process back the working folder it had when this was made.
// A script line makes the script folder the working folder; when that is a
// test's temporary folder, the tests after it would otherwise run in a
// folder that no longer exists (and the programs they start fail there).
#include <QDir>
#include <QString>

class WorkingFolder {
public:
    WorkingFolder() : saved_(QDir::currentPath()) {}
    ~WorkingFolder() { QDir::setCurrent(saved_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    QString saved_;
};
