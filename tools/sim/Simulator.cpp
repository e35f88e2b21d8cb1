/*
 * Simulates one or more Modbus slave devices on a pty or tty, on an RTU-over-TCP port and on a
 * Modbus TCP port. run() polls every line and cuts complete requests out of each line's byte
 * buffer. serve() writes each request into a socket pair where libmodbus checks it and builds the
 * reply against the device's register mapping, and the injected faults are applied around that
 * step. sendReply() then times the reply and writes it at once or queues it. cur_ names the line
 * being served; processInput and the release path set it, and every later step of the same request
 * reads it. open() must run before run(), and setDeviceImage, markBaseline and loadStates act
 * before open() moves each image into its mapping. Signals arrive as bytes on a pipe that both
 * poll loops watch.
 */
#include "Simulator.h"

#include <modbus-rtu.h>
#include <modbus-tcp.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kolva::sim {

namespace {

// Self-pipe: the handler writes one byte per signal to the write end, and ppoll watches the read
// end, so signals are handled outside the handler; both stay -1 until installSignalHandlers
// creates the pipe.
int g_signalPipe[2] = {-1, -1};

// Does only async-signal-safe work: it writes the signal number as one byte, and restores errno so
// the interrupted code sees its own; a full, non-blocking pipe makes the write fail and that
// signal is lost.
extern "C" void onSignal(int sig) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &b, 1);
    errno = saved;
}

// Also sets close-on-exec; F_SETFD replaces the descriptor flags with FD_CLOEXEC alone.
void setNonBlocking(int fd) {
    const int fl = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Modbus RTU CRC-16, computed bit by bit from 0xFFFF with the reflected polynomial 0xA001; callers
// place it on the wire low byte first.
std::uint16_t crc16(const std::uint8_t* data, std::size_t n) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// Replaces the address byte of an RTU frame. The CRC field is adjusted by the change in the
// CRC instead of being recomputed, so a frame that arrived with a wrong CRC keeps it wrong.
void readdress(std::vector<std::uint8_t>& frame, std::uint8_t address) {
    // Frames shorter than address, function code and two CRC bytes are left untouched. The
    // received field is XORed with the old and new CRCs: a correct field (equal to before) becomes
    // after, and a field off by some bits stays off by exactly those bits.
    if (frame.size() < 4) return;
    const std::size_t n = frame.size() - 2;
    const std::uint16_t before = crc16(frame.data(), n);
    frame[0] = address;
    const std::uint16_t after = crc16(frame.data(), n);
    const std::uint16_t field =
        static_cast<std::uint16_t>(frame[n] | (frame[n + 1] << 8)) ^ before ^ after;
    frame[n] = static_cast<std::uint8_t>(field & 0xFF);
    frame[n + 1] = static_cast<std::uint8_t>(field >> 8);
}

// Each byte becomes two upper-case hex digits and a space, which fills b's three characters plus
// the terminator; the trailing space stays in the result.
std::string hex(const std::uint8_t* p, std::size_t n) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X ", p[i]);
        s += b;
    }
    return s;
}

// Any rate not listed gives 0; makeRaw then leaves the tty's speed alone, and understands compares
// that 0 with the tty's real speed, which never matches a real rate.
speed_t speedFor(long baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        return 0;
    }
}

// cfmakeraw turns off echo, line editing and signal characters; CLOCAL ignores modem lines and
// CREAD enables the receiver; VMIN and VTIME at 0 make read return at once with whatever bytes are
// there.
bool makeRaw(int fd, long baud, std::string* error) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        *error = std::string("not a terminal: ") + std::strerror(errno);
        return false;
    }
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (const speed_t s = speedFor(baud)) ::cfsetspeed(&t, s);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        *error = std::string("cannot set raw mode: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// run() drops a partial request once this long has passed since its last byte and includes that
// moment in its poll deadline; e.g. 3 bytes of an 8-byte read followed by silence are discarded
// after 100 ms.
constexpr int kSilenceMs = 100; // an unfinished request is dropped after this much silence
// Transaction id (2 bytes), protocol id (2), length (2) and unit id (1).
constexpr int kMbapHeader = 7;  // Modbus TCP's header, the unit id included

// The prefix of a device's log and journal lines: none while it is alone on the line.
std::string tagOf(int address, bool several) {
    // E.g. device 5 among several gives "5: ".
    return several ? std::to_string(address) + ": " : std::string();
}

} // namespace

