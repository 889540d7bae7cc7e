#include "engine/IncrementalStore.h"

#include "FileLock.h"
#include "IntConvert.h"
#include "RegistryStore.h"
#include "files/UtilsVCL.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

const QString IncrementalKey = QStringLiteral("Software\\Corvane\\Incremental");

int64_t storedNumber(const platform::RegistryStore& store, const QString& source, const QString& ident, int64_t fallback)
{
    return platform::TryStrToInt64(store.ReadString(source, ident, QString()).toLatin1()).value_or(fallback);
}

// Other programs notice that the store changed by the file's size and time.
// A step that keeps the size, within the tick of the file system's clock,
// would look like no change, and they would issue the old value again: so
// every step moves the file's time on by at least a millisecond.
void markChanged(const QString& file, const QDateTime& before)
{
    if (!before.isValid())
        return;
    const QDateTime after = QFileInfo(file).lastModified();
    QFile store(file);
    if (after < before.addMSecs(1) && store.open(QIODevice::ReadWrite))
        store.setFileTime(before.addMSecs(1), QFileDevice::FileModificationTime);
}

// The store's file, its folder made: every change of the store holds the
// lock beside it.
QString storeFile()
{
    const QString file = platform::RegistryStore(IncrementalKey).fileName();
    QDir().mkpath(QFileInfo(file).path());
    return file;
}

QString lockFile(const QString& file)
{
    return file + QStringLiteral(".take");
}

// A number as the repository shows it: its default when it is missing.
QString shownNumber(const platform::RegistryStore& store, const QString& source, const QString& ident, int64_t missing,
                    int64_t unreadable)
{
    return QString::number(store.ValueExists(source, ident) ? storedNumber(store, source, ident, unreadable) : missing);
}

// Runs `change` (true when it wrote) on the store under the lock every
// program of the station takes for it. False when another program kept the
// lock, and nothing was done.
template <typename Change>
bool changeUnderLock(Change change)
{
    const QString file = storeFile();
    platform::FileLock lock(lockFile(file));
    if (!lock.tryLock(IncrementalLockWaitMs))
        return false;
    const QDateTime before = QFileInfo(file).lastModified();
    platform::RegistryStore store(IncrementalKey);
    if (change(store))
        markChanged(file, before);
    return true;
}

void writeCount(platform::RegistryStore& store, int count)
{
    store.WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), count);
}

const QString IssuedIdent = QStringLiteral("Issued");
// Ranges kept at most: a source whose value is set about often keeps the
// span of its closest ranges as one.
constexpr qsizetype MaxIssuedRanges = 32;

// "6333..6336;7000..7004"; a range that cannot be read is left out.
IssuedValues parseIssued(const QString& text)
{
    IssuedValues ranges;
    for (const QString& range : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList ends = range.split(QStringLiteral(".."));
        bool low = false;
        bool high = false;
        const qlonglong first = ends.value(0).toLongLong(&low);
        const qlonglong last = ends.value(1).toLongLong(&high);
        if (ends.size() == 2 && low && high && first <= last)
            ranges.append({first, last});
    }
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

QString issuedText(const IssuedValues& ranges)
{
    QStringList texts;
    for (const auto& [first, last] : ranges)
        texts << QStringLiteral("%1..%2").arg(first).arg(last);
    return texts.join(QLatin1Char(';'));
}

// The gap between two ranges in ascending order, 0 where they meet.
uint64_t gapBetween(const QPair<int64_t, int64_t>& lower, const QPair<int64_t, int64_t>& upper)
{
    return upper.first > lower.second ? uint64_t(upper.first) - uint64_t(lower.second) : 0;
}

// The ranges with `value` issued: a value within a step of a range (as a
// run of a counter issues them) joins it.
IssuedValues withIssued(IssuedValues ranges, int64_t value, int64_t increment)
{
    const uint64_t step = std::max<uint64_t>(1, increment < 0 ? uint64_t(0) - uint64_t(increment) : uint64_t(increment));
    ranges.append({value, value});
    std::sort(ranges.begin(), ranges.end());
    IssuedValues joined;
    for (const auto& range : ranges) {
        if (!joined.isEmpty() && gapBetween(joined.last(), range) <= step)
            joined.last().second = std::max(joined.last().second, range.second);
        else
            joined.append(range);
    }
    while (joined.size() > MaxIssuedRanges) {
        qsizetype closest = 0;
        for (qsizetype n = 1; n + 1 < joined.size(); ++n) {
            if (gapBetween(joined[n], joined[n + 1]) < gapBetween(joined[closest], joined[closest + 1]))
                closest = n;
        }
        joined[closest].second = joined[closest + 1].second;
        joined.removeAt(closest + 1);
    }
    return joined;
}

}  // namespace

int IncrementalLockWaitMs = 10000;

