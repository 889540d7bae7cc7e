#include "Splash.h"

#include "launch/FileVersionText.h"
#include "RegistryStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

namespace {

constexpr QSize SplashSize(402, 287);

}  // namespace

TfSplash::TfSplash(QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("fSplash"));
    setFixedSize(SplashSize);
    labVersion = new QLabel(this);
    labVersion->setObjectName(QStringLiteral("labVersion"));
    labVersion->setAlignment(Qt::AlignCenter);
    labVersion->setGeometry((SplashSize.width() - 200) / 2, SplashSize.height() - 40, 200, 16);
    // Light text on the dark picture.
    QPalette text = labVersion->palette();
    text.setColor(QPalette::WindowText, Qt::white);
    labVersion->setPalette(text);
    if (const QScreen* screen = this->screen())
        move(screen->geometry().center() - rect().center());
}

void TfSplash::FormCreate()
{
    labVersion->setText(QStringLiteral("Mirelo ") + GetFileVersionText(QCoreApplication::applicationFilePath()));
    const platform::RegistryStore tools(QStringLiteral("Software\\Corvane\\Tools"));
    if (!tools.ReadBool(QStringLiteral("Startup"), QStringLiteral("Splash Screen"), true)) {
        setMinimumSize(0, 0);
        setFixedSize(0, 0);
    }
    // Not QDialog::exec: showing a splash window already runs the event
    // loop once, so a start-up sequence that is due runs inside show(),
    // before exec's own loop exists, and a close it sends then is lost.
    // The flag holds the sequence's end whenever it comes.
    if (finished_)
        return;
    setWindowModality(Qt::ApplicationModal);
    show();
    if (!finished_) {
        QEventLoop loop;
        loop_ = &loop;
        loop.exec(QEventLoop::DialogExec);
        loop_ = nullptr;
    }
    hide();
}

void TfSplash::Finish()
{
    finished_ = true;
    hide();
    if (loop_)
        loop_->quit();
}

void TfSplash::paintEvent(QPaintEvent*)
{
    // The splash picture: the product's name on the suite's colours.
    QPainter painter(this);
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0, QColor(0x1F, 0x3A, 0x5F));
    background.setColorAt(1, QColor(0x0B, 0x16, 0x26));
    painter.fillRect(rect(), background);
    painter.setPen(Qt::white);
    QFont title = font();
    title.setPixelSize(48);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(0, 60, width(), 70), Qt::AlignCenter, QStringLiteral("Mirelo"));
    QFont subtitle = font();
    subtitle.setPixelSize(16);
    painter.setFont(subtitle);
    painter.drawText(QRect(0, 130, width(), 30), Qt::AlignCenter, QStringLiteral("Corvane production programming"));
}
