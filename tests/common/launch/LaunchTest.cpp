// Starting another program and waiting for it: arguments travel as they
// are, the program's folder is its working folder, a program that cannot
// start is a failure, and a running instance is raised instead.
#include "Process.h"
#include "launch/ExecuteAndWait.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    lines.removeLast();
    return lines;
}

QString uniqueInstanceName(const char* test)
{
    return QStringLiteral("corvane-test-%1-%2").arg(QLatin1String(test)).arg(QCoreApplication::applicationPid());
}

TEST(ExecuteAndWait, ArgumentsArriveAsTheyWereGiven)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out file.txt"));
    const QStringList arguments{
        QStringLiteral("C:\\Plant Files\\Line 1.ZQC"), QStringLiteral("\"quoted\" text"), QStringLiteral("it's"),
        QStringLiteral("/COMPORT=3"), QStringLiteral("$HOME; echo no shell"), QStringLiteral("")};
    ASSERT_EQ(ExecuteAndWait(uniqueInstanceName("args"), QStringLiteral(CORVANE_ARGSECHO), QStringList{out} + arguments), LaunchResult::Ended);
    const QStringList lines = linesOf(out);
    ASSERT_EQ(lines.size(), arguments.size() + 1);
    EXPECT_EQ(lines.first(), QFileInfo(QStringLiteral(CORVANE_ARGSECHO)).absolutePath());
    EXPECT_EQ(lines.mid(1), arguments);
}

TEST(ExecuteAndWait, AProgramThatCannotStartIsAFailure)
{
    QTemporaryDir dir;
    EXPECT_EQ(ExecuteAndWait(uniqueInstanceName("missing"), dir.filePath(QStringLiteral("no-such-program")), {}), LaunchResult::NotStarted);
    // A file that is not a program does not start either.
    QFile text(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a program\n");
    text.close();
    EXPECT_EQ(ExecuteAndWait(uniqueInstanceName("missing"), text.fileName(), {}), LaunchResult::NotStarted);
}

TEST(ExecuteAndWait, ARunningInstanceIsRaisedAndNothingStarts)
{
    QTemporaryDir dir;
    const QString name = uniqueInstanceName("raise");
    platform::SingleInstance running(name);
    ASSERT_TRUE(running.Listen());
    QSignalSpy raised(&running, &platform::SingleInstance::RaiseRequested);

    const QString out = dir.filePath(QStringLiteral("out.txt"));
    EXPECT_EQ(ExecuteAndWait(name, QStringLiteral(CORVANE_ARGSECHO), {out}), LaunchResult::AlreadyRunning);
    EXPECT_TRUE(raised.count() == 1 || raised.wait(5000));
    EXPECT_FALSE(QFile::exists(out));

    // A second instance under the same name is refused; once the first has
    // gone the name is free again.
    platform::SingleInstance second(name);
    EXPECT_FALSE(second.Listen());
}

TEST(SingleInstance, TheNameIsFreeOnceTheInstanceHasGone)
{
    const QString name = uniqueInstanceName("free");
    {
        platform::SingleInstance first(name);
        ASSERT_TRUE(first.Listen());
    }
    EXPECT_FALSE(platform::RaiseRunningInstance(name));
    platform::SingleInstance next(name);
    EXPECT_TRUE(next.Listen());
}

}  // namespace
