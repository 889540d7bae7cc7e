#pragma once
// An engine whose programmer 0 is in the host-driven mode with its target
// in programming mode, written in one call (a single programmer), and what
// the target's memories hold.
#include "engine/EngineFixture.h"
#include "engine/EngineTestSupport.h"

#include "RegistryFolder.h"
#include "RegistryStore.h"

#include <QDir>
#include <QFile>
#include <map>

using Bytes = std::vector<uint8_t>;

// Defines an incremental source in the test's own registry folder.
inline void defineIncremental(const QString& name, const QString& current, const QString& format)
{
    platform::RegistryStore store(QStringLiteral("Software\\Corvane\\Incremental"));
    store.WriteString(name, QStringLiteral("Current Value"), current);
    store.WriteString(name, QStringLiteral("Increment"), QStringLiteral("1"));
    store.WriteString(name, QStringLiteral("Max"), QStringLiteral("-1"));
    store.WriteString(name, QStringLiteral("Format"), format);
}

class EngineTargetTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        engine->iNumQVR = 1;
        QDir().mkpath(engine->ScriptPath);
        enterProgrammingMode(0, 1, 1);
    }

    // A new target with these page sizes on the channel's fixture, in its
    // programming mode; the bank's record starts afresh.
    void enterProgrammingMode(int QVR, int flashPage, int eepromPage)
    {
        const char address = TZorq::AddressCharOf(QVR);
        sim::TargetSpec spec;
        spec.flashPage = flashPage;
        spec.eepromPage = eepromPage;
        bank.setTarget(address, spec);
        bank.connectTarget(address, true);
        tile(QVR).DeviceFlashAlign = flashPage;
        tile(QVR).DeviceEepromAlign = eepromPage;
        ASSERT_TRUE(run(QVR, "GoKeldISPMode")) << message.toStdString();
        ASSERT_TRUE(run(QVR, "KISPISPInit")) << message.toStdString();
        bank.clearFrames();
    }

    Bytes flash(int QVR, size_t at, size_t count) const
    {
        const Bytes memory = bank.targetFlash(TZorq::AddressCharOf(QVR));
        return Bytes(memory.begin() + static_cast<ptrdiff_t>(at), memory.begin() + static_cast<ptrdiff_t>(at + count));
    }
    Bytes eeprom(int QVR, size_t at, size_t count) const
    {
        const Bytes memory = bank.targetEeprom(TZorq::AddressCharOf(QVR));
        return Bytes(memory.begin() + static_cast<ptrdiff_t>(at), memory.begin() + static_cast<ptrdiff_t>(at + count));
    }

    // A file in the script folder.
    QString scriptFile(const QString& name) const { return engine->ScriptPath + QLatin1Char('/') + name; }
    void writeScriptFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(scriptFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray readScriptFile(const QString& name) const
    {
        QFile file(scriptFile(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Data bytes of every frame of one command to programmer 0.
    std::vector<Bytes> dataOf(uint8_t command) const
    {
        std::vector<Bytes> data;
        for (const sim::Frame& frame : framesOf(bank, '0', command))
            data.push_back(frame.data);
        return data;
    }

    RegistryFolder registry;
};

// Bytes i of `count` counting from `seed`.
inline Bytes counting(size_t count, uint8_t seed = 0)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i);
    return bytes;
}
