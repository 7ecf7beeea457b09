// kestra-sim: a simulated KESTRA sensor on a loopback TCP port or a pseudo-terminal.
#include "tools/sim/sensor_sim.h"
#include "tools/sim/sim_io.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

using namespace kestra::sim;

namespace {

// Printed by --help, followed by io::TransportNote.
const char *const Usage = R"(Usage: kestra-sim (--tcp PORT | --pty [LINK]) [options]

Plays a KESTRA sensor. The first line printed is where to reach it:
"127.0.0.1:PORT" for --tcp, the device path of the program's end for --pty.
Ends on SIGINT or SIGTERM.

Transport (exactly one):
  --tcp PORT           listen on 127.0.0.1:PORT; 0 picks a free port
  --pty [LINK]         create a pseudo-terminal pair; with LINK, also a symlink to
                       the program's end (removed again on exit)
Sensor:
  --eeprom FILE        keep the EEPROM in FILE (32 bytes, 16 big-endian words);
                       without it the sensor starts from factory defaults
  --trigger-rate HZ    after a start-trigger command send data frames at HZ per second
                       instead of one per switching edge of the output
  --trigger-burst N    end a --trigger-rate stream by itself after N frames
  --stream-short K:N   cut every Kth stream frame to its first N bytes
  --stream-wrong K     send every Kth stream frame with header 0x00AB
  --stream-pieces A,B  send stream bytes in separate writes of A, B, ... bytes in turn
  --stream-random N    send stream bytes in separate writes of random size 1..N
  --latency-baud       delay each reply by its wire time at the selected baud rate
  --baud IDX           baud index at power-up, 0..4 (9600..115200); default 4
  --ident TEXT         identification text (up to 36 characters)
  --seed N             seed of the signal noise
  --quiet-signal       no noise and no passing objects: a steady signal
Faults (every request unless stated):
  --silent CMD         ignore command CMD (a number, e.g. 5 = read data)
  --delay MS           answer MS milliseconds late
  --wrong-header       answer with header 0x00AB
  --wrong-command      answer with the command word's low byte inverted
  --short N            send only the first N bytes of each reply
  --extra N            append N bytes 0xEE to each reply
  --garbage BYTE       answer with 36 bytes of BYTE (e.g. 65: "AAAA...")
  --split N:MS         send N bytes, pause MS milliseconds, then the rest
  --close-after N      close the TCP connection instead of answering request N+1
  --vanish-after N     disappear (close the pty or the server) at request N+1
  --help               this text
)";

// Exits with status 2 for a usage error, apart from status 1, which is used when the transport
// cannot be started.
[[noreturn]] void fail(const std::string &msg)
{
    std::cerr << "kestra-sim: " << msg << "\n(see --help)\n";
    std::exit(2);
}

