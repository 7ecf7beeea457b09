// Sensor transactions: the fixed request sequences behind each user action. Every failed
// exchange ends in LinkTimeout; outcomes are left in LinkOk, RxRemaining and the state filled.
#pragma once

#include <cstdint>

extern uint16_t CurrentCommand; // the command of the request being built

void AwaitEcho(int echoWords);
void LinkTimeout();
void SendParams();
void GetParams();
void ReadDataFrame();
void IdentifySensor();
void SendSetBaud();
void StartTriggerStream();
void ResetTransactionState();
