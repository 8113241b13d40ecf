#include "NameText.h"

#include <QStringDecoder>

namespace korval {

bool IsUtf8(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes); // the decoder checks only once taken as a QString
    return !utf8.hasError();
}

QString NameText(const QByteArray &bytes)
{
    // A byte-order mark at the start is part of the name, not a marker.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

} // namespace korval
