// The trace file of the link: its name, and the entries of one exchange of
// each kind against a golden file with the time stamps masked.
#include "link/LinkFixture.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

QString todaysTrace(const QString& pattern)
{
    return QString(pattern).replace(QStringLiteral("%s"), QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd")));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Time stamps, the program's path and the port's name change from run to run.
QByteArray masked(QByteArray trace)
{
    QString text = QString::fromLatin1(trace);
    text.replace(QRegularExpression(QStringLiteral("^(Flush|Transmit|Receive): .*$"), QRegularExpression::MultilineOption),
                 QStringLiteral("\\1: <time>"));
    text.replace(QRegularExpression(QStringLiteral("^Starting '.*', Version (.*) at .*$"), QRegularExpression::MultilineOption),
                 QStringLiteral("Starting <program>, Version \\1 at <time>"));
    text.replace(QRegularExpression(QStringLiteral("^Com Port:[^,]*,"), QRegularExpression::MultilineOption),
                 QStringLiteral("Com Port:<port>,"));
    return text.toLatin1();
}

TEST(LinkTraceName, SetLogFileBuildsADatedPattern)
{
    struct Case {
        const char* name;
        const char* pattern;
    } cases[] = {
        {"", "Debug_%s.txt"},
        {"Trace", "Trace_%s"},
        {"/var/log/corvane/Comms.log", "/var/log/corvane/Comms_%s.log"},
        {"C:\\Logs\\Comms.log", "C:\\Logs\\Comms_%s.log"},
        {"logs/link.trace.txt", "logs/link.trace_%s.txt"},
    };
    TQVRComs link;
    EXPECT_EQ(link.LogFile(), "Debug_%s.txt");
    for (const auto& c : cases) {
        link.SetLogFile(QString::fromLatin1(c.name));
        EXPECT_EQ(link.LogFile(), QString::fromLatin1(c.pattern)) << c.name;
    }
}

class LinkTraceTest : public LinkTest {
protected:
    QTemporaryDir dir;
    QString pattern() const { return dir.filePath(QStringLiteral("Comms_%s.log")); }
};

TEST_F(LinkTraceTest, NothingIsWrittenWithoutDebug)
{
    link.SetLogFile(dir.filePath(QStringLiteral("Comms.log")));
    EXPECT_EQ(link.LogFile(), pattern());
    uint8_t error = 0;
    EXPECT_TRUE(link.WaitForAck(cmd::RESET_ERRORS, '3', {}, error));
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(LinkTraceTest, TracesEachKindOfExchange)
{
    link.SetDebug(true);
    link.SetLogFile(dir.filePath(QStringLiteral("Comms.log")));
    uint8_t error = 0;
    uint8_t reply[16]{};

    // An acknowledged exchange.
    EXPECT_TRUE(link.WaitForAck(cmd::RESET_ERRORS, '3', {}, error));
    // A data exchange with a stale reply waiting before the send.
    bank.sendRaw({0x30, 0x02, 0x06, 0x03, 0x43, 0x35});
    bank.setStatus('0', {0, 0x2E, 1, 0x40});
    EXPECT_TRUE(link.WaitForData(cmd::SYSTEM_STATUS, '0', {}, reply, 4, error));
    // A refusal, a reply from another address whose rest is thrown away, a
    // bad checksum with its recovery, and a node that never answers.
    link.Attempts = 1;
    bank.injectFault('3', {sim::Fault::Nak});
    EXPECT_FALSE(link.WaitForAck(cmd::TARGET_ON, '3', std::vector<uint8_t>{0x01}, error));
    bank.injectFault('3', {sim::Fault::WrongAddress});
    EXPECT_FALSE(link.WaitForAck(cmd::RESET_ERRORS, '3', {}, error));
    bank.injectFault('A', {sim::Fault::BadChecksum});
    EXPECT_FALSE(link.WaitForData(cmd::SYSTEM_STATUS, 'A', {}, reply, 4, error));
    EXPECT_FALSE(link.WaitForAck(cmd::RESET_ERRORS, '7', {}, error));
    // A broadcast.
    EXPECT_TRUE(link.WaitForAck(cmd::RESET_QVR, ';', std::vector<uint8_t>{0xAA, 0x55}, error));

    const QByteArray trace = masked(readFile(todaysTrace(pattern())));
    const QByteArray golden = readFile(QStringLiteral(CORVANE_TEST_DATA "/link_trace.golden"));
    EXPECT_EQ(trace.toStdString(), golden.toStdString());
}

}  // namespace
