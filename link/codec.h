// Frame codec: 36-byte requests and replies of eighteen 16-bit words, high byte first.
// No word carries a sign anywhere on its way.
#pragma once

#include <cstdint>

constexpr int FrameWords = 18;
constexpr int FrameBytes = 2 * FrameWords;
constexpr int FrameBufferSize = 1024;
constexpr uint16_t RequestHeader = 0x0055;
constexpr uint16_t ReplyHeader = 0x00AA;
constexpr int ParamFileValueCount = 16;

enum Command : uint16_t {
    CmdWriteParams = 1,
    CmdReadParams = 3,
    CmdReadData = 5,
    CmdSaveEeprom = 6,
    CmdIdentify = 7,
    CmdLoadEeprom = 8,
    CmdStartTrigger = 50,
    CmdSetBaud = 190,
};

// Program-wide frame state: zero at start, only ever overwritten. TxFrame keeps what earlier
// requests left in the bytes a new request does not write.
extern uint8_t TxFrame[FrameBufferSize];
extern uint8_t RxBuffer[FrameBufferSize];
extern uint16_t ParamWire[FrameWords];
extern uint16_t ReplyWords[FrameWords];
extern char IdentText[40]; // bytes 36..39 stay zero, so the text is always terminated
extern uint16_t LinkOk;

// Word `index` of a frame, high byte first.
inline uint16_t FrameWord(const uint8_t *frame, int index)
{
    return static_cast<uint16_t>(frame[2 * index] << 8 | frame[2 * index + 1]);
}
inline void PutFrameWord(uint8_t *frame, int index, uint16_t value)
{
    frame[2 * index] = static_cast<uint8_t>(value >> 8);
    frame[2 * index + 1] = static_cast<uint8_t>(value & 0xFF);
}

// Writes header and command into TxFrame; CmdSetBaud writes the baud index into word 2 and
// leaves bytes 6..35 as they were, every other command carries ParamWire words 0..15.
// Reads ParamWire; writes TxFrame.
void BuildRequest(uint16_t command, uint16_t baudIndex);
// RxBuffer bytes 0..35 into all eighteen ParamWire words.
void DecodeParamReply();
// RxBuffer bytes 0..35 into ReplyWords.
void DecodeDataReply();
// LinkOk := 1 when RxBuffer starts 00 AA and bytes 2 .. 2n-1 equal TxFrame's, else 0.
void VerifyEcho(int echoWords);
// Copies the identification reply into IdentText.
void TakeIdentText();
// Zeroes every buffer (tests start clean).
void ResetCodec();
