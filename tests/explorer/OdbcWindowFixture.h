#pragma once
// Tabrix connected through an ODBC driver (one a test, as OdbcDrivers.h
// names them) to a database of the test's own.
#include "OdbcDrivers.h"
#include "TabrixWindows.h"

class OdbcWindowTest : public OdbcDriverTest {
protected:
    void SetUp() override
    {
        OdbcDriverTest::SetUp();
        if (IsSkipped())
            return;
        session.start({database->ConnectionString()}, PressOK);
        ASSERT_TRUE(window().LoggedIn()) << messages().toStdString();
    }

    void TearDown() override { session.finish(); }

    TfTabrix& window() { return *session.forms.fTabrix; }
    QString messages() const { return session.messages.join(QLatin1Char('\n')); }

    ExplorerSession session;
};
