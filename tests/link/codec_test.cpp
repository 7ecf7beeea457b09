/*
 * Tests the link codec through its shared globals: BuildRequest fills TxFrame, tests write or copy
 * bytes into RxBuffer, and DecodeParamReply, DecodeDataReply, VerifyEcho and TakeIdentText read
 * them into ParamWire, ReplyWords, LinkOk and IdentText. Requests carry state over: the parameter
 * words of one reply go out again in the next data request, and set-baud keeps the tail of the
 * previous request. Words travel big-endian, two bytes each, in an 18-word, 36-byte frame.
 */
#include "link/codec.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

class Codec : public ::testing::Test {
protected:
    // Every test starts from a reset codec, so no result depends on what an earlier test left in
    // the globals.
    void SetUp() override { ResetCodec(); }

    // A complete reply in RxBuffer: header, command, payload words.
    static void reply(uint16_t header, uint16_t command, std::initializer_list<uint16_t> payload)
    {
        // Word 0 is the header, word 1 the command, and the payload starts at word 2; words past
        // the list keep whatever RxBuffer already held.
        PutFrameWord(RxBuffer, 0, header);
        PutFrameWord(RxBuffer, 1, command);
        int i = 2;
        for (uint16_t w : payload)
            PutFrameWord(RxBuffer, i++, w);
    }
};

TEST_F(Codec, FirstRequestCarriesAZeroPayload)
{
    BuildRequest(CmdIdentify, 0);
    // After a reset the payload is all zero; the request header is 0x0055, then CmdIdentify's
    // command word 0x0007.
    const uint8_t head[] = {0x00, 0x55, 0x00, 0x07};
    EXPECT_EQ(0, std::memcmp(TxFrame, head, 4));
    for (int i = 4; i < FrameBytes; ++i)
        EXPECT_EQ(0, TxFrame[i]) << "byte " << i;
}

TEST_F(Codec, DataRequestAfterParameterReadCarriesTheReplyWords)
{
    reply(0x00AA, 0x0003, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25});
    DecodeParamReply();
    BuildRequest(CmdReadData, 0);
    // DecodeParamReply copied the whole reply from word 0 into ParamWire, and ParamWire goes out
    // from word 2. So 0x00AA and 0x0003 land at words 2 and 3, and 10 to 23 at words 4 to 17; 24
    // and 25 fall past the frame's end.
    EXPECT_EQ(0x0005, FrameWord(TxFrame, 1));
    EXPECT_EQ(0x00AA, FrameWord(TxFrame, 2));
    EXPECT_EQ(0x0003, FrameWord(TxFrame, 3));
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(10 + i, FrameWord(TxFrame, 4 + i)) << "parameter word " << i;
}

TEST_F(Codec, SetBaudWritesOnlyTheBaudIndexOverThePreviousRequest)
{
    for (int i = 0; i < 16; ++i)
        ParamWire[i] = static_cast<uint16_t>(0x1100 + i);
    BuildRequest(CmdReadParams, 0);
    uint8_t previous[FrameBytes];
    std::memcpy(previous, TxFrame, FrameBytes);

    BuildRequest(CmdSetBaud, 2);
    // Command 0x00BE and index 2 as word 2; bytes 6 to 35 must still equal the read-params
    // request, so only word 2 is rewritten.
    const uint8_t head[] = {0x00, 0x55, 0x00, 0xBE, 0x00, 0x02};
    EXPECT_EQ(0, std::memcmp(TxFrame, head, 6));
    EXPECT_EQ(0, std::memcmp(TxFrame + 6, previous + 6, FrameBytes - 6));
}

