/*
 * Puts a recording handler in place of the platform's dialogs, sends a message, a question and an
 * input query through it, and checks the answers and the recorded requests. It then removes the
 * handler and checks the fixed answers given without one.
 */
#include "Dialogs.h"

#include <gtest/gtest.h>

namespace {

TEST(Dialogs, AHandlerAnswersAndRecords)
{
    std::vector<platform::DialogRequest> shown;
    // The lambda holds a reference to the local shown, so it must be uninstalled before the test
    // returns.
    platform::SetDialogHandler([&](platform::DialogRequest& request) {
        // Recorded before the value is replaced, so shown[2] still holds the caller's "old".
        shown.push_back(request);
        if (request.isInput) {
            request.value = QStringLiteral("SN-42");
            return int(platform::mbOK);
        }
        return int(platform::mbNo);
    });
    platform::ShowMessage(QStringLiteral("Programmer 1 is ready"));
    EXPECT_EQ(platform::MessageDlg(QStringLiteral("Retry?"), platform::DialogType::Confirmation, platform::mbYes | platform::mbNo),
              platform::mbNo);
    QString value = QStringLiteral("old");
    EXPECT_TRUE(platform::InputQuery(QStringLiteral("Barcode"), QStringLiteral("Scan the label"), value));
    EXPECT_EQ(value, "SN-42");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "Programmer 1 is ready");
    EXPECT_EQ(shown[1].buttons, platform::mbYes | platform::mbNo);
    EXPECT_EQ(shown[2].value, "old");

    // Without a handler nothing blocks: the first button offered is taken and
    // an input query counts as cancelled.
    platform::SetDialogHandler({});
    EXPECT_EQ(platform::MessageDlg(QStringLiteral("Retry?"), platform::DialogType::Confirmation, platform::mbYes | platform::mbNo),
              platform::mbYes);
    EXPECT_FALSE(platform::InputQuery(QStringLiteral("Barcode"), QStringLiteral("Scan"), value));
    // The cancelled query leaves the earlier answer in place.
    EXPECT_EQ(value, "SN-42");
}

}  // namespace
