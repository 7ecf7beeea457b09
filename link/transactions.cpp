#include "link/transactions.h"

uint16_t CurrentCommand = 1;

void AwaitEcho(int) {}
void LinkTimeout() {}
void SendParams() {}
void GetParams() {}
void ReadDataFrame() {}
void IdentifySensor() {}
void SendSetBaud() {}
void StartTriggerStream() {}

void ResetTransactionState()
{
    CurrentCommand = 1;
}