TEST_F(Codec, WordsKeepAllSixteenBitsBothWays)
{
    ParamWire[0] = 0xFFFF;
    ParamWire[1] = 0x8000;
    ParamWire[9] = 60000;
    BuildRequest(CmdWriteParams, 0);
    EXPECT_EQ(0xFF, TxFrame[4]);
    EXPECT_EQ(0xFF, TxFrame[5]);
    EXPECT_EQ(0x80, TxFrame[6]);
    EXPECT_EQ(0x00, TxFrame[7]);

    std::memcpy(RxBuffer, TxFrame, FrameBytes);
    DecodeParamReply();
    // Out and back shifts by two: ParamWire[0] went out as wire word 2 and returns as
    // ParamWire[2], and [9] comes back as [11]; 60000 shows that values above 0x7FFF survive.
    EXPECT_EQ(0xFFFF, ParamWire[2]);
    EXPECT_EQ(0x8000, ParamWire[3]);
    EXPECT_EQ(60000, ParamWire[11]);
    DecodeDataReply();
    EXPECT_EQ(0xFFFF, ReplyWords[2]);
}

struct EchoCase {
    const char *name;
    uint16_t command;
    int echoWords;
    // corruptByte flips bit 0 of that RxBuffer byte; echoWords is how far from the frame's start
    // VerifyEcho compares.
    int corruptByte; // -1: none
    uint16_t expected;
};

class Echo : public Codec, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(Echo, ComparesHeaderAndTheEchoedBytesOnly)
{
    const EchoCase &c = GetParam();
    for (int i = 0; i < 16; ++i)
        ParamWire[i] = static_cast<uint16_t>(0x0101 * (i + 1));
    BuildRequest(c.command, 4);
    std::memcpy(RxBuffer, TxFrame, FrameBytes);
    // The reply echoes the request but carries the reply header in word 0.
    PutFrameWord(RxBuffer, 0, ReplyHeader);
    if (c.corruptByte >= 0)
        RxBuffer[c.corruptByte] ^= 0x01;
    // Seven is neither 0 nor 1, so the check shows that VerifyEcho wrote LinkOk.
    LinkOk = 7;
    VerifyEcho(c.echoWords);
    EXPECT_EQ(c.expected, LinkOk);
}

// With n echo words, bytes 2 to 2n-1 are compared after the header. With 2 words only the command
// bytes 2 and 3 are compared: byte 3 fails and byte 4 passes. With 3 words the comparison reaches
// byte 5, the low byte of the baud index, but not byte 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, Echo,
    ::testing::Values(EchoCase{"full_echo_matches", CmdWriteParams, 18, -1, 1},
                      EchoCase{"byte0_not_zero", CmdWriteParams, 18, 0, 0},
                      EchoCase{"byte1_not_AA", CmdWriteParams, 18, 1, 0},
                      EchoCase{"last_byte_differs", CmdWriteParams, 18, 35, 0},
                      EchoCase{"command_differs", CmdSaveEeprom, 2, 3, 0},
                      EchoCase{"short_echo_ignores_payload", CmdSaveEeprom, 2, 4, 1},
                      EchoCase{"short_echo_ignores_last_byte", CmdLoadEeprom, 2, 35, 1},
                      EchoCase{"baud_echo_checks_index", CmdSetBaud, 3, 5, 0},
                      EchoCase{"baud_echo_ignores_rest", CmdSetBaud, 3, 6, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Codec, RequestHeaderOfTheReplyIsNotAccepted)
{
    BuildRequest(CmdWriteParams, 0);
    std::memcpy(RxBuffer, TxFrame, FrameBytes); // 00 55: the request header, not the reply's
    VerifyEcho(18);
    EXPECT_EQ(0, LinkOk);
}

TEST_F(Codec, IdentTextIsAlwaysTerminated)
{
    // Fills 8 bytes past the frame; the zero at byte 10 ends the text after ten characters.
    std::memset(RxBuffer, 'A', FrameBytes + 8);
    RxBuffer[10] = 0;
    TakeIdentText();
    EXPECT_STREQ("AAAAAAAAAA", IdentText);
    std::memset(RxBuffer, 'B', FrameBytes);
    // With no zero in the frame, bytes 36 onward still hold 'A', yet the text stops at 36 'B's. So
    // the copy is cut at the frame and then terminated.
    TakeIdentText();
    EXPECT_EQ(std::string(36, 'B'), std::string(IdentText));
}

} // namespace
