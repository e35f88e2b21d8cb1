/*
 * Reads kolva-sim's command line into Options, and reads and writes its register files.
 * parseOptions walks argv once, filling Options through the small parsers here (parseNumber,
 * parseInt, parseRegister, parseAddressList, RegisterSet::parse), then checks the options that
 * only make sense together. RegisterSet keeps register ranges as given and answers whether a
 * register, or a request's span, falls in them. modelOf and serialOf resolve per-address overrides
 * against the plain --model and --serial. loadRegisterFile and saveRegisterFile share one
 * "REGISTER VALUE" line format, with registers numbered from 1 and the vectors indexed from 0.
 */
#include "SimOptions.h"

#include "config/DeviceRules.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace kolva::sim {

namespace {

// Strips spaces, tabs, CR and LF from both ends; an all-blank string gives an empty one.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Trims, then takes decimal or 0x hex within 1..kRegisterCount: " 0x10 " gives 16, while "0" and
// "65537" are refused.
bool parseRegister(const std::string& text, int* reg) {
    long long v = 0;
    if (!parseNumber(trim(text), &v) || v < 1 || v > kRegisterCount) return false;
    *reg = static_cast<int>(v);
    return true;
}

// Does not trim, so callers trim first; the bounds are inclusive, so with 1..255 "255" passes and
// "256" fails.
bool parseInt(const std::string& text, long long lo, long long hi, long long* out) {
    long long v = 0;
    if (!parseNumber(text, &v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// "1,17,247", "1-4": addresses 1..255, each once, in the order given.
bool parseAddressList(const std::string& text, std::vector<int>* out) {
    std::vector<int> list;
    std::stringstream ss(text);
    std::string item;
    // An empty item, as in "1,,2", fails because parseNumber refuses empty text;
    // RegisterSet::parse instead skips empty items.
    while (std::getline(ss, item, ',')) {
        item = trim(item);
        const auto dash = item.find('-');
        long long a = 0;
        long long b = 0;
        if (dash == std::string::npos) {
            if (!parseInt(item, 1, 255, &a)) return false;
            b = a;
        } else if (!parseInt(trim(item.substr(0, dash)), 1, 255, &a) ||
                   !parseInt(trim(item.substr(dash + 1)), 1, 255, &b) || b < a) {
            return false;
        }
        // Duplicates are dropped, keeping the first position: "3,1-4" gives 3, 1, 2, 4.
        for (long long x = a; x <= b; ++x)
            if (std::find(list.begin(), list.end(), int(x)) == list.end())
                list.push_back(static_cast<int>(x));
    }
    // An empty text yields no items and so no list.
    if (list.empty()) return false;
    *out = std::move(list);
    return true;
}

// A REGS list follows an option that takes one optionally.
bool looksLikeRegisterList(const char* arg) {
    // A next argument starting with '-' is another option, so "--bad-crc --seed 3" takes no list.
    if (!arg || !*arg || arg[0] == '-') return false;
    for (const char* p = arg; *p; ++p)
        if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == ',' || *p == '-' || *p == 'x' ||
              *p == 'X' || std::isxdigit(static_cast<unsigned char>(*p))))
            return false;
    // Beyond the character set, the first character must be a digit, so an argument of hex letters
    // only, such as "abc", is not taken as a list.
    return std::isdigit(static_cast<unsigned char>(arg[0]));
}

} // namespace

bool parseNumber(const std::string& text, long long* value) {
    if (text.empty()) return false;
    int base = 10;
    std::string digits = text;
    // Longer than two so that "0x" alone stays decimal and then fails the digit check.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits = digits.substr(2);
    }
    // Every character must be a digit of the base, so signs, blanks and an "x" in the middle are
    // refused; text is not trimmed here.
    for (char c : digits)
        if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c))
                         : std::isdigit(static_cast<unsigned char>(c))))
            return false;
    // At most 12 digits keeps the value below 16^12, far inside long long, so strtoll cannot
    // overflow on accepted text.
    if (digits.empty() || digits.size() > 12) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(digits.c_str(), &end, base);
    if (errno != 0 || *end != '\0') return false;
    *value = v;
    return true;
}

