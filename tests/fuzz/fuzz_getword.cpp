// TKorval::GetWord on any bytes. The first byte picks the word number
// (-3..12, so zero and negative numbers come up too); the rest is the text.

#include "FuzzCheck.h"
#include "KORVAL.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::int32_t n = std::int32_t(data[0] % 16) - 3;
    const QByteArray text(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const QByteArray word = TKorval::GetWord(text, n);

    FUZZ_CHECK(!word.contains(' '));
    FUZZ_CHECK(word.size() <= text.size());
    FUZZ_CHECK(text.contains(word));
    if (!word.isEmpty()) {
        FUZZ_CHECK(static_cast<unsigned char>(word.front()) > 32);
        FUZZ_CHECK(static_cast<unsigned char>(word.back()) > 32);
    }
    if (n < 1)
        FUZZ_CHECK(word.isEmpty());
    // A blank after the last word adds no word and changes none.
    FUZZ_CHECK(TKorval::GetWord(text + ' ', n) == word);
    return 0;
}
