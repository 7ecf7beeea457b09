#include "link/link.h"

#include "platform/tcp.h"

int16_t LinkOpenResult;
std::string LinkErrorText;
unsigned TcpHandle;
uint16_t TcpConnected;
int32_t RxCount;
int32_t RxRemaining;

void OpenSerialLink() {}
void ConnectTcpLink() {}

void DisconnectTcpLink()
{
    if (TcpConnected)
        DisconnectFromTCPServer(TcpHandle);
    TcpConnected = 0;
    TcpHandle = 0;
}

void FlushLink() {}
void WriteFrame(int) {}
void AwaitReply(double) {}
void ExchangeFrame(double, int) {}
void AwaitStreamFrame() {}

int TcpLinkEvent(unsigned, int, int, void *)
{
    return 0;
}

void ResetLinkState()
{
    LinkOpenResult = 0;
    LinkErrorText.clear();
    TcpHandle = 0;
    TcpConnected = 0;
    RxCount = 0;
    RxRemaining = 0;
}
