#include "connection/connection.h"

#include "app/callbacks.h"

LinkSettingsBlock LinkSettings;

void ReadComSettings() {}
void WriteComSettings() {}
void ShowProtocolControls() {}
void TryToConnect() {}
void ChangeBaudrate() {}
void LoadServerHistory() {}
void UpdateServerHistory() {}

void ResetConnectionState()
{
    LinkSettings = LinkSettingsBlock{};
}

KESTRA_CTRL_CALLBACK(CBF_EditCommunicationProtocol)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditSelectComPort)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditSelectBaudrate)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_StringIpAdress)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_StringPortNumber)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_ButtonTryToConnect)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_ButtonAccept)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_ButtonChangeBaudrate)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditID)
{
    return 0;
}
