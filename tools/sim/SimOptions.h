#pragma once
// Command line of kolva-sim: options, register lists and the register file format.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kolva::sim {

constexpr int kRegisterCount = 65536; // registers 1..65536 (wire addresses 0..65535)

// A list of 1-based register numbers like "5,7,10-12".
class RegisterSet {
public:
    // Parses text into *out; false with *error set on a malformed list.
    static bool parse(const std::string& text, RegisterSet* out, std::string* error);
    bool empty() const { return ranges_.empty(); }
    bool contains(int reg) const;
    // True when any of the registers first .. first + count - 1 is in the set.
    bool touches(int first, int count) const;

private:
    std::vector<std::pair<int, int>> ranges_; // inclusive
};

enum class LengthFault { Alternate, Short, Long };

struct Options {
    std::string tty;               // attach to this tty instead of creating a pty
    std::string link;              // symlink to the pty
    std::vector<int> addresses{1}; // the devices on the line, in the order given
    std::string mapFile;
    std::string catalogue;
    std::string model;
    // Devices of another model than --model: address -> model (its defaults, mapped
    // registers and store register).
    std::map<int, std::string> modelAt;
    // Serial numbers, written into each device's serial-number register (the catalogue row
    // whose identity is "serial"): one text for every device whose model has such a row
    // ("%a" becomes the address), and texts of single addresses, which win (their model must
    // have the row).
    std::string serial;
    std::map<int, std::string> serialAt;
    std::string stateFile;
    std::string journalFile;
    bool journalReads = false;
    std::string dumpFile;
    int storeRegister = 0; // 0: chosen from the model (65001 without one)
    long baud = 0;         // 0: no wire-time emulation
    bool exitOnHangup = false;
    // Serving over TCP instead of a pty: RTU frames over the stream (a serial device server)
    // and/or Modbus TCP (a gateway), each on its own port (0: the system picks one), on
    // `listen` (an address or a host name).
    std::optional<int> tcpPort;
    std::optional<int> modbusTcpPort;
    std::string listen = "127.0.0.1";
    bool Network() const { return tcpPort || modbusTcpPort; }
    bool verbose = false;
    // The devices' communication settings take effect (the catalogue rows whose "comm" role
    // is address, baud, stopbits or frame): each device's address register holds its bus
    // address at start; after a store command it answers at the address and line speed its
    // registers hold, and a request sent at another speed (or stop bits) is not understood.
    bool commLive = false;

    // Fault injection.
    RegisterSet noReply;
    double dropFraction = 0.0;
    std::optional<std::uint32_t> seed;
    bool badCrc = false;
    RegisterSet badCrcRegs; // empty: every reply
    bool badLength = false;
    RegisterSet badLengthRegs; // empty: every reply
    LengthFault lengthMode = LengthFault::Alternate;
    std::map<int, int> exceptions; // register -> exception code
    int noise = 0;
    int lateMs = 0;
    int delayMs = 0;            // queued replies: each MS after its request, in order
    double delayFraction = 1.0; // the share of requests --delay holds back
    bool overtake = false;      // --delay: replies go out when due, not in order
    int split = 1;
    int splitPauseMs = 10;
    RegisterSet ignoreWrites;
    bool staleReply = false; // Modbus TCP: each reply follows the connection's previous one again
    int faultLimit = -1;     // each fault acts at most this many times; -1 = always
    // The write request of this number (1-based) is journalled and left unanswered, and
    // nothing more is read from the line, until SIGUSR2 (a test's scripted stall); -1 = never.
    int holdAfter = -1;

    // What the device itself refuses (not faults: --fault-limit does not count them).
    int maxBlock = 0;            // reads of more registers get exception 03 (0: up to 125)
    bool maxBlockSilent = false; // ... or no reply at all
    RegisterSet unmapped;        // requests touching these get exception 02
    bool mappedOnly = false;     // registers no catalogue row, map line or store command sets
                                 // up are unmapped as well
};

// Parses argv. Returns 0 to run, 1 when --help was shown (exit 0), -1 on a usage error
// (message in *error).
int parseOptions(int argc, char** argv, Options* options, std::string* error);

const char* usageText();

// Register of the model's store command, in the catalogue's 1-based numbering.
int storeRegisterForModel(const std::string& model);

// The model the device at `address` plays, and its serial number ("" for none).
std::string modelOf(const Options& options, int address);
std::string serialOf(const Options& options, int address);

// Register file: "REGISTER VALUE" per line, '#' starts a comment, blank lines allowed;
// register 1..65536, value 0..65535, each decimal or 0x hexadecimal.
// Applies the file's values over regs (65536 entries, index = register - 1).
// `listed`, when given (65536 entries), marks every register the file lists.
bool loadRegisterFile(const std::string& path, std::vector<std::uint16_t>* regs, std::string* error,
                      std::vector<bool>* listed = nullptr);
// Writes, atomically (temporary file + rename), every register that is non-zero or whose
// baseline value is non-zero (so a register cleared since start-up is kept as 0).
bool saveRegisterFile(const std::string& path, const std::vector<std::uint16_t>& regs,
                      const std::vector<std::uint16_t>* baseline, std::string* error);

// Strict number parsing: decimal or 0x hexadecimal, whole text.
bool parseNumber(const std::string& text, long long* value);

} // namespace kolva::sim
