#include "engine/IncrementalStore.h"

#include "FileLock.h"
#include "IntConvert.h"
#include "RegistryStore.h"
#include "files/UtilsVCL.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdint>

namespace {

const QString IncrementalKey = QStringLiteral("Software\\Corvane\\Incremental");
// Another program holds the lock only for one read and one write.
constexpr int LockWaitMs = 10000;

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
    if (!lock.tryLock(LockWaitMs))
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

}  // namespace

IncrementalOutcome TakeIncrementalValue(bool step, const QString& name, QString& value)
{
    const QString file = storeFile();
    platform::FileLock lock(lockFile(file));
    if (!lock.tryLock(LockWaitMs))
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
        markChanged(file, before);
    }
    return IncrementalOutcome::Issued;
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