// Items become ranges as given, neither merged nor sorted, and overlaps are kept; *out is assigned
// only when the whole list parses.
bool RegisterSet::parse(const std::string& text, RegisterSet* out, std::string* error) {
    RegisterSet set;
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ',')) {
        item = trim(item);
        // Empty items are skipped, so "5,,7" and a trailing comma are accepted.
        if (item.empty()) continue;
        const auto dash = item.find('-');
        int a = 0;
        int b = 0;
        bool ok = false;
        if (dash == std::string::npos) {
            ok = parseRegister(item, &a);
            b = a;
        } else {
            // The ends must be in order: "12-10" is refused, while "10-12" covers 10, 11 and 12.
            ok = parseRegister(item.substr(0, dash), &a) &&
                 parseRegister(item.substr(dash + 1), &b) && a <= b;
        }
        if (!ok) {
            *error = "bad register list item '" + item + "' in '" + text +
                     "' (registers 1..65536, ranges like 10-12)";
            return false;
        }
        set.ranges_.emplace_back(a, b);
    }
    // A text of commas or blanks only leaves no ranges and is refused.
    if (set.ranges_.empty()) {
        *error = "empty register list '" + text + "'";
        return false;
    }
    *out = std::move(set);
    return true;
}

bool RegisterSet::contains(int reg) const {
    for (const auto& [a, b] : ranges_)
        if (reg >= a && reg <= b) return true;
    return false;
}

// True when registers first..first+count-1 overlap any range: a read of 3 at 9 covers 9..11 and
// touches "10-12"; a count of 0 or less touches nothing.
bool RegisterSet::touches(int first, int count) const {
    if (count <= 0) return false;
    const int last = first + count - 1;
    for (const auto& [a, b] : ranges_)
        if (first <= b && last >= a) return true;
    return false;
}

int storeRegisterForModel(const std::string& model) {
    return kolva::ModelRulesFor(QString::fromStdString(model)).storeRegister;
}

std::string modelOf(const Options& o, int address) {
    // Falls back to --model, which may be empty, for an address without a --model-at entry.
    const auto it = o.modelAt.find(address);
    return it != o.modelAt.end() ? it->second : o.model;
}

std::string serialOf(const Options& o, int address) {
    const auto it = o.serialAt.find(address);
    // A --serial LIST=TEXT entry for the address wins over the plain --serial.
    std::string text = it != o.serialAt.end() ? it->second : o.serial;
    // "%a" becomes the decimal address and the search resumes after the inserted number: "SN-%a"
    // at address 17 gives "SN-17", and "%a%a" gives "1717".
    for (std::size_t at = text.find("%a"); at != std::string::npos; at = text.find("%a", at)) {
        const std::string number = std::to_string(address);
        text.replace(at, 2, number);
        at += number.size();
    }
    return text;
}

