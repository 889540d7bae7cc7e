#pragma once
// Where the lines a cycle inserted into a channel's script went, so that a
// line can be named by its number in the script as written: a line after
// an insertion moves back by its size, a line inside one becomes the line
// that inserted it.
#include <QList>

class InsertedLines {
public:
    // `count` lines went in at `at`, the index of the first.
    void record(qsizetype at, qsizetype count) { insertions_.append({at, count}); }
    void clear() { insertions_.clear(); }

    // The number (from 1) of the script's own line that line `index` of
    // the grown script is, or that inserted it.
    int scriptLineNumber(qsizetype index) const
    {
        // The latest insertion first: the earlier ones knew the script
        // without it.
        for (auto insertion = insertions_.rbegin(); insertion != insertions_.rend(); ++insertion) {
            if (index >= insertion->at + insertion->count)
                index -= insertion->count;
            else if (index >= insertion->at)
                index = insertion->at - 1;
        }
        return static_cast<int>(index) + 1;
    }

private:
    struct Insertion {
        qsizetype at;
        qsizetype count;
    };
    QList<Insertion> insertions_;
};
