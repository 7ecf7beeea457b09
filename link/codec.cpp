/*
 * Holds the frame buffers and converts between bytes and words. BuildRequest fills TxFrame from
 * ParamWire, the Decode functions split RxBuffer into ParamWire or ReplyWords, VerifyEcho compares
 * a reply's start with the request, and TakeIdentText copies a reply as text.
 */
#include "link/codec.h"

#include <cstring>

uint8_t TxFrame[FrameBufferSize];
uint8_t RxBuffer[FrameBufferSize];
uint16_t ParamWire[FrameWords];
uint16_t ReplyWords[FrameWords];
char IdentText[40];
uint16_t LinkOk;

void BuildRequest(uint16_t command, uint16_t baudIndex)
{
    PutFrameWord(TxFrame, 0, RequestHeader);
    PutFrameWord(TxFrame, 1, command);
    if (command == CmdSetBaud) {
        PutFrameWord(TxFrame, 2, baudIndex);
        return;
    }
    // Request words 2..17 take ParamWire 0..15.
    for (int i = 0; i < 16; ++i)
        PutFrameWord(TxFrame, i + 2, ParamWire[i]);
}

void DecodeParamReply()
{
    for (int i = 0; i < FrameWords; ++i)
        ParamWire[i] = FrameWord(RxBuffer, i);
}

void DecodeDataReply()
{
    for (int i = 0; i < FrameWords; ++i)
        ReplyWords[i] = FrameWord(RxBuffer, i);
}

void VerifyEcho(int echoWords)
{
    LinkOk = 1;
    if (RxBuffer[0] != 0x00 || RxBuffer[1] != 0xAA)
        LinkOk = 0;
    // With echoWords 2, bytes 2 and 3 (the command word) are compared; values of 18 or more stop
    // at byte 35.
    for (int i = 2; i < 2 * echoWords && i < FrameBytes; ++i)
        if (RxBuffer[i] != TxFrame[i])
            LinkOk = 0;
}

void TakeIdentText()
{
    std::memcpy(IdentText, RxBuffer, FrameBytes);
    std::memset(IdentText + FrameBytes, 0, sizeof IdentText - FrameBytes);
}

void ResetCodec()
{
    std::memset(TxFrame, 0, sizeof TxFrame);
    std::memset(RxBuffer, 0, sizeof RxBuffer);
    std::memset(ParamWire, 0, sizeof ParamWire);
    std::memset(ReplyWords, 0, sizeof ReplyWords);
    std::memset(IdentText, 0, sizeof IdentText);
    LinkOk = 0;
}
