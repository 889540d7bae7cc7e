#include "Login.h"

TfLogin::TfLogin(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fLogin"));
    setWindowTitle(QStringLiteral("Supervisor Login.."));
}
