// Fendrel with a stand-in for its operator, for the manager's end-to-end
// test: the uploader's own form, started as its program starts it with the
// manager's command line, walked by its Next button to the upload page,
// "Upload and Verify" pressed once, then Next until Finish closes it.
// Message boxes are answered (Yes or OK) and modal windows closed at once,
// so nothing ever waits for a human. What it was given, the pages it saw
// and the boxes it answered go to "operator.json" in its working folder,
// written again after each step.
#include "Dialogs.h"
#include "Fendrel.h"
#include "ModalWindow.h"
#include "WizardWalk.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>
#include <unistd.h>

namespace {

// However slow the machine, the test must end: past this the process ends
// without its "closed" entry.
constexpr unsigned SafetySeconds = 100;

class Record {
public:
    explicit Record(const QStringList& arguments)
    {
        record_[QStringLiteral("arguments")] = QJsonArray::fromStringList(arguments);
    }

    void add(const char* list, const QStringList& entries)
    {
        QJsonArray all = record_[QLatin1String(list)].toArray();
        for (const QString& entry : entries)
            all.append(entry);
        record_[QLatin1String(list)] = all;
        save();
    }

    void set(const char* key, const QString& value)
    {
        record_[QLatin1String(key)] = value;
        save();
    }

private:
    void save() const
    {
        QSaveFile file(QDir::current().filePath(QStringLiteral("operator.json")));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(record_).toJson());
        file.commit();
    }

    QJsonObject record_;
};

void operate(TfFendrel& form, Record& record)
{
    record.add("pages", WalkNext(form, QStringLiteral("tsProgram")));
    if (PageOf(form) == QStringLiteral("tsProgram") && form.btnBoth->isEnabled()) {
        record.set("pressed", form.btnBoth->text());
        form.btnBoth->click();
        record.add("pages", WalkNext(form, QString()));
    }
    if (form.isVisible()) {
        record.set("stopped", PageOf(form));
        form.close();
    }
    record.set("closed", form.isVisible() ? QStringLiteral("no") : QStringLiteral("yes"));
    QApplication::quit();
}

}  // namespace

int main(int argc, char** argv)
{
    alarm(SafetySeconds);
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments().mid(1);
    Record record(arguments);
    platform::SetDialogHandler([&record](platform::DialogRequest& request) {
        record.add("boxes", {request.text});
        return (request.buttons & platform::mbYes) != 0 ? int(platform::mbYes) : int(platform::mbOK);
    });
    SetModalHandler([&record](QDialog& window) {
        record.add("windows", {window.objectName()});
        return int(QDialog::Rejected);
    });
    QObject application;  // owns the engine, the link and the records
    TfFendrel form(&application, arguments);
    form.show();
    QTimer::singleShot(0, &form, [&form, &record] { operate(form, record); });
    QApplication::exec();
    return 0;
}