// A second call returns at once, and a failing pipe() leaves signals at their defaults. SA_RESTART
// restarts interrupted system calls. SIGPIPE is ignored so that writing to a closed socket or pty
// returns an error instead of ending the process.
void installSignalHandlers() {
    if (g_signalPipe[0] >= 0) return;
    if (::pipe(g_signalPipe) != 0) return;
    setNonBlocking(g_signalPipe[0]);
    setNonBlocking(g_signalPipe[1]);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // handleSignals turns SIGUSR1 into a dump, SIGUSR2 into the release of a hold, and the other
    // three into a stop.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2})
        ::sigaction(sig, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

int signalPipeReadFd() {
    return g_signalPipe[0];
}

Simulator::Simulator(Options options)
    : o_(std::move(options)), registers_(kRegisterCount, 0), mapped_(kRegisterCount, false) {
    // One device each address; with more than one, each keeps its own state and dump file.
    const bool several = o_.addresses.size() > 1;
    // Devices keep the order of --address, which is also the order a broadcast is served in.
    for (int address : o_.addresses) {
        Device d;
        d.address = address;
        // libmodbus's RTU side stops at 247, so e.g. address 250 gets proxy 247, and serve()
        // rewrites the frame's address in both directions.
        d.proxy = address <= 247 ? address : 247;
        // E.g. addresses 1 and 2 with --state s give s.1 and s.2; a single device uses s itself.
        const std::string suffix = several ? "." + std::to_string(address) : std::string();
        if (!o_.stateFile.empty()) d.stateFile = o_.stateFile + suffix;
        if (!o_.dumpFile.empty()) d.dumpFile = o_.dumpFile + suffix;
        const std::string model = modelOf(o_, address);
        // --store-register wins over the model's register; with neither, Device's own default
        // stays.
        if (o_.storeRegister > 0)
            d.storeRegister = o_.storeRegister;
        else if (!model.empty())
            d.storeRegister = storeRegisterForModel(model);
        devices_.push_back(std::move(d));
    }
    // A fixed seed makes the drop, delay, length and noise faults repeat run after run.
    if (o_.seed)
        rng_.seed(*o_.seed);
    else
        rng_.seed(std::random_device{}());
}

Simulator::~Simulator() {
    // The link is removed only while it still points at our tty, so a link that something else
    // replaced in the meantime is kept; readlink does not terminate the text, so its length n is
    // used.
    if (linkMade_) {
        char target[4096];
        const ssize_t n = ::readlink(o_.link.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == ttyPath_)
            ::unlink(o_.link.c_str());
    }
    // Both contexts share feed_[0], which the loop below closes once.
    for (modbus_t* ctx : {ctx_, tcpCtx_}) {
        if (!ctx) continue;
        modbus_set_socket(ctx, -1); // never let libmodbus restore termios on our socket
        modbus_free(ctx);
    }
    if (listenCtx_) {
        modbus_set_socket(listenCtx_, -1);
        modbus_free(listenCtx_);
    }
    for (Device& d : devices_)
        if (d.mapping) modbus_mapping_free(d.mapping);
    for (const auto& line : lines_)
        if (line->fd >= 0) ::close(line->fd);
    // The socket pair, the journal and both listening sockets; the lines were closed above.
    for (int fd : {feed_[0], feed_[1], journalFd_, rtuListen_, mbapListen_})
        if (fd >= 0) ::close(fd);
}

// Gives one device its own register image, mapped marks and store register, and marks it so that
// takeImages does not overwrite it; it has effect only before open() moves images into mappings. A
// --store-register value still wins. Returns false when no device has that address.
bool Simulator::setDeviceImage(int address, std::vector<std::uint16_t> registers,
                               std::vector<bool> mapped, int storeRegister) {
    for (Device& d : devices_)
        if (d.address == address) {
            d.registers = std::move(registers);
            d.mapped = std::move(mapped);
            if (o_.storeRegister <= 0) d.storeRegister = storeRegister;
            d.ownImage = true;
            d.imageReady = true;
            return true;
        }
    return false;
}

// Without a reader, applyLine does nothing and understands accepts every request; returns false
// when no device has that address.
bool Simulator::setLineReader(int address, LineReader reader) {
    for (Device& d : devices_)
        if (d.address == address) {
            d.lineReader = std::move(reader);
            return true;
        }
    return false;
}

// Asks the reader what the live registers say about address, speed and stop bits, and moves the
// device accordingly; open() calls it once per device, and serve() calls it after each store
// command.
void Simulator::applyLine(Device& device) {
    if (!device.lineReader || !device.mapping) return;
    const DeviceLine line = device.lineReader(device.mapping->tab_registers);
    const int from = device.address;
    // Only 1..247 is taken, and only when it differs; an address another device holds is refused
    // with a message on stderr, whether or not --verbose is on.
    if (line.address >= 1 && line.address <= 247 && line.address != device.address) {
        bool taken = false;
        for (const Device& d : devices_)
            taken = taken || (&d != &device && d.address == line.address);
        if (taken)
            std::fprintf(stderr, "kolva-sim: device %d: address %d is taken; it stays at %d\n",
                         from, line.address, from);
        else
            device.address = line.address;
    }
    // Values of 0 or below keep the previous speed and stop bits.
    if (line.baud > 0) device.line.baud = line.baud;
    if (line.stopBits > 0) device.line.stopBits = line.stopBits;
    // line.address follows device.address even when the move was refused.
    device.line.address = device.address;
    log(tagOf(from, devices_.size() > 1) + "line: address " + std::to_string(device.address) +
        ", " + std::to_string(device.line.baud) + " baud, stop bits " +
        std::to_string(device.line.stopBits));
}

// Returns true (understood) unless a reader is set and the current line is a pty whose termios can
// be read; a request only fails here when the tty's output speed or stop bits differ from what the
// registers chose.
bool Simulator::understands(const Device& device) const {
    // Only a tty has a speed (a network connection's is the gateway's business).
    if (!device.lineReader || !cur_ || !cur_->pty) return true;
    termios t{};
    if (::tcgetattr(cur_->fd, &t) != 0) return true;
    const speed_t speed = ::cfgetospeed(&t);
    if (device.line.baud > 0 && speedFor(device.line.baud) != speed) return false;
    // CSTOPB set means two stop bits; stopBits 0 accepts either.
    const int stop = (t.c_cflag & CSTOPB) ? 2 : 1;
    return device.line.stopBits == 0 || device.line.stopBits == stop;
}

// Each device without an image of its own gets a copy of the shared registers_ and mapped_, so
// later changes to one device stay its own; devices already done are skipped, so repeated calls
// cost nothing.
void Simulator::takeImages() {
    for (Device& d : devices_) {
        if (d.imageReady) continue;
        d.registers = registers_;
        d.mapped = mapped_;
        d.imageReady = true;
    }
}

// The baseline is the image at the time of this call; saveState passes it to saveRegisterFile, so
// a register cleared since then is still written, as 0.
void Simulator::markBaseline() {
    takeImages();
    for (Device& d : devices_)
        d.baseline = d.registers;
}

// A missing state file is skipped (stat fails); an existing one that cannot be read or parsed
// stops the load with *error set. Its values are applied over the device's image.
bool Simulator::loadStates(std::string* error) {
    takeImages();
    for (Device& d : devices_) {
        struct stat st {};
        if (!d.stateFile.empty() && ::stat(d.stateFile.c_str(), &st) == 0 &&
            !loadRegisterFile(d.stateFile, &d.registers, error))
            return false;
    }
    return true;
}

void Simulator::log(const std::string& text) const {
    if (o_.verbose) std::fprintf(stderr, "kolva-sim: %s\n", text.c_str());
}

// Either opens the tty named by --tty, non-blocking and raw, or creates a pty pair and keeps the
// master; both end up as the one pty line in lines_.
bool Simulator::openPty(std::string* error) {
    auto line = std::make_unique<Line>();
    line->pty = true;
    if (!o_.tty.empty()) {
        // O_NOCTTY keeps the tty from becoming our controlling terminal.
        line->fd = ::open(o_.tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (line->fd < 0) {
            *error = o_.tty + ": " + std::strerror(errno);
            return false;
        }
        if (!makeRaw(line->fd, o_.baud, error)) {
            ::close(line->fd);
            *error = o_.tty + ": " + *error;
            return false;
        }
        ttyPath_ = o_.tty;
    } else {
        int master = -1;
        int slave = -1;
        char name[256] = {};
        // name receives the slave's path, which is what gets announced and linked.
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            *error = std::string("openpty: ") + std::strerror(errno);
            return false;
        }
        line->fd = master;
        ownPty_ = true;
        // Raw mode on the slave sticks after we close it, for whoever opens it next.
        const bool raw = makeRaw(slave, o_.baud, error);
        ::close(slave);
        if (!raw) {
            ::close(master);
            return false;
        }
        // The master is made non-blocking here; the --tty branch opened with O_NONBLOCK already.
        setNonBlocking(line->fd);
        ttyPath_ = name;
    }
    // lines_ holds unique_ptrs, so pty_ stays valid while lines_ grows and shrinks.
    pty_ = line.get();
    lines_.push_back(std::move(line));

    if (!o_.link.empty()) {
        struct stat st {};
        // lstat examines the link itself, not its target; an existing file or directory is refused
        // instead of being unlinked.
        if (::lstat(o_.link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                *error = o_.link + ": exists and is not a symlink; not replacing it";
                return false;
            }
            ::unlink(o_.link.c_str());
        }
        if (::symlink(ttyPath_.c_str(), o_.link.c_str()) != 0) {
            *error = o_.link + ": " + std::strerror(errno);
            return false;
        }
        // Lets the destructor remove the link again.
        linkMade_ = true;
    }
    return true;
}

namespace {

// The address and port a listening socket is bound to.
bool boundTo(int fd, std::string* address, int* port) {
    // With port 0 the system picked the port; getsockname reports the one actually bound, and the
    // numeric flags avoid any name lookup.
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return false;
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&sa), len, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return false;
    *address = host;
    *port = std::atoi(service);
    return true;
}

} // namespace

// Modbus TCP uses libmodbus's own listening socket; RTU over TCP resolves --listen itself and
// takes the first address that binds and listens. Either way the descriptor, address and port are
// kept for announcement() and run().
bool Simulator::listenOn(Framing framing, int port, std::string* error) {
    const std::string service = std::to_string(port);
    int fd = -1;
    if (framing == Framing::Mbap) {
        // libmodbus's own TCP server socket.
        listenCtx_ = modbus_new_tcp_pi(o_.listen.c_str(), service.c_str());
        if (!listenCtx_) {
            *error = std::string("modbus_new_tcp_pi: ") + modbus_strerror(errno);
            return false;
        }
        // Backlog of 16; the result is the listening descriptor.
        fd = modbus_tcp_pi_listen(listenCtx_, 16);
        if (fd < 0) {
            *error = "--modbus-tcp " + service + " on " + o_.listen + ": " + modbus_strerror(errno);
            return false;
        }
    } else {
        addrinfo hints{};
        // AF_UNSPEC lets --listen resolve to IPv4 or IPv6.
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE;
        addrinfo* found = nullptr;
        const int rc = ::getaddrinfo(o_.listen.c_str(), service.c_str(), &hints, &found);
        if (rc != 0) {
            *error = "--listen " + o_.listen + ": " + ::gai_strerror(rc);
            return false;
        }
        // why keeps the last bind or listen failure; it stays "no address" when every socket()
        // call failed or nothing resolved.
        std::string why = "no address";
        for (addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) {
            fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
            if (fd < 0) continue;
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd, 16) != 0) {
                why = std::strerror(errno);
                ::close(fd);
                fd = -1;
            }
        }
        ::freeaddrinfo(found);
        if (fd < 0) {
            *error = "--tcp " + service + " on " + o_.listen + ": " + why;
            return false;
        }
    }
    // Non-blocking, so accept() ends its loop on EAGAIN.
    setNonBlocking(fd);
    std::string address;
    int bound = 0;
    if (!boundTo(fd, &address, &bound)) {
        *error = std::string("getsockname: ") + std::strerror(errno);
        return false;
    }
    if (framing == Framing::Mbap) {
        mbapListen_ = fd;
        mbapAddress_ = address;
        mbapPort_ = bound;
    } else {
        rtuListen_ = fd;
        rtuAddress_ = address;
        rtuPort_ = bound;
    }
    return true;
}

