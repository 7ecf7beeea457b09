// The parameter file's text as read from any bytes.
#include "params/param_file.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The warning quotes a bad value; a whole megabyte line in a message box froze the window and
// pushed its button off the screen.
constexpr size_t ReasonLimit = 256;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    uint16_t words[ParamFileWords];
    for (int i = 0; i < ParamFileWords; ++i)
        words[i] = static_cast<uint16_t>(0xA5A5 + i);
    uint16_t before[ParamFileWords];
    std::memcpy(before, words, sizeof words);

    std::string reason;
    if (!ParseParamFile(text, words, reason)) {
        FUZZ_CHECK(std::memcmp(before, words, sizeof words) == 0);
        FUZZ_CHECK(!reason.empty());
        FUZZ_CHECK(reason.size() <= ReasonLimit);
        return 0;
    }
    // A file that reads is written back as the same sixteen words.
    const std::string written = FormatParamFile(words);
    FUZZ_CHECK(written.size() == ParamFileWords * (ParamFileColumnWidth + 2));
    uint16_t again[ParamFileWords] = {};
    std::string unused;
    FUZZ_CHECK(ParseParamFile(written, again, unused));
    FUZZ_CHECK(std::memcmp(again, words, sizeof words) == 0);
    return 0;
}
