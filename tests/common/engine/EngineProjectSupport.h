#pragma once
// Projects for the engine tests: configuration pages built byte by byte,
// the data block a programmer must receive for a project, and an engine
// whose script folder holds collection and project files.
#include "engine/EngineFixture.h"
#include "ProjectBuilder.h"

#include <QDir>
#include <initializer_list>
#include <utility>

using Bytes = std::vector<uint8_t>;

// A configuration page with the given bytes at their offsets, 0 elsewhere.
inline sim::PageData configWith(std::initializer_list<std::pair<int, uint8_t>> bytes)
{
    sim::PageData config(138, 0);
    for (const auto& [at, value] : bytes)
        config[static_cast<size_t>(at)] = value;
    return config;
}

// The configuration page of a project as a store holds it (its name and
// data block checksum filled in).
inline sim::PageData configPageOf(sim::Project project)
{
    project.headerPage = 0;
    return sim::storeImage({project}).at(2);
}

// Bytes 32-137 of the configuration: what LOAD_CONFIG and the
// auto-programming commands carry.
inline Bytes blockOf(const sim::PageData& configPage)
{
    return Bytes(configPage.begin() + 32, configPage.begin() + 138);
}

inline Bytes blockOf(const sim::Project& project)
{
    return blockOf(configPageOf(project));
}

// A 16-bit page number, high byte first, as the page form sends it.
inline Bytes pageBytes(uint16_t page)
{
    return {static_cast<uint8_t>(page >> 8), static_cast<uint8_t>(page & 0xFF)};
}

class EngineProjectTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        QDir().mkpath(engine->ScriptPath);
    }

    // A file in the script folder.
    QString writeScriptFile(const QString& name, const Bytes& bytes)
    {
        const QString path = engine->ScriptPath + QLatin1Char('/') + name;
        sim::writeFile(path.toStdString(), bytes);
        return path;
    }

    // Project lines never stay on their line.
    bool run(int QVR, const QByteArray& line)
    {
        const bool passed = EngineTest::run(QVR, line);
        EXPECT_FALSE(stay) << line.constData();
        return passed;
    }
};
