/*
 * Exercises the serial port class over simulated devices whose port paths it opens: raw bytes both
 * ways, failure to open, contention for the lock file, and text triggers. Input is polled with a
 * time limit or delivered through callbacks while events are processed, so lost data ends in a
 * failed expectation rather than a hang. The contention test finds the lock file of the open port
 * first, then holds that same file itself to play another program.
 */
#include "Bank.h"
#include "ComPort.h"
#include "EventLoop.h"
#include "PcScanner.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(ComPort, MovesEveryByteValueUnchanged)
{
    sim::Bank bank;
    platform::ComPort port;
    port.SetPortName(QString::fromStdString(bank.portPath()));
    port.SetBaud(115200);
    port.SetOpen(true);
    EXPECT_EQ(port.PortDisplayName(), QString::fromStdString(bank.portPath()));

    // All 256 values are sent, so bytes a terminal line may treat specially, such as 0x00, 0x0D,
    // 0x11 and 0x13, are covered.
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    bank.sendRaw(all);
    std::vector<uint8_t> got;
    // Data may come in pieces: the inner loop drains what is there, and 2 s without input ends the
    // outer one.
    while (got.size() < all.size() && port.WaitForInput(2000))
        while (port.CharReady())
            got.push_back(port.GetChar());
    EXPECT_EQ(got, all);

    port.PutBlock(all);
    for (int i = 0; i < 200 && bank.received().size() < all.size(); ++i)
        platform::WaitWithEvents(10);
    EXPECT_EQ(bank.received(), all);
}

TEST(ComPort, AMissingPortIsABadId)
{
    platform::ComPort port;
    port.SetComNumber(250);
    EXPECT_EQ(port.PortDisplayName(), "COM250");
    EXPECT_THROW(port.SetOpen(true), platform::EBadId);
    EXPECT_THROW(port.CharReady(), platform::EBadId);  // opened on first use
    // Without automatic opening the closed port is not tried again, so the error is of another
    // type.
    port.AutoOpen = false;
    EXPECT_THROW(port.CharReady(), platform::EComPortError);
}

// The lock file the serial library keeps while `device` is open.
QString lockFileOf(const QString& device)
{
    // Expects a path under /dev/: "/dev/pts/3" gives "LCK..pts_3".
    const QString name = "LCK.." + device.mid(QStringLiteral("/dev/").size()).replace('/', '_');
    for (const QString& folder : {QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"),
                                  QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"),
                                  QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
                                  QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"), QDir::tempPath()}) {
        if (QFileInfo::exists(folder + '/' + name))
            return folder + '/' + name;
    }
    return {};
}

TEST(ComPort, APortIsOpenedOnceTheLockOfItsLastUserIsGoneAndOnlyThenCalledBusy)
{
    sim::Bank bank;
    const QString device = QString::fromStdString(bank.portPath());
    platform::ComPort port;
    port.SetPortName(device);
    port.SetOpen(true);
    // Looked up while the port is open, because closing it removes the file.
    const QString lockFile = lockFileOf(device);
    ASSERT_FALSE(lockFile.isEmpty());
    port.SetOpen(false);

    {  // another program still removing its lock just after it let the port go
        // The two flags order the threads: the lock is held before the open starts, and its 100 ms
        // run from about that moment. Otherwise the open could miss the lock altogether.
        std::atomic<bool> locked = false, opening = false;
        std::thread releasing([&] {
            QLockFile lock(lockFile);
            lock.lock();
            locked = true;
            while (!opening)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        });
        while (!locked)
            std::this_thread::yield();
        opening = true;
        EXPECT_NO_THROW(port.SetOpen(true));
        // Joined before the block ends, since the thread uses the block's flags by reference.
        releasing.join();
        port.SetOpen(false);
    }
    {  // a port that stays reserved
        QLockFile lock(lockFile);
        ASSERT_TRUE(lock.tryLock(0));
        try {
            port.SetOpen(true);
            ADD_FAILURE() << "a reserved port was opened";
        } catch (const platform::EBadId& error) {
            EXPECT_STREQ(error.what(), qPrintable("Serial port " + device +
                                                  " cannot be opened: Permission error while locking the device"));
        }
    }
}

TEST(ComPort, DataTriggersTellWhatArrivedThenWhichTextCame)
{
    sim::PcScanner device;
    platform::ComPort port;
    port.SetPortName(QString::fromStdString(device.portPath()));
    QByteArray taken;
    std::vector<std::pair<uint16_t, qsizetype>> fired;  // handle, bytes taken by then
    port.OnTriggerAvail = [&](int count) {
        for (int i = 0; i < count; ++i)
            taken += static_cast<char>(port.GetChar());
    };
    port.OnTriggerData = [&](uint16_t handle) { fired.emplace_back(handle, taken.size()); };
    const uint16_t terminator = port.AddDataTrigger("\r", false);
    // The flag makes the match ignore case, so "end" is found in "END".
    const uint16_t word = port.AddDataTrigger("end", true);
    EXPECT_TRUE(port.Open());  // the first trigger opens the port
    EXPECT_NE(terminator, word);

    device.send("AB\rcd-END");
    for (int i = 0; i < 500 && taken.size() < 9; ++i)
        platform::WaitWithEvents(10);
    EXPECT_EQ(taken, "AB\rcd-END");
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].first, terminator);
    EXPECT_EQ(fired[1].first, word);
    // Each text is told only after the bytes that brought it were offered.
    EXPECT_GE(fired[0].second, 3);
    // The "\r" is the third byte, but more may have been taken with it, hence at least 3 above;
    // "END" is complete only with the ninth and last byte.
    EXPECT_EQ(fired[1].second, 9);

    // The tenth byte must still be offered as data, while the count of fired triggers stays at 2.
    port.RemoveTrigger(terminator);
    device.send("\r");
    for (int i = 0; i < 500 && taken.size() < 10; ++i)
        platform::WaitWithEvents(10);
    EXPECT_EQ(taken, "AB\rcd-END\r");
    EXPECT_EQ(fired.size(), 2u);
}

}  // namespace