std::vector<std::string> Simulator::announcement() const {
    std::vector<std::string> lines;
    if (pty_) lines.push_back("PTY " + ttyPath_);
    if (rtuListen_ >= 0) lines.push_back("TCP " + rtuAddress_ + " " + std::to_string(rtuPort_));
    if (mbapListen_ >= 0)
        lines.push_back("MODBUS-TCP " + mbapAddress_ + " " + std::to_string(mbapPort_));
    return lines;
}

bool Simulator::open(std::string* error) {
    // A pty is created only when no TCP port was asked for.
    if (!o_.Network() && !openPty(error)) return false;
    if (o_.tcpPort && !listenOn(Framing::Rtu, *o_.tcpPort, error)) return false;
    if (o_.modbusTcpPort && !listenOn(Framing::Mbap, *o_.modbusTcpPort, error)) return false;

    // libmodbus checks every request and builds every reply; it talks through a socket pair
    // so that the reply can be timed and damaged before it reaches the line.
    ctx_ = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
    if (!ctx_) {
        *error = std::string("modbus_new_rtu: ") + modbus_strerror(errno);
        return false;
    }
    // feed_[1] is our end: a frame written there is read by libmodbus from feed_[0], and the reply
    // libmodbus writes to feed_[0] is read back from feed_[1] by takeReply.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, feed_) != 0) {
        *error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    setNonBlocking(feed_[0]);
    setNonBlocking(feed_[1]);
    // Modbus TCP requests are checked, and their replies built, by libmodbus's TCP backend
    // through the same socket pair.
    tcpCtx_ = modbus_new_tcp("127.0.0.1", 502);
    if (!tcpCtx_) {
        *error = std::string("modbus_new_tcp: ") + modbus_strerror(errno);
        return false;
    }
    for (modbus_t* ctx : {ctx_, tcpCtx_}) {
        modbus_set_socket(ctx, feed_[0]);
        // modbus_receive waits at most 200 ms for a request and 50 ms between bytes; decode writes
        // the whole frame before calling it.
        modbus_set_indication_timeout(ctx, 0, 200000);
        modbus_set_byte_timeout(ctx, 0, 50000);
        // libmodbus waits one response time-out before some exception replies (to let the
        // rest of a bad request pass); the pty has no such rest, so keep that wait negligible.
        modbus_set_response_timeout(ctx, 0, 1000);
    }

    // Every device needs an image before its mapping is filled.
    takeImages();
    for (Device& d : devices_) {
        // 65536 holding registers and no coils or input registers, so only the register functions
        // find data.
        d.mapping = modbus_mapping_new(0, 0, kRegisterCount, 0);
        if (!d.mapping) {
            *error = std::string("modbus_mapping_new: ") + modbus_strerror(errno);
            return false;
        }
        std::copy(d.registers.begin(), d.registers.end(), d.mapping->tab_registers);
        // Swapping with an empty vector releases the memory; from here on mapping->tab_registers
        // is the device's live image, and dump() reads it from there.
        std::vector<std::uint16_t>().swap(d.registers);
    }
    // After the mappings exist, because applyLine reads their registers; each device's first line
    // settings are logged here.
    for (Device& d : devices_)
        applyLine(d);

    if (!o_.journalFile.empty()) {
        // O_APPEND keeps earlier runs' journal lines.
        journalFd_ =
            ::open(o_.journalFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (journalFd_ < 0) {
            *error = o_.journalFile + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

Simulator::Wake Simulator::waitFor(int fd, int timeoutMs) {
    // A negative timeout waits without limit for a signal or data.
    return waitUntil(fd, timeoutMs < 0 ? Clock::time_point::max()
                                       : Clock::now() + std::chrono::milliseconds(timeoutMs));
}

// With fd -1 only the signal pipe is watched. Returns Stop whenever a signal set stop_, even when
// data arrived too, Data on any event of fd, and Timeout otherwise; a deadline already passed
// gives a zero timeout, i.e. a plain check.
Simulator::Wake Simulator::waitUntil(int fd, Clock::time_point deadline) {
    pollfd p[2] = {{signalPipeReadFd(), POLLIN, 0}, {fd, POLLIN, 0}};
    timespec ts{};
    timespec* timeout = nullptr;
    if (deadline != Clock::time_point::max()) {
        // Clamped at 0, since ppoll rejects a negative time.
        const auto left = std::max<long long>(
            0,
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count());
        ts.tv_sec = static_cast<time_t>(left / 1000000000);
        ts.tv_nsec = static_cast<long>(left % 1000000000);
        timeout = &ts;
    }
    const int n = ::ppoll(p, fd >= 0 ? 2 : 1, timeout, nullptr);
    if (n > 0 && (p[0].revents & POLLIN)) handleSignals();
    if (stop_) return Wake::Stop;
    if (n > 0 && fd >= 0 && p[1].revents) return Wake::Data;
    return Wake::Timeout;
}

void Simulator::handleSignals() {
    // Reads the pipe empty and acts on each byte in order, so e.g. three SIGUSR1 give three dumps.
    unsigned char sigs[64];
    ssize_t n;
    while ((n = ::read(signalPipeReadFd(), sigs, sizeof sigs)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (sigs[i] == SIGUSR1)
                dump();
            else if (sigs[i] == SIGUSR2) {
                // SIGUSR2 without an active hold does nothing.
                if (holding_) {
                    log("released (SIGUSR2): reading the line again");
                    released_ = true;
                }
                holding_ = false;
            } else
                stop_ = true;
        }
    }
}

bool Simulator::peerPresent() {
    // A pty master reports POLLHUP while no process has the slave open; a poll that itself fails
    // counts as present, and without a pty nobody is.
    if (!pty_) return false;
    pollfd p{pty_->fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return true;
    return !(p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

bool Simulator::present(Line& line) {
    // A socket line counts as present until it is marked closed.
    return line.pty ? peerPresent() : !line.closed;
}

void Simulator::accept(int listenFd, Framing framing) {
    for (;;) {
        // Takes every waiting connection; EAGAIN or any other error ends the loop.
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return; // EAGAIN: none waiting
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto line = std::make_unique<Line>();
        line->fd = fd;
        line->framing = framing;
        lines_.push_back(std::move(line));
        log(framing == Framing::Mbap ? "Modbus TCP connection accepted"
                                     : "TCP connection accepted");
    }
}

// One pass: pty presence, removal of closed connections, due queued replies, the hold and release
// paths, then one ppoll over signals, listeners and lines with a deadline from partial input and
// queued replies, then reading and framing, then dropping stale partial requests.
int Simulator::run() {
    while (!stop_) {
        // The pty: while nobody has it open, requests and replies are lost as on a line with
        // nobody listening.
        bool ptyPresent = false;
        if (pty_) {
            ptyPresent = peerPresent();
            if (!ptyPresent) {
                // Exits only after a peer was seen once, so the simulator first waits for the
                // master to open the line.
                if (peerSeen_ && o_.exitOnHangup) {
                    log("the master closed the line");
                    return 0;
                }
                if (!pty_->input.empty()) log("line closed; unfinished request dropped");
                // With the peer gone, sendDue finds the line absent and drops the due replies as
                // well.
                pty_->input.clear();
                sendDue(*pty_);
            } else {
                peerSeen_ = true;
            }
        }
        // Connections the client ended go, with what they held.
        lines_.erase(std::remove_if(lines_.begin(), lines_.end(),
                                    [](const std::unique_ptr<Line>& l) {
                                        // Closes the socket as its Line leaves lines_, dropping
                                        // its queue and input with it.
                                        if (!l->closed) return false;
                                        ::close(l->fd);
                                        return true;
                                    }),
                     lines_.end());
        for (const auto& line : lines_)
            if (!line->pty || ptyPresent) sendDue(*line);
        if (holding_) {
            // Stalled (--hold-after): replies already due still go out, nothing is read.
            auto until = Clock::time_point::max();
            // Waits on the signal pipe alone, until the first queued reply falls due or a signal
            // comes.
            for (const auto& line : lines_)
                if (!line->queue.empty()) until = std::min(until, line->queue.front().due);
            if (waitUntil(-1, until) == Wake::Stop) return 0;
            continue;
        }
        if (released_) {
            // The held request is answered, then what was read before the stall is served
            // (not dropped as unfinished).
            released_ = false;
            // The held line may have been closed and erased during the stall; the pointer is then
            // found in no line and the held request is dropped.
            std::vector<std::uint8_t> held;
            held.swap(heldFrame_);
            Line* line = nullptr;
            for (const auto& l : lines_)
                if (l.get() == heldLine_) line = l.get();
            heldLine_ = nullptr;
            if (line && !held.empty()) {
                cur_ = line;
                // replaying_ keeps the replayed request out of the journal and out of the
                // --hold-after count, so it is not held a second time.
                replaying_ = true;
                handleFrame(std::move(held), Clock::now());
                replaying_ = false;
            }
            if (line) {
                // Restarting the silence clock keeps input read before the stall from being
                // dropped as stale straight away.
                line->lastInput = Clock::now();
                processInput(*line);
            }
            continue;
        }
        auto deadline = Clock::time_point::max();
        // Index 0 is the signal pipe, then the listeners, then from firstLine one entry per line,
        // with polled[i] matching fds[firstLine + i].
        std::vector<pollfd> fds{{signalPipeReadFd(), POLLIN, 0}};
        std::vector<Line*> polled;
        for (int fd : {rtuListen_, mbapListen_})
            if (fd >= 0) fds.push_back({fd, POLLIN, 0});
        const std::size_t firstLine = fds.size();
        for (const auto& line : lines_) {
            if (line->pty && !ptyPresent) continue;
            fds.push_back({line->fd, POLLIN, 0});
            polled.push_back(line.get());
            if (!line->input.empty())
                deadline =
                    std::min(deadline, line->lastInput + std::chrono::milliseconds(kSilenceMs));
            if (!line->queue.empty()) deadline = std::min(deadline, line->queue.front().due);
        }
        // Nobody has the pty open: look again shortly.
        if (pty_ && !ptyPresent)
            deadline = std::min(deadline, Clock::now() + std::chrono::milliseconds(20));

        timespec ts{};
        timespec* timeout = nullptr;
        if (deadline != Clock::time_point::max()) {
            const auto left = std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now())
                       .count());
            ts.tv_sec = static_cast<time_t>(left / 1000000000);
            ts.tv_nsec = static_cast<long>(left % 1000000000);
            timeout = &ts;
        }
        const int n = ::ppoll(fds.data(), fds.size(), timeout, nullptr);
        if (n > 0 && (fds[0].revents & POLLIN)) handleSignals();
        if (stop_) return 0;
        if (n > 0) {
            // Entries 1 up to firstLine hold the listeners; the descriptor tells which framing the
            // new connection gets.
            for (std::size_t i = 1; i < firstLine; ++i)
                if (fds[i].revents)
                    accept(fds[i].fd, fds[i].fd == mbapListen_ ? Framing::Mbap : Framing::Rtu);
            // Stops going through lines as soon as a request stops the simulator or starts a hold.
            for (std::size_t i = 0; i < polled.size() && !stop_ && !holding_; ++i) {
                if (!fds[firstLine + i].revents) continue;
                Line& line = *polled[i];
                readInput(line);
                processInput(line);
            }
        }
        const auto now = Clock::now();
        // Partial input is kept during a hold, so the released requests are still served.
        for (const auto& line : lines_)
            if (!holding_ && !line->input.empty() &&
                now - line->lastInput >= std::chrono::milliseconds(kSilenceMs)) {
                log("unfinished request dropped: " + hex(line->input.data(), line->input.size()));
                line->input.clear();
            }
    }
    return 0;
}

// Reads until nothing is left. On a socket, 0 means the client closed and an error other than
// EAGAIN or EINTR closes the line too; on a pty, 0 or an error (EIO with no peer) only ends this
// read.
void Simulator::readInput(Line& line) {
    std::uint8_t buf[512];
    for (;;) {
        const ssize_t n = ::read(line.fd, buf, sizeof buf);
        if (n == 0 && !line.pty) {
            line.closed = true; // the client ended the connection
            break;
        }
        if (n < 0 && !line.pty && errno != EAGAIN && errno != EINTR) {
            line.closed = true;
            break;
        }
        if (n <= 0) break; // EAGAIN, or EIO when the other side of the pty has gone
        const auto now = Clock::now();
        // inputStart is when the first byte of the buffered data arrived; it becomes the request's
        // start for reply timing.
        if (line.input.empty()) line.inputStart = now;
        line.lastInput = now;
        line.input.insert(line.input.end(), buf, buf + n);
    }
    // A closed line's replies and partial input are discarded, and run() erases the Line on its
    // next pass.
    if (line.closed) {
        if (!line.queue.empty()) log("connection closed; queued replies dropped");
        line.queue.clear();
        line.input.clear();
    }
}

int Simulator::expectedRequestLength(const std::vector<std::uint8_t>& b) const {
    // Same length rules libmodbus applies to a request (function code decides).
    if (b.size() < 2) return -1;
    switch (b[1]) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        return 8;
    case 7:
    case 11:
    case 12:
    case 17:
        return 4;
    case 15:
    case 16:
        return b.size() < 7 ? -1 : 9 + b[6];
    case 22:
        return 10;
    case 23:
        // Function 23 has its byte count at b[10]: 11 bytes before the data, the data, then the
        // CRC.
        return b.size() < 11 ? -1 : 13 + b[10];
    default:
        // An unknown function is taken as address, function code and CRC only.
        return 4;
    }
}

void Simulator::processInput(Line& line) {
    // cur_ names this line for handleFrame, serve, damage and sendReply; complete frames are cut
    // from the front of the buffer until what is left is incomplete.
    cur_ = &line;
    while (!line.input.empty() && !line.closed) {
        int len = 0;
        if (line.framing == Framing::Mbap) {
            // MBAP: the header's length counts what follows it.
            if (line.input.size() < 6) return;
            const int protocol = (line.input[2] << 8) | line.input[3];
            const int follows = (line.input[4] << 8) | line.input[5];
            // The protocol id must be 0, and the length must cover at least the unit id and the
            // function code.
            if (protocol != 0 || follows < 2 || follows > 254) {
                log("bad Modbus TCP header: " + hex(line.input.data(), line.input.size()));
                line.input.clear(); // the stream cannot be framed any more
                return;
            }
            len = 6 + follows;
        } else {
            len = expectedRequestLength(line.input);
            if (len < 0) return;
        }
        if (line.input.size() < static_cast<std::size_t>(len)) return;
        std::vector<std::uint8_t> frame(line.input.begin(), line.input.begin() + len);
        line.input.erase(line.input.begin(), line.input.begin() + len);
        // The first frame starts when its first byte came; per-byte times are not kept, so a
        // second frame in the same buffer is taken to start at the last read.
        const auto start = line.inputStart;
        line.inputStart = line.lastInput;
        handleFrame(std::move(frame), start);
        // On a stop or a hold the rest of the input stays buffered for later.
        if (stop_ || holding_) return;
    }
}

bool Simulator::decode(modbus_t* ctx, const std::vector<std::uint8_t>& frame, int* reqLength) {
    std::uint8_t junk[512];
    // Both ends are drained first, so that leftovers of an earlier request or reply cannot mix
    // into this one.
    while (::read(feed_[0], junk, sizeof junk) > 0) {
    }
    while (::read(feed_[1], junk, sizeof junk) > 0) {
    }
    if (::write(feed_[1], frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) {
        log(std::string("internal write failed: ") + std::strerror(errno));
        return false;
    }
    *reqLength = modbus_receive(ctx, queryBuf_);
    // A negative result means libmodbus rejected the frame, e.g. on a wrong CRC; queryBuf_ then
    // holds nothing usable.
    if (*reqLength < 0) {
        log("bad request (" + std::string(modbus_strerror(errno)) +
            "): " + hex(frame.data(), frame.size()));
        return false;
    }
    return true;
}

// Reads the request libmodbus accepted into queryBuf_. Register numbers are 1-based (wire address
// 0 is register 1), and fields a function lacks stay zero.
Simulator::Request Simulator::describe(int n, int headerLength) const {
    Request r;
    // The PDU starts after the header (the address on RTU, MBAP's seven bytes on TCP); the
    // offsets below count from the function code at 1, and the lengths as on RTU.
    const std::uint8_t* q = queryBuf_ + (headerLength - 1);
    // The length is brought to RTU terms; e.g. a TCP read of 12 bytes gives 12 - 6 + 2 = 8, the
    // RTU read's length.
    n -= headerLength - 1;
    if (headerLength > 1) n += 2; // no CRC on TCP: count as if one followed
    auto word = [&](int at) { return static_cast<int>((q[at] << 8) | q[at + 1]); };
    r.function = q[1];
    switch (r.function) {
    case 3:
    case 4:
        r.readFirst = word(2) + 1;
        r.readCount = word(4);
        break;
    case 6:
        r.writeFirst = word(2) + 1;
        r.writeValues.push_back(static_cast<std::uint16_t>(word(4)));
        break;
    case 16: {
        r.writeFirst = word(2) + 1;
        const int count = word(4);
        // Values are taken only when the byte count is twice the register count and the data ends
        // before the CRC; e.g. count 2 needs q[6] = 4 and 7 + 4 <= 13 - 2, and then the words at 7
        // and 9 are read. Otherwise writeValues stays empty.
        if (n >= 9 && q[6] == 2 * count && 7 + 2 * count <= n - 2)
            for (int i = 0; i < count; ++i)
                r.writeValues.push_back(static_cast<std::uint16_t>(word(7 + 2 * i)));
        break;
    }
    // Read/write registers carries both a read range and a write range.
    case 23: {
        r.readFirst = word(2) + 1;
        r.readCount = word(4);
        r.writeFirst = word(6) + 1;
        const int count = word(8);
        if (n >= 13 && q[10] == 2 * count && 11 + 2 * count <= n - 2)
            for (int i = 0; i < count; ++i)
                r.writeValues.push_back(static_cast<std::uint16_t>(word(11 + 2 * i)));
        break;
    }
    default:
        break;
    }
    return r;
}

// Writes one line per write request, e.g. "16 10 1 2" for values 1 and 2 into registers 10 and 11,
// and per read only with --journal-reads, e.g. "3 1 10"; other requests leave no line, and the
// result of write is not checked.
void Simulator::journal(const Device& device, const Request& r) {
    if (journalFd_ < 0) return;
    std::string line = tagOf(device.address, devices_.size() > 1);
    if (!r.writeValues.empty()) {
        line += std::to_string(r.function) + ' ' + std::to_string(r.writeFirst);
        for (auto v : r.writeValues)
            line += ' ' + std::to_string(v);
    } else if (o_.journalReads && r.readCount > 0) {
        line += std::to_string(r.function) + ' ' + std::to_string(r.readFirst) + ' ' +
                std::to_string(r.readCount);
    } else {
        return;
    }
    line += '\n';
    [[maybe_unused]] const auto n = ::write(journalFd_, line.data(), line.size());
}

// Counts one firing of a fault and says whether it may act; e.g. with a limit of 2, the first two
// firings act and every later one is refused. Callers test their own condition first, so only real
// firings are counted.
bool Simulator::fault(int& counter) {
    if (o_.faultLimit >= 0 && counter >= o_.faultLimit) return false;
    ++counter;
    return true;
}

// Whatever libmodbus wrote back, which can be nothing.
std::vector<std::uint8_t> Simulator::takeReply() {
    std::vector<std::uint8_t> reply;
    std::uint8_t buf[512];
    ssize_t n;
    while ((n = ::read(feed_[1], buf, sizeof buf)) > 0)
        reply.insert(reply.end(), buf, buf + n);
    return reply;
}

// Returns an exception code, -1 for no reply at all, or 0 to answer normally.
int Simulator::refusal(const Device& device, const Request& r) const {
    const auto unmapped = [&](int first, int count) {
        if (first <= 0 || count <= 0) return false;
        if (o_.unmapped.touches(first, count)) return true;
        if (!o_.mappedOnly) return false;
        // With mappedOnly, a register counts as unmapped when it lies beyond 65536 or nothing maps
        // it, except the store register.
        for (int reg = first; reg < first + count; ++reg)
            if (reg > kRegisterCount || (!device.mapped[reg - 1] && reg != device.storeRegister))
                return true;
        return false;
    };
    // At least one register is checked on the write side, so a function-16 write whose values
    // could not be read still has its first register checked.
    const int writeCount = std::max<int>(static_cast<int>(r.writeValues.size()), 1);
    if (unmapped(r.readFirst, r.readCount) || unmapped(r.writeFirst, writeCount))
        return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    // The block limit applies to reads only.
    if (o_.maxBlock > 0 && r.readCount > o_.maxBlock)
        return o_.maxBlockSilent ? -1 : MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    return 0;
}

void Simulator::handleFrame(const std::vector<std::uint8_t>& frame, Clock::time_point start) {
    const bool mbap = cur_->framing == Framing::Mbap;
    // The unit id is byte 6 after the MBAP header; on RTU the address is byte 0.
    const int address = mbap ? frame[6] : frame[0];
    if (address == 0) { // a broadcast: every device carries it out
        for (Device& d : devices_)
            serve(d, frame, start);
        return;
    }
    for (Device& d : devices_)
        if (d.address == address) {
            serve(d, frame, start);
            return;
        }
    // A gateway answers for a unit it has no device for.
    if (mbap) {
        // A Modbus TCP request for a unit without a device gets an exception reply instead of
        // silence.
        gatewayRefusal(frame, start);
        return;
    }
    // Another device's request. One with a wrong CRC leaves the rest of its burst unframed.
    const std::uint16_t crc = crc16(frame.data(), frame.size() - 2);
    if (frame[frame.size() - 2] != (crc & 0xFF) || frame[frame.size() - 1] != (crc >> 8)) {
        log("bad request (CRC): " + hex(frame.data(), frame.size()));
        cur_->input.clear();
    }
}

void Simulator::gatewayRefusal(const std::vector<std::uint8_t>& frame, Clock::time_point start) {
    // Needs the function code at byte 7. Keeps the request's transaction, protocol and unit id,
    // sets the length to 3 (unit, function, code), and sets the function's high bit to mark the
    // exception.
    if (frame.size() < 8) return;
    log("no device at unit " + std::to_string(frame[6]) + ": exception 0x0B");
    std::vector<std::uint8_t> reply(frame.begin(), frame.begin() + 7);
    reply[4] = 0;
    reply[5] = 3;
    reply.push_back(static_cast<std::uint8_t>(frame[7] | 0x80));
    reply.push_back(MODBUS_EXCEPTION_GATEWAY_TARGET);
    sendReply(std::move(reply), frame.size(), start);
}

void Simulator::serve(Device& device, std::vector<std::uint8_t> frame, Clock::time_point start) {
    const bool mbap = cur_->framing == Framing::Mbap;
    modbus_t* const ctx = mbap ? tcpCtx_ : ctx_;
    // The unreaddressed frame is kept for the replay after a hold, since serve() readdresses it
    // again then.
    const std::vector<std::uint8_t> original = frame;
    const std::size_t requestLength = frame.size();
    const std::string tag = tagOf(device.address, devices_.size() > 1);
    // libmodbus's RTU side stops at address 247: a device above it is served as 247. Modbus
    // TCP carries any unit id.
    modbus_set_slave(ctx, mbap ? device.address : device.proxy);
    // Only a frame sent to the device's own address is rewritten, not a broadcast; e.g. device
    // 250's frame gets 247, and its CRC is adjusted so that a wrong CRC stays wrong.
    if (!mbap && device.proxy != device.address && frame[0] == device.address)
        readdress(frame, static_cast<std::uint8_t>(device.proxy));
    log(tag + "request " + hex(frame.data(), frame.size()));
    int n = 0;
    if (!decode(ctx, frame, &n)) {
        cur_->input.clear(); // the rest of a damaged burst cannot be framed reliably
        return;
    }
    if (n == 0) return; // another device's request
    if (!understands(device)) {
        // Sent at another speed: the device sees no frame in it.
        log(tag + "not understood: the line is not the device's (--comm-live)");
        return;
    }
    const int headerLength = modbus_get_header_length(ctx);
    // Broadcast is read from the accepted request's address or unit byte.
    const bool broadcast = queryBuf_[headerLength - 1] == MODBUS_BROADCAST_ADDRESS;
    const Request r = describe(n, headerLength);
    if (!replaying_) {
        journal(device, r);
        // writesSeen_ counts write requests across every device; e.g. --hold-after 3 holds the
        // third write.
        if (!r.writeValues.empty() && ++writesSeen_ == o_.holdAfter) {
            // Stalled: this request stays unanswered, and the line unread, until SIGUSR2.
            heldFrame_ = original;
            // heldLine_ is checked against lines_ on release, since the line may be gone by then.
            heldLine_ = cur_;
            holding_ = true;
            log("holding (--hold-after " + std::to_string(o_.holdAfter) + ")");
            return;
        }
    }

    const int writeCount = static_cast<int>(r.writeValues.size());
    // A fault's register set matches the read range, the write range, or the first register of a
    // function-16 write whose values could not be read.
    auto touches = [&](const RegisterSet& set) {
        return set.touches(r.readFirst, r.readCount) || set.touches(r.writeFirst, writeCount) ||
               (r.function == 16 && writeCount == 0 && set.contains(r.writeFirst));
    };

    if (!o_.noReply.empty() && touches(o_.noReply) && fault(noReplyCount_)) {
        log("no reply (--no-reply)");
        return;
    }
    if (o_.dropFraction > 0.0 &&
        std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < o_.dropFraction &&
        fault(dropCount_)) {
        log("no reply (--drop-fraction)");
        return;
    }

    int exceptionCode = 0;
    // The map is sorted, so the lowest listed register in the request picks the code; inWrite
    // counts at least one register and needs a write side at all.
    for (const auto& [reg, code] : o_.exceptions) {
        const bool inRead = reg >= r.readFirst && reg < r.readFirst + r.readCount;
        const bool inWrite =
            reg >= r.writeFirst && reg < r.writeFirst + std::max(writeCount, 1) && r.writeFirst > 0;
        if (inRead || inWrite) {
            exceptionCode = code;
            break;
        }
    }
    // The device's own refusals are checked only when no injected exception acts, including one
    // past its --fault-limit.
    if (exceptionCode == 0 || !fault(exceptionCount_)) {
        exceptionCode = refusal(device, r);
        if (exceptionCode < 0) {
            log(tag + "no reply (--max-block-silent)");
            return;
        }
    }
    modbus_mapping_t* const mapping = device.mapping;
    if (exceptionCode != 0) {
        modbus_reply_exception(ctx, queryBuf_, static_cast<unsigned>(exceptionCode));
    } else {
        // Registers whose value the write must not change.
        std::vector<std::pair<int, std::uint16_t>> keep;
        // The values before the write are kept and put back after modbus_reply, so the reply
        // reports success while those registers stay as they were; this counts as a firing only
        // when the write touches the set.
        if (writeCount > 0 && !o_.ignoreWrites.empty() &&
            o_.ignoreWrites.touches(r.writeFirst, writeCount) && fault(ignoreCount_))
            for (int reg = r.writeFirst; reg < r.writeFirst + writeCount && reg <= kRegisterCount;
                 ++reg)
                if (o_.ignoreWrites.contains(reg))
                    keep.emplace_back(reg, mapping->tab_registers[reg - 1]);
        const int storeRegister = device.storeRegister;
        // A store command is function 6 writing 1 to the store register; that register gets its
        // old value back, and the state file is written from the mapping after the write.
        const bool store = r.function == 6 && r.writeFirst == storeRegister && writeCount == 1 &&
                           r.writeValues[0] == 1;
        if (store) keep.emplace_back(storeRegister, mapping->tab_registers[storeRegister - 1]);

        // libmodbus applies any write to the mapping and writes its reply into the socket pair.
        modbus_reply(ctx, queryBuf_, n, mapping);
        for (const auto& [reg, value] : keep)
            mapping->tab_registers[reg - 1] = value;
        if (store) saveState(device);
    }
    std::vector<std::uint8_t> reply = takeReply();
    // The store command's echo goes out from where it was asked; from then on the device is
    // reached as its registers say.
    const int answeredAs = device.address;
    if (exceptionCode == 0 && r.function == 6 && r.writeFirst == device.storeRegister &&
        r.writeValues.size() == 1 && r.writeValues[0] == 1)
        applyLine(device);
    // A broadcast gets no reply, though its writes were applied above.
    if (broadcast || reply.empty()) return;

    // A proxy-served or moved device's reply gets the address it was asked at and a fresh CRC,
    // before any damage is done.
    if (!mbap && device.proxy != answeredAs) {
        reply[0] = static_cast<std::uint8_t>(answeredAs);
        const std::uint16_t c = crc16(reply.data(), reply.size() - 2);
        reply[reply.size() - 2] = static_cast<std::uint8_t>(c & 0xFF);
        reply[reply.size() - 1] = static_cast<std::uint8_t>(c >> 8);
    }
    // Damage follows the address rewrite, so a damaged CRC reaches the line as damaged.
    damage(reply, touches);
    sendReply(std::move(reply), requestLength, start);
}

// Applies the reply faults in a fixed order: CRC or unit id, then length, then noise.
void Simulator::damage(std::vector<std::uint8_t>& reply,
                       const std::function<bool(const RegisterSet&)>& touches) {
    const bool mbap = cur_->framing == Framing::Mbap;
    // MBAP's length field follows what a fault did to the PDU, so the stream stays framed.
    const auto setLength = [&] {
        if (!mbap || reply.size() < 6) return;
        const std::size_t follows = reply.size() - 6;
        reply[4] = static_cast<std::uint8_t>(follows >> 8);
        reply[5] = static_cast<std::uint8_t>(follows & 0xFF);
    };
    // XOR 0xA5 flips bits of the last byte, the CRC's high byte on RTU.
    if (o_.badCrc && (o_.badCrcRegs.empty() || touches(o_.badCrcRegs)) && fault(crcCount_)) {
        // Modbus TCP has no CRC: the reply's unit id is damaged instead, a reply its request
        // must refuse as well.
        if (mbap && reply.size() > 6)
            reply[6] ^= 0xA5;
        else
            reply.back() ^= 0xA5;
        log(mbap ? "unit id damaged (--bad-crc)" : "CRC damaged (--bad-crc)");
    }
    if (o_.badLength && (o_.badLengthRegs.empty() || touches(o_.badLengthRegs))) {
        // k is read before counting, so Alternate makes the first reply short, the second long,
        // the third short, and so on.
        const int k = lengthCount_;
        if (fault(lengthCount_)) {
            const bool shortReply = o_.lengthMode == LengthFault::Short ||
                                    (o_.lengthMode == LengthFault::Alternate && k % 2 == 0);
            // A long reply gets one random byte at its end.
            if (shortReply)
                reply.pop_back();
            else
                reply.push_back(static_cast<std::uint8_t>(rng_()));
            setLength();
            log(shortReply ? "reply one byte short (--bad-length)"
                           : "reply one byte long (--bad-length)");
        }
    }
    if (o_.noise > 0 && fault(noiseCount_)) {
        // The random noise bytes go before the reply.
        std::vector<std::uint8_t> noise(static_cast<std::size_t>(o_.noise));
        for (auto& b : noise)
            b = static_cast<std::uint8_t>(rng_());
        reply.insert(reply.begin(), noise.begin(), noise.end());
    }
}

// The due time is start plus wire time, --late and --delay. With --delay the reply is queued and
// the loop goes on; otherwise this call waits and writes at once.
void Simulator::sendReply(std::vector<std::uint8_t> reply, std::size_t requestLength,
                          Clock::time_point start) {
    Line& line = *cur_;
    // --stale-reply: the connection's previous reply goes out again first, its transaction
    // id long answered.
    if (o_.staleReply && line.framing == Framing::Mbap) {
        // The first reply on a connection has no previous one and goes out alone.
        std::vector<std::uint8_t> previous = line.lastReply;
        line.lastReply = reply;
        if (!previous.empty()) {
            log("previous reply again (--stale-reply)");
            previous.insert(previous.end(), reply.begin(), reply.end());
            reply = std::move(previous);
        }
    }
    auto due = start;
    if (o_.baud > 0) {
        // 11 bits a character (start, 8 data, parity or second stop, stop), request and
        // reply back to back plus the 3.5-character silence that ends a frame. Behind a
        // Modbus TCP gateway the serial side carries RTU frames: the MBAP header's 7 bytes
        // are the address and the CRC's 3 there.
        const double framing = line.framing == Framing::Mbap ? 2.0 * (kMbapHeader - 3) : 0.0;
        const double chars = static_cast<double>(requestLength + reply.size()) - framing + 3.5;
        due += std::chrono::microseconds(static_cast<long long>(chars * 11.0 * 1e6 / o_.baud));
    }
    // --late adds its time whether or not --delay holds the reply too.
    if (o_.lateMs > 0 && fault(lateCount_)) due += std::chrono::milliseconds(o_.lateMs);
    // Without --overtake, a reply's due time is raised to the last queued one, so replies leave in
    // order; e.g. a reply due at 5 ms behind one due at 50 ms goes at 50 ms.
    if (o_.delayMs > 0) {
        // A busy device: the reply waits its time while the device goes on listening, and
        // goes out after every reply before it.
        if ((o_.delayFraction >= 1.0 ||
             std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < o_.delayFraction) &&
            fault(delayCount_))
            due += std::chrono::milliseconds(o_.delayMs);
        // In order, as a device answers; with --overtake a held reply is passed by the
        // replies due before it (the queue stays sorted by time).
        if (!o_.overtake && !line.queue.empty()) due = std::max(due, line.queue.back().due);
        // Never more pieces than bytes, so no piece is empty.
        std::size_t pieces = 1;
        if (o_.split > 1 && fault(splitCount_))
            pieces = std::min<std::size_t>(static_cast<std::size_t>(o_.split), reply.size());
        std::size_t done = 0;
        for (std::size_t i = 0; i < pieces; ++i) {
            // Splits by rounding down; e.g. 7 bytes in 3 pieces end at 2, 4 and 7, giving pieces
            // of 2, 2 and 3 bytes.
            const std::size_t end = reply.size() * (i + 1) / pieces;
            // Each piece is due splitPauseMs after the one before it.
            Queued piece{due + i * std::chrono::milliseconds(o_.splitPauseMs),
                         std::vector<std::uint8_t>(reply.begin() + static_cast<long>(done),
                                                   reply.begin() + static_cast<long>(end))};
            // upper_bound keeps the queue sorted by due time, and pieces with equal times in the
            // order they were queued.
            const auto at =
                std::upper_bound(line.queue.begin(), line.queue.end(), piece.due,
                                 [](Clock::time_point t, const Queued& q) { return t < q.due; });
            line.queue.insert(at, std::move(piece));
            done = end;
        }
        return;
    }
    // Without --delay the whole loop waits here, and a stop signal abandons the reply.
    while (Clock::now() < due)
        if (waitUntil(-1, due) == Wake::Stop) return;
    std::size_t pieces = 1;
    if (o_.split > 1 && fault(splitCount_))
        pieces = std::min<std::size_t>(static_cast<std::size_t>(o_.split), reply.size());
    log("reply " + hex(reply.data(), reply.size()));
    std::size_t done = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
        const std::size_t end = reply.size() * (i + 1) / pieces;
        // The pause comes between pieces, not before the first one.
        if (i > 0 && waitFor(-1, o_.splitPauseMs) == Wake::Stop) return;
        // Presence is checked before each piece, so a peer leaving mid-reply drops the rest.
        if (!present(line)) {
            log("line closed; reply dropped");
            return;
        }
        writeAll(line, reply.data() + done, end - done);
        done = end;
    }
}

void Simulator::sendDue(Line& line) {
    // Sends every reply that has fallen due, in queue order, checking the clock again after each
    // one.
    while (!line.queue.empty() && line.queue.front().due <= Clock::now()) {
        if (!present(line)) {
            log("line closed; queued replies dropped");
            line.queue.clear();
            return;
        }
        log("reply " + hex(line.queue.front().bytes.data(), line.queue.front().bytes.size()));
        writeAll(line, line.queue.front().bytes.data(), line.queue.front().bytes.size());
        line.queue.pop_front();
    }
}

void Simulator::writeAll(Line& line, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL keeps a closed socket from raising SIGPIPE.
        const ssize_t n =
            line.pty ? ::write(line.fd, data, size) : ::send(line.fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{line.fd, POLLOUT, 0};
            // Waits up to one second for room on the line; the rest of the data is lost when none
            // comes.
            if (::poll(&p, 1, 1000) <= 0) return; // nobody reads the line: give up
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A socket is marked closed and erased on run()'s next pass; a pty stays open.
            if (!line.pty) line.closed = true;
            return;
        }
    }
}

void Simulator::saveState(const Device& device) {
    // Writes the live registers against the baseline, so a register cleared since start-up is
    // written as 0; a failed save is reported on stderr even without --verbose.
    if (device.stateFile.empty()) {
        log("store command (no --state file)");
        return;
    }
    std::vector<std::uint16_t> regs(device.mapping->tab_registers,
                                    device.mapping->tab_registers + kRegisterCount);
    std::string error;
    if (!saveRegisterFile(device.stateFile, regs, &device.baseline, &error))
        std::fprintf(stderr, "kolva-sim: %s\n", error.c_str());
    else
        log("store command: state saved to " + device.stateFile);
}

// SIGUSR1 calls this. Each device with a dump file writes its live mapping, or before open() its
// own image or the shared one; no baseline is given, so only non-zero registers are written.
void Simulator::dump() {
    for (const Device& d : devices_) {
        if (d.dumpFile.empty()) continue;
        std::vector<std::uint16_t> regs =
            d.mapping      ? std::vector<std::uint16_t>(d.mapping->tab_registers,
                                                   d.mapping->tab_registers + kRegisterCount)
            : d.imageReady ? d.registers
                           : registers_;
        std::string error;
        if (!saveRegisterFile(d.dumpFile, regs, nullptr, &error))
            std::fprintf(stderr, "kolva-sim: %s\n", error.c_str());
    }
}

} // namespace kolva::sim
