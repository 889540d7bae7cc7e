#include "ModalWindow.h"

namespace {

ModalHandler& handler()
{
    static ModalHandler installed;
    return installed;
}

}  // namespace

void SetModalHandler(ModalHandler answer)
{
    handler() = std::move(answer);
}

int ShowModal(QDialog& window)
{
    if (handler())
        return handler()(window);
    return window.exec();
}
