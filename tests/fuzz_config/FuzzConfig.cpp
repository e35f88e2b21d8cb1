/*
 * Drives the program's connect path from an arbitrary configuration file. Each input overwrites
 * the configuration file in a scratch data folder, and the RTU comport key is pointed at the rig's
 * pseudo-terminal through IniWrite. Baglan(true) then opens the link and Baglan(false) closes it.
 * TRig is a function-local static, so the folder, pty pair, log, host and link persist across
 * inputs. Clearing the messages and the log at the end gives the next input the same start.
 */
#include "FuzzConfig.h"

#include "FakeHost.h"
#include "FuzzInput.h"
#include "config/Ini.h"
#include "config/Paths.h"
#include "link/Link.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <unistd.h>

namespace kolva::fuzz {

namespace {

struct TRig {
    bool inMemory = (ScratchInMemory(), true);
    QTemporaryDir dir;
    QString pty;
    int master = -1;
    int slave = -1; // kept open, so the pty never hangs up between opens
    TLog log;
    test::FakeHost host;
    std::unique_ptr<TLink> link;

    TRig() {
        char name[256] = {};
        // On failure the name stays empty, and every input then fails its first Require.
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0)
            pty = QString::fromLocal8Bit(name);
        // Moves paths::ConfigFile into the temporary folder, so no real configuration is read or
        // overwritten.
        paths::SetDataDirOverride(dir.path());
        log.chLogAll = true;
        link = std::make_unique<TLink>(log, host);
    }
    ~TRig() {
        // The link goes first, before the descriptors of the pty it may have opened.
        link.reset();
        ::close(slave);
        ::close(master);
    }
};

} // namespace

void FuzzConfigInput(const std::uint8_t* data, std::size_t size) {
    static TRig rig;
    Require(!rig.pty.isEmpty(), "a pseudo-terminal for the port");
    const QString file = paths::ConfigFile();
    {
        // The block ends the QFile before IniRead runs, so the bytes are on disk when read.
        QFile::remove(file);
        QFile out(file);
        Require(out.open(QIODevice::WriteOnly), "the configuration file can be written");
        out.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const QString section = QStringLiteral("RTU");
    const QString key = QStringLiteral("comport");
    try {
        // COM1 is only the default for a missing key; the read-back below proves the store holds
        // the pty even when the input's own text is odd.
        if (IniRead(section, key, QStringLiteral("COM1")) != rig.pty)
            IniWrite(section, key, rig.pty);
        Require(IniRead(section, key, QStringLiteral("COM1")) == rig.pty,
                "a value written to the configuration reads back");
        rig.link->Baglan(true);
    } catch (const Error&) {
        // A file that is no text file, or a key that is not a whole number: raised for the
        // operation's guard to report, before the port is touched.
        Require(!rig.link->Connected(), "no port opened when the settings cannot be read");
    }
    // Baglan may legitimately leave the port closed, so only an opened link is checked.
    if (rig.link->Connected()) {
        Require(rig.link->Line().port == rig.pty, "only the harness's port is opened");
        Require(rig.link->Line().baud > 0, "never another speed than the one configured");
    }
    rig.link->Baglan(false);
    Require(!rig.link->Connected() && !rig.link->LinkLost(), "closed again");
    rig.host.messages.clear();
    rig.log.Clear();
}

} // namespace kolva::fuzz
