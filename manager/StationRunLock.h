#pragma once
// Which programs of this station are running. Every running Mirelo of the
// station holds the station's run file shared; one that takes it alone
// knows that no other program of the station runs, and so that no other
// program owns the station's open rows. The system lets go of the file
// when its holder ends, however it ends.
#include <QString>
#include <functional>

class StationRunLock {
public:
    explicit StationRunLock(const QString& path);
    ~StationRunLock();
    StationRunLock(const StationRunLock&) = delete;
    StationRunLock& operator=(const StationRunLock&) = delete;

    // The run file of this station's identity, beside it in the registry store.
    static QString StationRunFile();

    // Joins the station's running programs: runs `whileAlone` first when no
    // other program holds the file (and no other can join meanwhile), then
    // holds it shared. True when `whileAlone` ran; an exception from it
    // still leaves the file held shared. May be called again.
    bool Join(const std::function<void()>& whileAlone);

private:
    // Takes the file shared, waiting a little for one that holds it alone.
    void share();
    QString path_;
    int fd_ = -1;
};
