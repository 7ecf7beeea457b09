// Reply decoding and the echo check on any 36 bytes the wire can bring. Input: the reply, then
// the request it answers, then one byte choosing how many words the echo covers.
#include "display/display.h"
#include "link/codec.h"
#include "link/transactions.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// True when `text` is well-formed UTF-8 (the status fields show the identification as text).
bool IsUtf8(const std::string &text)
{
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
        if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 * FrameBytes + 1)
        return -1;
    ResetCodec();
    std::memcpy(RxBuffer, data, FrameBytes);
    std::memcpy(TxFrame, data + FrameBytes, FrameBytes);
    const int echoWords = data[2 * FrameBytes] % (FrameWords + 1);

    DecodeDataReply();
    DecodeSensorData();
    for (int i = 0; i < FrameWords; ++i)
        FUZZ_CHECK(ReplyWords[i] == (data[2 * i] << 8 | data[2 * i + 1]));
    for (int i = 0; i < DataWordCount; ++i)
        FUZZ_CHECK(SensorData[i] == ReplyWords[i + 2]);

    DecodeParamReply();
    FUZZ_CHECK(std::memcmp(ParamWire, ReplyWords, sizeof ParamWire) == 0);

    VerifyEcho(echoWords);
    const bool header = data[0] == 0x00 && data[1] == 0xAA;
    const bool echoed = echoWords < 1 || std::memcmp(data + 2, data + FrameBytes + 2,
                                                     2 * static_cast<size_t>(echoWords) - 2) == 0;
    FUZZ_CHECK(LinkOk == (header && echoed ? 1 : 0));

    TakeIdentText();
    FUZZ_CHECK(IdentText[36] == 0 && IdentText[39] == 0);
    const std::string shown = IdentDisplayText(IdentText, sizeof IdentText);
    FUZZ_CHECK(IsUtf8(shown));
    FUZZ_CHECK(shown.size() <= 3 * FrameBytes);
    return 0;
}
