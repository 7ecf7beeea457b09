/*
 * Copies the sixteen parameter words between SensorParams and ParamWire: straight across for a
 * send or a loaded file, and out of a parameter reply after checking and skipping its two leading
 * words.
 */
#include "params/param_words.h"

#include "link/codec.h"

uint16_t SensorParams[ParamWordCount];
uint16_t TransferTarget = RAM;

void ParamsToWire()
{
    for (int word = 0; word < ParamWordCount; ++word)
        ParamWire[word] = SensorParams[word];
}

void ReplyToParams()
{
    if (ParamWire[0] != ReplyHeader || ParamWire[1] != CmdReadParams)
        return;
    for (int word = 0; word < ParamWordCount; ++word)
        SensorParams[word] = ParamWire[word + 2];
}

void WireToParams()
{
    for (int word = 0; word < ParamWordCount; ++word)
        SensorParams[word] = ParamWire[word];
}
