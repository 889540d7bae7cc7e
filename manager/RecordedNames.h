#pragma once
// The names the channels record in the results rows: each channel's name
// up to its "@". A channel whose name records nothing would write rows of
// no programmer; two that record one name would share rows, claims and
// batch reports.
#include <QString>
#include <QStringList>

struct RecordedNameFault {
    int channel = -1;      // the first channel at fault; -1 when there is none
    bool unnamed = false;  // it records no name; else one an earlier channel records
    QString recorded;      // the name it records
};

// The first channel, in order, whose name records nothing or what an
// earlier channel records (case aside).
RecordedNameFault FindRecordedNameFault(const QStringList& names);
