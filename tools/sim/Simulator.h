#pragma once
// The simulated devices on one line: frames requests off the tty - or off the TCP connections
// of a serial device server (RTU frames over the stream) or a Modbus TCP gateway (MBAP) -
// hands each to the device it is addressed to, lets libmodbus check it and build the reply
// from that device's registers, then applies wire timing and the configured faults before
// the reply goes out on the connection the request came on.

#include "SimOptions.h"

#include <modbus.h>

#include <functional>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kolva::sim {

// How a device is reached, as its registers say it (--comm-live); 0: not said.
struct DeviceLine {
    int address = 0;
    long baud = 0;
    int stopBits = 0;
};
// Reads a device's line from its registers (index = register - 1).
using LineReader = std::function<DeviceLine(const std::uint16_t* registers)>;

class Simulator {
public:
    using Clock = std::chrono::steady_clock;

    explicit Simulator(Options options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Holding registers every device starts with, index = register - 1; fill before open().
    std::vector<std::uint16_t>& registers() { return registers_; }
    // The registers set up (catalogue rows, map lines) for --mapped-only; fill before open().
    std::vector<bool>& mapped() { return mapped_; }
    // A device that starts otherwise (another model, its own serial number): its registers,
    // the registers set up and its store register, instead of the line's. Before
    // markBaseline(). False when no device has that address.
    bool setDeviceImage(int address, std::vector<std::uint16_t> registers, std::vector<bool> mapped,
                        int storeRegister);

    // --comm-live: how the device at `address` reads its line from its registers. Before
    // open(); false when no device has that address.
    bool setLineReader(int address, LineReader reader);

    // Remembers every device's current registers as its start-up contents (see
    // saveRegisterFile).
    void markBaseline();
    // Loads each device's --state file over its registers, where the file exists (with more
    // than one device: FILE.<address>). False with *error on a malformed file.
    bool loadStates(std::string* error);

    // Creates the pty (or opens --tty), makes --link - or, with --tcp / --modbus-tcp, starts
    // listening; false with *error on failure.
    bool open(std::string* error);
    const std::string& ttyPath() const { return ttyPath_; }
    // What the simulator announces on standard output, one line each: "PTY <path>", or
    // "TCP <address> <port>" and "MODBUS-TCP <address> <port>".
    std::vector<std::string> announcement() const;

    // Serves until SIGINT/SIGTERM (or hang-up with --exit-on-hangup); returns the exit code.
    int run();

    // Writes --dump now (no-op without it).
    void dump();

private:
    enum class Wake { Data, Timeout, Stop };
    enum class Framing { Rtu, Mbap };

    // --delay: replies (or pieces of one) waiting for their time, in the order they go out.
    struct Queued {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
    };

    // Where requests come from and replies go: the pty, or one TCP connection.
    struct Line {
        int fd = -1;
        Framing framing = Framing::Rtu;
        bool pty = false;
        bool closed = false; // a connection the client ended
        std::vector<std::uint8_t> input;
        Clock::time_point inputStart;
        Clock::time_point lastInput;
        std::deque<Queued> queue;
        std::vector<std::uint8_t> lastReply; // --stale-reply
    };

    // One device on the line.
    struct Device {
        int address = 1;
        int proxy = 1; // the address libmodbus answers for (libmodbus stops at 247)
        std::vector<std::uint16_t> registers; // until open(); then the mapping holds them
        std::vector<std::uint16_t> baseline;  // the start-up contents
        std::vector<bool> mapped;             // registers set up, for --mapped-only
        int storeRegister = 65001;
        bool ownImage = false; // set by setDeviceImage, not taken from the line's
        bool imageReady = false;
        modbus_mapping_t* mapping = nullptr;
        std::string stateFile;
        std::string dumpFile;
        LineReader lineReader; // --comm-live
        DeviceLine line;       // the line it listens on now
    };

    struct Request {
        int function = 0;
        int readFirst = 0; // 1-based; 0 when the request reads nothing
        int readCount = 0;
        int writeFirst = 0; // 1-based; 0 when the request writes nothing
        std::vector<std::uint16_t> writeValues;
    };

    // Waits for data on fd (none when fd < 0), a signal, or the time; timeoutMs < 0: no limit.
    Wake waitFor(int fd, int timeoutMs);
    Wake waitUntil(int fd, Clock::time_point deadline);
    void handleSignals();
    bool peerPresent();
    bool openPty(std::string* error);
    bool listenOn(Framing framing, int port, std::string* error);
    void accept(int listenFd, Framing framing);
    void readInput(Line& line);
    void processInput(Line& line);
    int expectedRequestLength(const std::vector<std::uint8_t>& buf) const;
    void handleFrame(const std::vector<std::uint8_t>& frame, Clock::time_point start);
    void serve(Device& device, std::vector<std::uint8_t> frame, Clock::time_point start);
    // A gateway's answer for a unit id no device has: exception 0x0B.
    void gatewayRefusal(const std::vector<std::uint8_t>& frame, Clock::time_point start);
    bool decode(modbus_t* ctx, const std::vector<std::uint8_t>& frame, int* reqLength);
    Request describe(int reqLength, int headerLength) const;
    void journal(const Device& device, const Request& r);
    // Exception code the device itself answers `r` with (unmapped registers, too large a
    // read), -1 for no reply at all, 0 to carry it out.
    int refusal(const Device& device, const Request& r) const;
    // Gives every device without an image of its own the line's (once).
    void takeImages();
    bool fault(int& counter);
    std::vector<std::uint8_t> takeReply();
    // The faults that change a reply's bytes, for the framing of the line it goes out on.
    void damage(std::vector<std::uint8_t>& reply,
                const std::function<bool(const RegisterSet&)>& touches);
    void sendReply(std::vector<std::uint8_t> reply, std::size_t requestLength,
                   Clock::time_point start);
    // --delay: writes the queued replies of `line` that are due; all of them, dropped, when
    // nobody has the line open.
    void sendDue(Line& line);
    void writeAll(Line& line, const std::uint8_t* data, std::size_t size);
    bool present(Line& line);
    void saveState(const Device& device);
    // --comm-live: the device takes up the address and line its registers hold (at start and
    // after a store command).
    void applyLine(Device& device);
    // Whether the master's line (the tty's speed and stop bits) is the one the device listens
    // on; a pty does not carry parity, so parity is not compared.
    bool understands(const Device& device) const;
    void log(const std::string& text) const;

    Options o_;
    std::vector<std::uint16_t> registers_;
    std::vector<bool> mapped_;
    std::vector<Device> devices_;

    std::vector<std::unique_ptr<Line>> lines_; // the pty's first, when there is one
    Line* cur_ = nullptr;                      // the line whose request is being served
    Line* pty_ = nullptr;
    bool ownPty_ = false;
    int rtuListen_ = -1;  // --tcp
    int mbapListen_ = -1; // --modbus-tcp (libmodbus's server socket)
    std::string rtuAddress_, mbapAddress_;
    int rtuPort_ = 0, mbapPort_ = 0;
    std::string ttyPath_;
    bool linkMade_ = false;
    bool peerSeen_ = false;
    bool stop_ = false;
    // --hold-after: the write requests received, the one held unanswered (the line is not
    // read while it is), and whether SIGUSR2 has come to answer it.
    int writesSeen_ = 0;
    bool holding_ = false;
    bool released_ = false;
    bool replaying_ = false; // serving the held request: it is journalled already
    std::vector<std::uint8_t> heldFrame_;
    Line* heldLine_ = nullptr; // the line the held request came on

    modbus_t* ctx_ = nullptr;       // RTU: checks requests and builds replies
    modbus_t* tcpCtx_ = nullptr;    // the same for Modbus TCP
    modbus_t* listenCtx_ = nullptr; // the Modbus TCP server's listening socket
    int feed_[2] = {-1, -1};        // socket pair: [0] is libmodbus' side, [1] ours
    std::uint8_t queryBuf_[MODBUS_TCP_MAX_ADU_LENGTH] = {};

    std::mt19937 rng_;
    int journalFd_ = -1;

    int noReplyCount_ = 0, dropCount_ = 0, crcCount_ = 0, lengthCount_ = 0, exceptionCount_ = 0,
        noiseCount_ = 0, lateCount_ = 0, splitCount_ = 0, ignoreCount_ = 0, delayCount_ = 0;
};

// Self-pipe written by the signal handlers; installed by installSignalHandlers().
void installSignalHandlers();
int signalPipeReadFd();

} // namespace kolva::sim
