// Puts the program on a simulated sensor over loopback TCP, as a successful connection attempt
// would, without going through the connection panel.
#pragma once

#include "connection/connection.h"
#include "link/link.h"
#include "tools/sim/sensor_sim.h"

#include <cstdint>
#include <vector>

// Starts `sensor` on a free loopback port and connects to it; true when connected.
inline bool ConnectToSimOverTcp(kestra::sim::SensorSim &sensor)
{
    LinkSettings.CommunicationProtocol = 1;
    LinkSettings.Server = "127.0.0.1";
    LinkSettings.PortNumber = sensor.startTcp(0);
    ConnectTcpLink();
    return TcpConnected == 1;
}

// The command word of every request the sensor received, in order.
inline std::vector<uint16_t> RequestCommands(const kestra::sim::SensorSim &sensor)
{
    std::vector<uint16_t> commands;
    for (const kestra::sim::LoggedRequest &r : sensor.requests())
        commands.push_back(r.command());
    return commands;
}