// The ranges the text states are the ones parseOptions enforces, such as --max-block 1..125 and
// --address 1..255.
const char* usageText() {
    return R"(Usage: kolva-sim [options]

Plays KOLVA devices (Modbus RTU slaves, libmodbus) on one pseudo-terminal, or
behind a serial device server or a Modbus TCP gateway on the network.
The first line on standard output is "PTY <path>": the tty the master opens.
With --tcp / --modbus-tcp there is no pty; instead one line per server:
"TCP <address> <port>" and "MODBUS-TCP <address> <port>".

Line:
  --tty PATH              attach to this tty instead of creating a pty pair
  --link PATH             make a symlink PATH to the tty (removed at exit)
  --address LIST          bus addresses 1..255, e.g. 1 or 1,17,247 or 1-4 (default
                          1): one device each, with its own registers
  --baud B                emulate wire time at B baud (11 bits a character)
  --exit-on-hangup        exit when the master closes the tty after opening it

Network (instead of the pty):
  --tcp PORT              RTU frames over TCP (a serial device server in raw
                          mode) on PORT; 0: a free port the system picks
  --modbus-tcp PORT       Modbus TCP (libmodbus's TCP server, a gateway: the unit
                          id is the bus address; a unit id no device has gets
                          exception 0x0B) on PORT; 0: a free port
  --listen ADDR           the address the servers listen on (default 127.0.0.1)

Registers (1-based numbering, all others 0):
  --map FILE              register file, lines "REGISTER VALUE" (# comments)
  --catalogue DB --model MODEL
                          setting defaults of MODEL from the catalogue
  --model MODEL           also picks the store-command register
  --model-at LIST=MODEL   the devices at LIST (among --address) play MODEL instead:
                          its defaults, registers and store register (repeatable)
  --serial TEXT           serial number of every device, written into the model's
                          serial-number register ("%a" becomes the address)
  --serial LIST=TEXT      serial number of the devices at LIST (repeatable)
  --comm-live             the devices' communication settings take effect: the
                          address register holds the bus address; after a store
                          command a device answers at the address and speed its
                          registers hold (needs --catalogue)
  --store-register R      store-command register (overrides the model's)
  --state FILE            loaded at start if present; the store command (value 1
                          written to the store register with function 06) saves
                          every register here
  --journal FILE          append one line per write received:
                          "<function> <register> <v1> <v2> ..."
  --journal-reads         also journal reads: "<function> <register> <count>"
  --dump FILE             on SIGUSR1 and at exit, write non-zero registers here

Faults (REGS is a list like "5,7,10-12"):
  --no-reply REGS         never answer requests touching REGS
  --drop-fraction F       leave a random fraction F of requests unanswered
  --seed S                seed for the random faults
  --bad-crc [REGS]        corrupt the reply's CRC
  --bad-length [REGS]     drop or add a byte (see --bad-length-mode)
  --bad-length-mode M     short, long or alternate (default alternate)
  --exception REG:CODE[,REG:CODE...]
                          exception reply for requests touching REG
  --noise N               N random bytes before each reply
  --late MS               hold each reply MS milliseconds more
  --delay MS              answer each request MS after it arrived, listening
                          meanwhile: requests queue and are answered in order
  --delay-fraction F      only a random fraction F of requests is held back by
                          --delay; the others still wait their turn (default 1)
  --overtake              with --delay: a reply does not wait for those before it
                          (a gateway with two paths: held replies are overtaken)
  --split N               write each reply in N pieces
  --split-pause MS        pause between the pieces (default 10)
  --ignore-writes REGS    answer writes to REGS normally but keep the old values
  --stale-reply           Modbus TCP: each reply is preceded by the previous reply
                          on the connection again (its old transaction id)
  --fault-limit N         each fault acts on at most N requests, then stops
  --hold-after N          leave the N-th write request unanswered and read nothing
                          more until SIGUSR2, then answer it (a stall, for tests)

Device limits (the device's own, not faults):
  --max-block N           reads of more than N registers get exception 03
  --max-block-silent      ... and get no reply instead
  --unmapped REGS         requests touching REGS get exception 02
  --mapped-only           only registers of the catalogue's rows, of --map lines and
                          the store register exist; the others are unmapped

  -v, --verbose           log frames on standard error
  -h, --help              this text
)";
}

// Returns 0 to run, 1 when -h or --help appears and -1 with *error otherwise; single-value options
// keep the last value given, while --model-at, --serial LIST=TEXT and --exception entries
// accumulate.
int parseOptions(int argc, char** argv, Options* o, std::string* error) {
    // Advances i past the value it returns; any next argument is taken, even one starting with
    // '-'.
    auto need = [&](int& i, const char* name) -> const char* {
        if (i + 1 >= argc) {
            *error = std::string("option ") + name + " needs a value";
            return nullptr;
        }
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = nullptr;
        long long n = 0;
        if (a == "-h" || a == "--help") {
            // Help returns at once, skipping the remaining arguments and the combination checks
            // below.
            return 1;
        } else if (a == "-v" || a == "--verbose") {
            o->verbose = true;
        } else if (a == "--exit-on-hangup") {
            o->exitOnHangup = true;
        } else if (a == "--overtake") {
            o->overtake = true;
        } else if (a == "--stale-reply") {
            o->staleReply = true;
        } else if (a == "--tcp" || a == "--modbus-tcp") {
            if (!(v = need(i, a.c_str()))) return -1;
            // 0 is allowed and means a port the system picks; the field is set either way, and the
            // checks after the loop test whether it is set.
            if (!parseInt(v, 0, 65535, &n)) {
                *error = "bad " + a + " '" + v + "' (0..65535, 0: a free port)";
                return -1;
            }
            (a == "--tcp" ? o->tcpPort : o->modbusTcpPort) = static_cast<int>(n);
        } else if (a == "--listen") {
            if (!(v = need(i, a.c_str()))) return -1;
            o->listen = v;
            // An empty value is refused, as for the path options below.
            if (o->listen.empty()) {
                *error = "option --listen needs a non-empty value";
                return -1;
            }
        } else if (a == "--journal-reads") {
            o->journalReads = true;
        } else if (a == "--comm-live") {
            o->commLive = true;
        } else if (a == "--tty" || a == "--link" || a == "--map" || a == "--catalogue" ||
                   a == "--model" || a == "--state" || a == "--journal" || a == "--dump") {
            if (!(v = need(i, a.c_str()))) return -1;
            // One chain picks the field for every path option; its last branch is --dump.
            std::string* dest = a == "--tty"         ? &o->tty
                                : a == "--link"      ? &o->link
                                : a == "--map"       ? &o->mapFile
                                : a == "--catalogue" ? &o->catalogue
                                : a == "--model"     ? &o->model
                                : a == "--state"     ? &o->stateFile
                                : a == "--journal"   ? &o->journalFile
                                                     : &o->dumpFile;
            *dest = v;
            if (dest->empty()) {
                *error = "option " + a + " needs a non-empty value";
                return -1;
            }
        } else if (a == "--address") {
            if (!(v = need(i, "--address"))) return -1;
            std::vector<int> list;
            if (!parseAddressList(v, &list)) {
                *error = std::string("bad --address '") + v +
                         "' (addresses 1..255, e.g. 1 or 1,17,247 or 1-4)";
                return -1;
            }
            // A later --address replaces the list instead of adding to it.
            o->addresses = list;
        } else if (a == "--model-at" || a == "--serial") {
            if (!(v = need(i, a.c_str()))) return -1;
            const std::string text = v;
            const auto eq = text.find('=');
            std::vector<int> list;
            // The text counts as LIST=VALUE only when the part before the first '=' parses as an
            // address list: "--serial 5=AB" sets address 5, while "--serial X=1" makes "X=1" the
            // serial of every device.
            const bool perAddress =
                eq != std::string::npos && parseAddressList(text.substr(0, eq), &list);
            const std::string value = perAddress ? text.substr(eq + 1) : text;
            if (a == "--model-at") {
                if (!perAddress || trim(value).empty()) {
                    *error = "bad --model-at '" + text + "' (LIST=MODEL, e.g. 5,7=RX-E5)";
                    return -1;
                }
                // The model name is trimmed; a later --model-at for the same address replaces the
                // earlier one.
                for (int address : list)
                    o->modelAt[address] = trim(value);
            } else if (value.empty()) {
                *error = "bad --serial '" + text + "' (TEXT or LIST=TEXT)";
                return -1;
            } else if (perAddress) {
                for (int address : list)
                    o->serialAt[address] = value;
            } else {
                o->serial = value;
            }
        } else if (a == "--max-block") {
            if (!(v = need(i, a.c_str()))) return -1;
            // 125 is the largest register count a Modbus read request can carry.
            if (!parseInt(v, 1, 125, &n)) {
                *error = std::string("bad --max-block '") + v + "' (1..125)";
                return -1;
            }
            o->maxBlock = static_cast<int>(n);
        } else if (a == "--max-block-silent") {
            o->maxBlockSilent = true;
        } else if (a == "--mapped-only") {
            o->mappedOnly = true;
        } else if (a == "--unmapped") {
            if (!(v = need(i, a.c_str()))) return -1;
            // A repeated --unmapped replaces the earlier set, since parse assigns the whole set on
            // success.
            if (!RegisterSet::parse(v, &o->unmapped, error)) return -1;
        } else if (a == "--store-register") {
            if (!(v = need(i, "--store-register"))) return -1;
            if (!parseInt(v, 1, kRegisterCount, &n)) {
                *error = std::string("bad --store-register '") + v + "' (1..65536)";
                return -1;
            }
            o->storeRegister = static_cast<int>(n);
        } else if (a == "--baud") {
            if (!(v = need(i, "--baud"))) return -1;
            if (!parseInt(v, 1, 100000000, &n)) {
                *error = std::string("bad --baud '") + v + "'";
                return -1;
            }
            o->baud = static_cast<long>(n);
        } else if (a == "--no-reply" || a == "--ignore-writes") {
            if (!(v = need(i, a.c_str()))) return -1;
            if (!RegisterSet::parse(v, a == "--no-reply" ? &o->noReply : &o->ignoreWrites, error))
                return -1;
        } else if (a == "--bad-crc" || a == "--bad-length") {
            RegisterSet* regs = a == "--bad-crc" ? &o->badCrcRegs : &o->badLengthRegs;
            (a == "--bad-crc" ? o->badCrc : o->badLength) = true;
            // The register list is optional and taken only when the next argument looks like one;
            // the flag is set either way.
            if (i + 1 < argc && looksLikeRegisterList(argv[i + 1]))
                if (!RegisterSet::parse(argv[++i], regs, error)) return -1;
        } else if (a == "--bad-length-mode") {
            if (!(v = need(i, a.c_str()))) return -1;
            const std::string m = v;
            if (m == "short")
                o->lengthMode = LengthFault::Short;
            else if (m == "long")
                o->lengthMode = LengthFault::Long;
            else if (m == "alternate")
                o->lengthMode = LengthFault::Alternate;
            else {
                *error = "bad --bad-length-mode '" + m + "' (short, long or alternate)";
                return -1;
            }
        } else if (a == "--drop-fraction" || a == "--delay-fraction") {
            if (!(v = need(i, a.c_str()))) return -1;
            char* end = nullptr;
            errno = 0;
            const double f = std::strtod(v, &end);
            // The whole text must be a number; the negated range test also refuses NaN, since
            // every comparison with NaN is false.
            if (errno != 0 || end == v || *end != '\0' || !(f >= 0.0 && f <= 1.0)) {
                *error = "bad " + a + " '" + v + "' (0..1)";
                return -1;
            }
            (a == "--drop-fraction" ? o->dropFraction : o->delayFraction) = f;
        } else if (a == "--seed") {
            if (!(v = need(i, a.c_str()))) return -1;
            // 0..0xFFFFFFFF so the value fits the 32-bit seed unchanged.
            if (!parseInt(v, 0, 0xFFFFFFFFLL, &n)) {
                *error = std::string("bad --seed '") + v + "'";
                return -1;
            }
            o->seed = static_cast<std::uint32_t>(n);
        } else if (a == "--exception") {
            if (!(v = need(i, a.c_str()))) return -1;
            std::stringstream ss(v);
            std::string item;
            while (std::getline(ss, item, ',')) {
                item = trim(item);
                const auto colon = item.find(':');
                int reg = 0;
                long long code = 0;
                // Each item is REG:CODE with code 1..11; a later item for the same register
                // replaces the earlier code.
                if (colon == std::string::npos || !parseRegister(item.substr(0, colon), &reg) ||
                    !parseInt(trim(item.substr(colon + 1)), 1, 11, &code)) {
                    *error = "bad --exception item '" + item + "' (REG:CODE, code 1..11)";
                    return -1;
                }
                o->exceptions[reg] = static_cast<int>(code);
            }
            // The map can only be empty here for an empty value with no earlier --exception, since
            // any non-empty item either parses or fails above.
            if (o->exceptions.empty()) {
                *error = "empty --exception list";
                return -1;
            }
        } else if (a == "--noise" || a == "--late" || a == "--split" || a == "--split-pause" ||
                   a == "--fault-limit" || a == "--delay" || a == "--hold-after") {
            if (!(v = need(i, a.c_str()))) return -1;
            // --split needs at least one piece; the other options accept 0.
            const long long lo = a == "--split" ? 1 : 0;
            // --noise and --split cap at 256 and the rest at 600000, a cap that --fault-limit and
            // --hold-after share although they count requests.
            const long long hi = a == "--noise" ? 256 : a == "--split" ? 256 : 600000;
            if (!parseInt(v, lo, hi, &n)) {
                *error = "bad " + a + " '" + v + "' (" + std::to_string(lo) + ".." +
                         std::to_string(hi) + ")";
                return -1;
            }
            int* dest = a == "--noise"         ? &o->noise
                        : a == "--late"        ? &o->lateMs
                        : a == "--delay"       ? &o->delayMs
                        : a == "--split"       ? &o->split
                        : a == "--split-pause" ? &o->splitPauseMs
                        : a == "--hold-after"  ? &o->holdAfter
                                               : &o->faultLimit;
            *dest = static_cast<int>(n);
        } else {
            *error = "unknown option '" + a + "' (see --help)";
            return -1;
        }
    }
    // The combination checks run after the loop, so the order the options are given in does not
    // matter.
    if (o->overtake && o->delayMs <= 0) {
        *error = "--overtake needs --delay";
        return -1;
    }
    if (o->maxBlockSilent && o->maxBlock == 0) {
        *error = "--max-block-silent needs --max-block";
        return -1;
    }
    // --catalogue needs --model to pick its rows, and --model-at, --serial and --comm-live need
    // --catalogue; --model alone is allowed.
    if (!o->catalogue.empty() && o->model.empty()) {
        *error = "--catalogue needs --model";
        return -1;
    }
    if ((!o->modelAt.empty() || !o->serial.empty() || !o->serialAt.empty()) &&
        o->catalogue.empty()) {
        *error = "--model-at and --serial need --catalogue";
        return -1;
    }
    if (o->commLive && o->catalogue.empty()) {
        *error = "--comm-live needs --catalogue";
        return -1;
    }
    // Every --model-at and --serial address must be one of the --address devices.
    auto onLine = [&](int address) {
        return std::find(o->addresses.begin(), o->addresses.end(), address) != o->addresses.end();
    };
    for (const auto& [address, model] : o->modelAt)
        if (!onLine(address)) {
            *error =
                "--model-at: no device at address " + std::to_string(address) + " (see --address)";
            return -1;
        }
    for (const auto& [address, text] : o->serialAt)
        if (!onLine(address)) {
            *error =
                "--serial: no device at address " + std::to_string(address) + " (see --address)";
            return -1;
        }
    if (o->Network() && (!o->tty.empty() || !o->link.empty() || o->exitOnHangup)) {
        *error = "--tty, --link and --exit-on-hangup are for the pty; --tcp and --modbus-tcp "
                 "serve the network instead";
        return -1;
    }
    // Both servers asked for port 0 are allowed, each getting its own free port; only equal
    // non-zero ports clash.
    if (o->tcpPort && o->modbusTcpPort && *o->tcpPort == *o->modbusTcpPort && *o->tcpPort != 0) {
        *error = "--tcp and --modbus-tcp need different ports";
        return -1;
    }
    // Being set is enough, even as --modbus-tcp 0.
    if (o->staleReply && !o->modbusTcpPort) {
        *error = "--stale-reply needs --modbus-tcp (only a transaction id tells a stale reply)";
        return -1;
    }
    if (!o->tty.empty() && !o->link.empty() && o->tty == o->link) {
        *error = "--link must differ from --tty";
        return -1;
    }
    return 0;
}

// regs and listed are indexed register - 1 and need kRegisterCount entries; nothing is written to
// them unless every line parses.
bool loadRegisterFile(const std::string& path, std::vector<std::uint16_t>* regs, std::string* error,
                      std::vector<bool>* listed) {
    std::ifstream in(path);
    if (!in) {
        *error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    // Parse everything first so a bad line changes nothing.
    std::vector<std::pair<int, std::uint16_t>> values;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const auto hash = line.find('#');
        // A '#' anywhere starts a comment, and lines left blank are skipped.
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream ls(line);
        std::string regText;
        std::string valueText;
        std::string extra;
        if (!(ls >> regText)) continue;
        int reg = 0;
        long long value = 0;
        // Exactly two tokens: "12 0x1F" sets register 12 to 31, while "12" or "12 3 4" is an error
        // naming the line number.
        if (!(ls >> valueText) || (ls >> extra) || !parseRegister(regText, &reg) ||
            !parseInt(valueText, 0, 65535, &value)) {
            *error = path + ":" + std::to_string(lineNo) +
                     ": expected \"REGISTER VALUE\" (register 1..65536, value 0..65535), got \"" +
                     trim(line) + "\"";
            return false;
        }
        values.emplace_back(reg, static_cast<std::uint16_t>(value));
    }
    // Only a stream failure is an error; end of file after the last line is the normal way out of
    // the loop.
    if (in.bad()) {
        *error = path + ": read error";
        return false;
    }
    // Values are applied in file order, so a register listed twice keeps its last value.
    for (const auto& [reg, value] : values) {
        (*regs)[reg - 1] = value;
        if (listed) (*listed)[reg - 1] = true;
    }
    return true;
}

bool saveRegisterFile(const std::string& path, const std::vector<std::uint16_t>& regs,
                      const std::vector<std::uint16_t>* baseline, std::string* error) {
    // Writes a temporary file beside path, named with the process id, then renames it over path,
    // so path holds either the old or the complete new contents.
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out) {
            *error = tmp + ": cannot create: " + std::strerror(errno);
            return false;
        }
        out << "# kolva-sim registers: REGISTER VALUE\n";
        // A register is written when it or its baseline is non-zero: with baseline 7 and current 0
        // at register 40 the line "40 0" is written, so loading the file over that baseline
        // restores the 0.
        for (int i = 0; i < kRegisterCount; ++i)
            if (regs[i] != 0 || (baseline && (*baseline)[i] != 0))
                out << (i + 1) << ' ' << regs[i] << '\n';
        out.flush();
        // The flush comes before the check so a failed write surfaces here; the temporary file is
        // then removed and path is left untouched.
        if (!out) {
            *error = tmp + ": write error";
            std::remove(tmp.c_str());
            return false;
        }
    }
    // A failed rename also removes the temporary file, leaving path as it was.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        *error = path + ": cannot replace: " + std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace kolva::sim
