// The set-up window never loses or overwrites a setting unseen: a failed
// Save keeps the edits, a file changed by hand is not saved over without a
// question, the PC scanner's one channel keeps the others for later; and
// it uses the port it shows: Detect searches it, a port typed in is used,
// and one chosen and then not saved goes again.
#include "SetupFixture.h"

#include "Bank.h"
#include "PortNames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace {

class SetupSafeguardsTest : public SetupTest {
protected:
    // Questions get `answer`; boxes with OK alone get OK.
    void answerQuestions(int answer)
    {
        platform::SetDialogHandler([this, answer](platform::DialogRequest& request) {
            messages << request.text;
            return request.buttons == platform::mbOK ? int(platform::mbOK) : answer;
        });
    }
    QString linkPort() { return zorq().QVRScript->Coms->PortName(); }
    QString bankPort() const { return QString::fromStdString(bank.portPath()); }
    // Closes the window as the operator does; true when it closed.
    bool closeWindow()
    {
        bool closed = false;
        const QObject listening;
        QObject::connect(&setup(), &QDialog::finished, &listening, [&closed] { closed = true; });
        setup().sbtnExit->click();
        return closed;
    }
};

TEST_F(SetupSafeguardsTest, AFailedSaveKeepsTheEditsUntilTheyAreSavedOrDiscarded)
{
    const QString file = inHome(QStringLiteral("DEFAULT.ZQC"));
    setup().show();
    setup().FormShow();
    setup().spRetry->setValue(5);
    editCell(1, 1, QStringLiteral("Right fixture"));
    // The file cannot be written: a folder stands in its place.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkdir(file));
    const auto editsKept = [this] {
        EXPECT_EQ(setup().spRetry->value(), 5);
        EXPECT_EQ(setup().sgZorq->item(1, 1)->text(), "Right fixture");
        EXPECT_EQ(working(QStringLiteral("General"), QStringLiteral("Retry")), "5");
        EXPECT_EQ(working(QStringLiteral("Zorq Module 1"), QStringLiteral("Name")), "Right fixture");
    };

    EXPECT_FALSE(setup().Save());
    ASSERT_EQ(messages.size(), 1);
    const QString failed = "Failed to save " + file + "\nCannot write " + file + ": ";
    EXPECT_TRUE(messages[0].startsWith(failed) && messages[0].size() > failed.size()) << messages[0].toStdString();
    editsKept();

    // Yes at closing and at opening another configuration: the window and
    // the configuration stay, the edits with them.
    answerQuestions(platform::mbYes);
    EXPECT_FALSE(closeWindow());
    editsKept();
    writeFile(QStringLiteral("OTHER.ZQC"), TwoChannels);
    chosenFile = inHome(QStringLiteral("OTHER.ZQC"));
    setup().Open();
    EXPECT_EQ(zorq().UseData, "DEFAULT");
    editsKept();

    // Once the file can be written they are saved.
    ASSERT_TRUE(QDir().rmdir(file));
    writeFile(QStringLiteral("DEFAULT.ZQC"), TwoChannels);
    messages.clear();
    EXPECT_TRUE(setup().Save()) << messages.join('\n').toStdString();
    EXPECT_EQ(saved(QStringLiteral("General"), QStringLiteral("Retry")), "5");
    EXPECT_EQ(saved(QStringLiteral("Zorq Module 1"), QStringLiteral("Name")), "Right fixture");
    EXPECT_TRUE(closeWindow());
}

TEST_F(SetupSafeguardsTest, AFileChangedByHandIsNotSavedOverUnseen)
{
    const QString question = inHome(QStringLiteral("DEFAULT.ZQC"))
        + " has been changed outside Setup since Setup loaded it.\nDo you want to overwrite it with the settings shown in Setup?";
    const QByteArray handEdit = "[General]\r\nNo of Zorq=2\r\nCOM Port=%PORT%\r\nRetry=4\r\n[Zorq Module 1]\r\nAddress=1\r\n";
    setup().show();
    setup().FormShow();
    writeFile(QStringLiteral("DEFAULT.ZQC"), handEdit);

    // The hand edit alone is no change of set-up's: no question, nothing written.
    answerQuestions(platform::mbYes);
    EXPECT_TRUE(closeWindow());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(saved(QStringLiteral("General"), QStringLiteral("Retry")), "4");

    // With a change in set-up, Save asks first; No keeps both.
    setup().show();
    setup().FormShow();
    setup().spTimeout->setValue(700);
    answerQuestions(platform::mbNo);
    EXPECT_FALSE(setup().Save());
    EXPECT_EQ(messages, QStringList{question});
    EXPECT_EQ(saved(QStringLiteral("General"), QStringLiteral("Retry")), "4");
    EXPECT_EQ(working(QStringLiteral("General"), QStringLiteral("Timeout")), "700");
    EXPECT_EQ(setup().spTimeout->value(), 700);

    // Yes at closing asks again; Yes there writes set-up's settings.
    messages.clear();
    answerQuestions(platform::mbYes);
    EXPECT_TRUE(closeWindow());
    EXPECT_EQ(messages, (QStringList{"Setup file has changed!\nDo you want to save before quitting?", question}));
    EXPECT_EQ(saved(QStringLiteral("General"), QStringLiteral("Timeout")), "700");
    EXPECT_EQ(saved(QStringLiteral("General"), QStringLiteral("Retry")), "<none>");
}

