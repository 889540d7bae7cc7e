#include "ValueText.h"

#include <QStringDecoder>

namespace platform {

QString Utf8Value(const char* bytes, qsizetype size)
{
    // An empty text is a text, not a null.
    if (size == 0)
        return QStringLiteral("");
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    return decoder.decode(QByteArrayView(bytes, size));
}

QString Utf16Value(const char16_t* units, qsizetype size)
{
    if (size == 0)
        return QStringLiteral("");
    return QString(reinterpret_cast<const QChar*>(units), size);
}

}  // namespace platform
