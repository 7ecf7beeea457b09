// Sensor link: the serial port and the TCP client, and the reply waits on them.
#pragma once

#include <cstdint>
#include <string>

extern int16_t LinkOpenResult;    // result of the last open or connect; negative: failure
extern std::string LinkErrorText; // name of the last open or connect failure
extern unsigned TcpHandle;        // 0 when no connection (or the server closed it)
extern uint16_t TcpConnected;     // 1 while a TCP connection is up
extern int32_t RxCount;
extern int32_t RxRemaining; // reply bytes still missing; 0: a complete 36-byte reply

void OpenSerialLink();
void ConnectTcpLink();
void DisconnectTcpLink();
void FlushLink();
void WriteFrame(int tcpWriteTimeoutMs);
void AwaitReply(double timeoutSeconds);
void ExchangeFrame(double timeoutSeconds, int tcpWriteTimeoutMs);
void AwaitStreamFrame();
int TcpLinkEvent(unsigned handle, int event, int error, void *callbackData);
void ResetLinkState();
