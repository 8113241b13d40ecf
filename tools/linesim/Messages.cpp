#include "Messages.h"

#include <cstring>
#include <locale.h>

namespace linesim {

std::string message(const QString &translated, std::initializer_list<std::string_view> args)
{
    // Each argument goes in as a stand-in from the private use area, which
    // no message holds, and its bytes replace it once the text is UTF-8.
    constexpr char16_t firstStandIn = 0xE000;
    const auto count = char16_t(args.size());
    QString text = translated;
    for (char16_t i = 0; i < count; ++i)
        text = text.arg(QChar(char16_t(firstStandIn + i)));
    std::string out;
    qsizetype from = 0;
    const auto flush = [&](qsizetype to) { out += QStringView(text).sliced(from, to - from).toUtf8().toStdString(); };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < firstStandIn || c >= firstStandIn + count)
            continue;
        flush(i);
        out += args.begin()[c - firstStandIn];
        from = i + 1;
    }
    flush(text.size());
    return out;
}

std::string systemErrorInEnglish(int error)
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c ? strerror_l(error, c) : std::strerror(error);
}

} // namespace linesim