TEST_F(SetupSafeguardsTest, ThePcScannerAsksBeforeLeavingOutChannelsAndBringsThemBack)
{
    writeFile(QStringLiteral("DEFAULT.ZQC"),
              "[General]\r\nNo of Zorq=4\r\nCOM Port=%PORT%\r\n[Zorq Module 2]\r\nName=Left\r\n[Zorq Module 3]\r\nName=Right\r\n");
    load();
    ASSERT_TRUE(setup().chBarcode->isChecked());
    ASSERT_TRUE(setup().radMulti->isChecked());
    const QString question = "The RS232 Barcode Scanner serves a single QVR only: Number of programmers goes from 4 to 1.\n"
                             "Do you want to use it?";

    // No: the multiplexer and the four channels stay.
    answerQuestions(platform::mbNo);
    setup().radFixedScanner->setChecked(true);
    EXPECT_EQ(messages, QStringList{question});
    EXPECT_TRUE(setup().radMulti->isChecked());
    EXPECT_EQ(setup().spNumZorq->value(), 4);
    EXPECT_EQ(working(QStringLiteral("Barcode"), QStringLiteral("MultiPlexer")), "1");
    EXPECT_EQ(working(QStringLiteral("General"), QStringLiteral("No of Zorq")), "4");

    // Yes: one channel; the multiplexer chosen again brings the others back, names and all.
    messages.clear();
    answerQuestions(platform::mbYes);
    setup().radFixedScanner->setChecked(true);
    EXPECT_EQ(messages, QStringList{question});
    EXPECT_EQ(setup().spNumZorq->value(), 1);
    EXPECT_EQ(working(QStringLiteral("General"), QStringLiteral("No of Zorq")), "1");
    setup().radMulti->setChecked(true);
    EXPECT_EQ(setup().spNumZorq->value(), 4);
    EXPECT_EQ(zorq().ChannelCount, 4);
    ASSERT_EQ(setup().sgZorq->rowCount(), 4);
    EXPECT_EQ(setup().sgZorq->item(2, 1)->text(), "Left");
    EXPECT_EQ(setup().sgZorq->item(3, 1)->text(), "Right");
    ASSERT_TRUE(setup().Save()) << messages.join('\n').toStdString();
    EXPECT_EQ(saved(QStringLiteral("General"), QStringLiteral("No of Zorq")), "4");
    EXPECT_EQ(saved(QStringLiteral("Zorq Module 3"), QStringLiteral("Name")), "Right");

    // A configuration saved with the scanner loads without a question and
    // keeps the channel count it was saved with for the multiplexer.
    writeFile(QStringLiteral("DEFAULT.ZQC"),
              "[General]\r\nNo of Zorq=4\r\nCOM Port=%PORT%\r\n[Barcode]\r\nMultiPlexer=0\r\n");
    messages.clear();
    load();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(setup().spNumZorq->value(), 1);
    setup().radMulti->setChecked(true);
    EXPECT_EQ(setup().spNumZorq->value(), 4);
}

TEST_F(SetupSafeguardsTest, DetectSearchesThePortThePageShows)
{
    sim::Bank other;
    for (char address : {'0', '1', '2'})
        other.addProgrammer(address);
    writeFile(QStringLiteral("OTHER.ZQC"), "[General]\r\nNo of Zorq=1\r\nCOM Port=" + QByteArray::fromStdString(other.portPath()) + "\r\n");
    // The search runs for real; its report is a message.
    onModal = [](QDialog& window) { return window.exec(); };

    // No port open yet: it is opened.
    ASSERT_FALSE(zorq().PortOpen);
    setup().btnDetect->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("2 programmers have been detected")) << messages[0].toStdString();
    EXPECT_EQ(linkPort(), bankPort());

    // Another configuration opened: its port, not the one open before.
    chosenFile = inHome(QStringLiteral("OTHER.ZQC"));
    setup().Open();
    messages.clear();
    setup().btnDetect->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("3 programmers have been detected")) << messages[0].toStdString();
    EXPECT_EQ(linkPort(), QString::fromStdString(other.portPath()));
    EXPECT_EQ(setup().spNumZorq->value(), 3);
}

TEST_F(SetupSafeguardsTest, APortTypedInIsUsedAndOneNotSavedGoesAgain)
{
    sim::Bank other;
    const QString otherPort = QString::fromStdString(other.portPath());
    ASSERT_TRUE(zorq().OpenComPort());
    setup().show();
    setup().FormShow();
    // The list holds the ports there are, and the one in use.
    const QStringList system = platform::AvailablePorts();
    for (const QString& port : system)
        EXPECT_GE(setup().coPort->findText(port), 0) << port.toStdString();
    EXPECT_EQ(setup().coPort->currentText(), bankPort());

    // A pseudo-terminal no list holds, typed in.
    ASSERT_TRUE(setup().coPort->isEditable());
    setup().coPort->lineEdit()->setText(otherPort);
    emit setup().coPort->lineEdit()->editingFinished();
    EXPECT_EQ(working(QStringLiteral("General"), QStringLiteral("COM Port")), otherPort);
    EXPECT_EQ(linkPort(), otherPort);
    setup().btnRefreshPorts->click();
    EXPECT_EQ(setup().coPort->currentText(), otherPort);

    // Not saved: the configured port is used again.
    answerQuestions(platform::mbNo);
    EXPECT_TRUE(closeWindow());
    EXPECT_EQ(setup().coPort->currentText(), bankPort());
    EXPECT_EQ(linkPort(), bankPort());
    EXPECT_TRUE(zorq().PortOpen);
    EXPECT_EQ(saved(QStringLiteral("General"), QStringLiteral("COM Port")), bankPort());
}

}  // namespace