IncrementalOutcome TakeIncrementalValue(bool step, const QString& name, QString& value)
{
    const QString file = storeFile();
    platform::FileLock lock(lockFile(file));
    if (!lock.tryLock(IncrementalLockWaitMs))
        return IncrementalOutcome::Busy;

    const QDateTime before = QFileInfo(file).lastModified();
    platform::RegistryStore store(IncrementalKey);
    const int64_t current = storedNumber(store, name, QStringLiteral("Current Value"), 0);
    const int64_t increment = storedNumber(store, name, QStringLiteral("Increment"), 1);
    const int64_t max = storedNumber(store, name, QStringLiteral("Max"), 0);
    int64_t next = 0;
    // The value equal to Max is never issued; a negative Max has no limit.
    if (__builtin_add_overflow(current, increment, &next) || (max >= 0 && next > max))
        return IncrementalOutcome::Exhausted;

    value = Preview(store.ReadString(name, QStringLiteral("Format"), QStringLiteral("%d")), current);
    if (step) {
        store.WriteString(name, QStringLiteral("Current Value"), QString::number(next));
        store.WriteString(name, IssuedIdent,
                          issuedText(withIssued(parseIssued(store.ReadString(name, IssuedIdent, QString())), current, increment)));
        markChanged(file, before);
    }
    return IncrementalOutcome::Issued;
}

IssuedValues ReadIssuedValues(const QString& name)
{
    return parseIssued(platform::RegistryStore(IncrementalKey).ReadString(name, IssuedIdent, QString()));
}

IssuedValues ValuesIssuedAgain(const IssuedValues& issued, int64_t current, int64_t increment, int64_t max)
{
    // What the source reaches from `current` on: upwards until the value
    // after one passes the maximum, downwards without end, or the one
    // value again and again.
    int64_t lowest = current;
    int64_t highest = current;
    if (increment > 0) {
        if (max >= 0 && current > max - increment)
            return {};
        highest = max >= 0 ? max - increment : std::numeric_limits<int64_t>::max();
    } else if (increment < 0) {
        lowest = std::numeric_limits<int64_t>::min();
    } else if (max >= 0 && current > max) {
        return {};
    }
    IssuedValues again;
    for (const auto& [first, last] : issued) {
        if (last >= lowest && first <= highest)
            again.append({std::max(first, lowest), std::min(last, highest)});
    }
    return again;
}

QString IssuedValuesText(const IssuedValues& values)
{
    QStringList texts;
    for (const auto& [first, last] : values)
        texts << (first == last ? QString::number(first) : QStringLiteral("%1 to %2").arg(first).arg(last));
    if (texts.size() < 2)
        return texts.value(0);
    const QString last = texts.takeLast();
    return texts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

IncrementalSettings ReadIncrementalSettings(const platform::RegistryStore& store, const QString& name)
{
    return {
        {QStringLiteral("Description"), store.ReadString(name, QStringLiteral("Description"), QString())},
        {QStringLiteral("Current Value"), shownNumber(store, name, QStringLiteral("Current Value"), 0, 0)},
        {QStringLiteral("Increment"), shownNumber(store, name, QStringLiteral("Increment"), 1, 1)},
        {QStringLiteral("Max"), shownNumber(store, name, QStringLiteral("Max"), 100000, 0)},
        {QStringLiteral("Format"), store.ReadString(name, QStringLiteral("Format"), QStringLiteral("%u"))},
    };
}

IncrementalEdit EditIncrementalSource(const QString& name, const std::optional<IncrementalSettings>& shown,
                                      const IncrementalSettings& edited)
{
    IncrementalEdit outcome = IncrementalEdit::Written;
    const bool locked = changeUnderLock([&](platform::RegistryStore& store) {
        IncrementalSettings changes = edited;
        if (shown) {
            const IncrementalSettings stored = ReadIncrementalSettings(store, name);
            for (auto setting = edited.begin(); setting != edited.end(); ++setting) {
                if (setting.value() == shown->value(setting.key()))
                    changes.remove(setting.key());
                else if (stored.value(setting.key()) != shown->value(setting.key()))
                    outcome = IncrementalEdit::Moved;
            }
        } else if (store.SectionExists(name)) {
            outcome = IncrementalEdit::Taken;
        }
        if (outcome != IncrementalEdit::Written)
            return false;
        for (auto setting = changes.begin(); setting != changes.end(); ++setting)
            store.WriteString(name, setting.key(), setting.value());
        return !changes.isEmpty();
    });
    return locked ? outcome : IncrementalEdit::Busy;
}

IncrementalEdit WriteIncrementalCount(int count)
{
    return changeUnderLock([count](platform::RegistryStore& store) {
               writeCount(store, count);
               return true;
           })
        ? IncrementalEdit::Written
        : IncrementalEdit::Busy;
}

IncrementalEdit RemoveIncrementalSource(const QString& name, int count)
{
    return changeUnderLock([&](platform::RegistryStore& store) {
               store.EraseSection(name);
               writeCount(store, count);
               return true;
           })
        ? IncrementalEdit::Written
        : IncrementalEdit::Busy;
}