long number(const char *text, const char *option)
{
    // Reads a decimal number that must fill the whole argument and be zero or more: "12" gives 12,
    // while "", "12x" and "-3" are rejected.
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!text || end == text || *end != '\0' || v < 0)
        fail(std::string("bad number for ") + option + ": " + (text ? text : ""));
    return v;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    std::optional<long> tcpPort;
    std::optional<std::string> ptyLink;
    // Faults are gathered while parsing and added only once the simulator exists, in command-line
    // order.
    std::vector<Fault> faults;
    bool quietSignal = false;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next argument as this option's value and moves i past it, so the loop does not
        // read that value again as an option.
        auto value = [&]() -> const char * {
            if (i + 1 >= argc)
                fail(std::string("missing value after ") + argv[i]);
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << Usage << io::TransportNote;
            return 0;
        } else if (arg == "--tcp") {
            tcpPort = number(value(), "--tcp");
            // number already refuses negatives, so only the upper bound of a TCP port needs
            // checking; 0 is kept and picks a free port.
            if (*tcpPort > 65535)
                fail("port out of range");
        } else if (arg == "--pty") {
            // An empty link means a pseudo-terminal with no symlink. The next argument becomes the
            // link only when it does not start with '-', so "--pty mylink --seed 3" gives the link
            // mylink and "--pty --seed 3" gives none.
            ptyLink = std::string();
            if (i + 1 < argc && argv[i + 1][0] != '-')
                ptyLink = argv[++i];
        } else if (arg == "--eeprom") {
            options.eepromFile = value();
        } else if (arg == "--trigger-rate") {
            // atof gives 0 for text that is not a number, so such text fails the positive check
            // below.
            options.triggerRateHz = std::atof(value());
            if (options.triggerRateHz <= 0.0)
                fail("--trigger-rate needs a positive rate");
        } else if (arg == "--trigger-burst") {
            options.triggerBurst = number(value(), "--trigger-burst");
        } else if (arg == "--stream-short") {
            const std::string v = value();
            const auto colon = v.find(':');
            if (colon == std::string::npos)
                fail("--stream-short takes K:N");
            // K comes before the colon and N after it, so "3:10" cuts every third stream frame to
            // its first 10 bytes.
            options.streamShortEvery =
                static_cast<int>(number(v.substr(0, colon).c_str(), "--stream-short"));
            options.streamShortBytes = number(v.c_str() + colon + 1, "--stream-short");
        } else if (arg == "--stream-wrong") {
            options.streamWrongHeaderEvery = static_cast<int>(number(value(), "--stream-wrong"));
        } else if (arg == "--stream-pieces") {
            const std::string v = value();
            // Splits at commas: for "3,1,4" the pieces are 3, 1 and 4, and start ends at 6, past
            // the size 5. An empty piece, as in "", "3,,4" or a trailing comma, fails in number.
            for (size_t start = 0; start <= v.size();) {
                const size_t comma = std::min(v.find(',', start), v.size());
                const long n = number(v.substr(start, comma - start).c_str(), "--stream-pieces");
                if (n == 0)
                    fail("--stream-pieces needs sizes of at least 1");
                options.streamPieces.push_back(static_cast<size_t>(n));
                start = comma + 1;
            }
        } else if (arg == "--stream-random") {
            options.streamRandomPieces = number(value(), "--stream-random");
        } else if (arg == "--latency-baud") {
            options.latencyBaud = true;
        } else if (arg == "--baud") {
            options.baudIndex = static_cast<int>(number(value(), "--baud"));
            // Negatives are already refused, so this leaves the indices 0..4.
            if (options.baudIndex > 4)
                fail("--baud takes 0..4");
        } else if (arg == "--ident") {
            options.identText = value();
        } else if (arg == "--seed") {
            options.seed = static_cast<std::uint64_t>(number(value(), "--seed"));
        } else if (arg == "--quiet-signal") {
            quietSignal = true;
        } else if (arg == "--silent") {
            // The cast keeps the low 16 bits of the command number, and always() makes the fault
            // apply to every request.
            faults.push_back(Fault::silent()
                                 .onCommand(static_cast<std::uint16_t>(number(value(), "--silent")))
                                 .always());
        } else if (arg == "--delay") {
            faults.push_back(
                Fault::delay(std::chrono::milliseconds(number(value(), "--delay"))).always());
        } else if (arg == "--wrong-header") {
            faults.push_back(Fault::wrongHeader().always());
        } else if (arg == "--wrong-command") {
            faults.push_back(Fault::wrongCommand().always());
        } else if (arg == "--short") {
            faults.push_back(Fault::shortReply(number(value(), "--short")).always());
        } else if (arg == "--extra") {
            faults.push_back(Fault::extraBytes(number(value(), "--extra")).always());
        } else if (arg == "--garbage") {
            // Only the low 8 bits of the value are kept, so 321 sends the same byte as 65.
            faults.push_back(
                Fault::garbage(static_cast<std::uint8_t>(number(value(), "--garbage"))).always());
        } else if (arg == "--split") {
            const std::string v = value();
            const auto colon = v.find(':');
            if (colon == std::string::npos)
                fail("--split takes N:MS");
            faults.push_back(
                Fault::split(number(v.substr(0, colon).c_str(), "--split"),
                             std::chrono::milliseconds(number(v.c_str() + colon + 1, "--split")))
                    .always());
        } else if (arg == "--close-after") {
            // after(N) in place of always() ties the fault to a request count instead of to every
            // request.
            faults.push_back(
                Fault::closeConnection().after(static_cast<int>(number(value(), "--close-after"))));
        } else if (arg == "--vanish-after") {
            faults.push_back(
                Fault::vanish().after(static_cast<int>(number(value(), "--vanish-after"))));
        } else {
            fail("unknown option " + std::string(arg));
        }
    }
    // The two optionals are both set or both empty exactly when the user gave both transports or
    // neither.
    if (tcpPort.has_value() == ptyLink.has_value())
        fail("give exactly one of --tcp and --pty");

    // Before the server thread starts, so that only the wait below sees a stop.
    io::holdStopSignals();

    SensorSim sim(options);
    // Only noise and objects are switched off and the other Scene values keep their defaults; with
    // dipPeriod 0, the light model skips the passing-object dip entirely.
    if (quietSignal) {
        Scene scene;
        scene.noise = 0.0;
        scene.dipPeriod = 0.0;
        sim.setScene(scene);
    }
    for (const auto &f : faults)
        sim.addFault(f);
    try {
        // The address or device path goes out as the first stdout line, and endl flushes it so
        // that a program reading the pipe sees it at once.
        if (tcpPort)
            std::cout << "127.0.0.1:" << sim.startTcp(static_cast<std::uint16_t>(*tcpPort))
                      << std::endl;
        else
            std::cout << sim.startPty(*ptyLink) << std::endl;
    } catch (const std::exception &e) {
        // Failing to start the transport exits with status 1.
        std::cerr << "kestra-sim: " << e.what() << "\n";
        return 1;
    }

    // Blocks until a stop signal arrives, then stops the simulator before exiting with status 0.
    io::waitForStopSignal();
    sim.stop();
    return 0;
}
