#pragma once
// Runs kolva-sim (a simulated device on a pseudo-terminal, or behind a TCP server) for a test.
//
//   kolva::test::SimProcess sim;
//   QVERIFY2(sim.start({"--map", mapFile}), qPrintable(sim.errorString()));
//   ... open sim.ptyPath() as the serial port ...
//   (with "--tcp", "0" / "--modbus-tcp", "0": connect to sim.tcpPort() / sim.modbusTcpPort()
//    on sim.host(), the free ports the system gave the simulator)
//   QCOMPARE(sim.journalLines(), QStringList{"6 10 500"});
//   QCOMPARE(sim.dumpRegisters().value(10), quint16(500));
//
// Every wait is bounded; the destructor stops the process.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <memory>

namespace kolva::test {

class SimProcess {
public:
    SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess() { stop(); }

    // Path of the kolva-sim executable: $KOLVA_BIN_DIR, else beside the test executable.
    static QString program() {
        QString dir = qEnvironmentVariable("KOLVA_BIN_DIR");
        if (dir.isEmpty()) dir = QCoreApplication::applicationDirPath();
        return QDir(dir).filePath(QStringLiteral("kolva-sim"));
    }

    // Starts kolva-sim with `args` and waits (at most timeoutMs) for its "PTY <path>" line (or,
    // with --tcp / --modbus-tcp, its "TCP <address> <port>" / "MODBUS-TCP ..." lines).
    // Unless `args` name their own, a journal and a dump file in a private temporary folder are
    // added. False (see errorString()) when the program did not start or exited early.
    bool start(const QStringList& args = {}, int timeoutMs = 5000) {
        stop();
        error_.clear();
        pty_.clear();
        stdout_.clear();
        dir_ = std::make_unique<QTemporaryDir>();
        if (!dir_->isValid()) return fail(QStringLiteral("no temporary folder"));
        args_ = args;
        QStringList own;
        journal_ = option(QStringLiteral("--journal"));
        if (journal_.isEmpty()) {
            journal_ = dir_->filePath(QStringLiteral("journal.txt"));
            own << QStringLiteral("--journal") << journal_;
        }
        dump_ = option(QStringLiteral("--dump"));
        if (dump_.isEmpty()) {
            dump_ = dir_->filePath(QStringLiteral("dump.txt"));
            own << QStringLiteral("--dump") << dump_;
        }
        args_ = own + args_;
        proc_ = std::make_unique<QProcess>();
        proc_->setProgram(program());
        proc_->setArguments(args_);
        // Standard error goes to a file: whatever the simulator reported before its PTY line
        // is there once the line has arrived.
        stderrFile_ = dir_->filePath(QStringLiteral("stderr.txt"));
        proc_->setStandardErrorFile(stderrFile_);
        proc_->start();
        if (!proc_->waitForStarted(timeoutMs))
            return fail(QStringLiteral("kolva-sim did not start: ") + proc_->errorString());
        const bool tcp = args_.contains(QStringLiteral("--tcp"));
        const bool modbusTcp = args_.contains(QStringLiteral("--modbus-tcp"));
        const int expected = tcp || modbusTcp ? int(tcp) + int(modbusTcp) : 1;
        const QDeadlineTimer deadline(timeoutMs);
        while (stdout_.count('\n') < expected) {
            if (proc_->state() == QProcess::NotRunning || deadline.hasExpired()) break;
            proc_->waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
            stdout_ += proc_->readAllStandardOutput();
        }
        host_.clear();
        tcpPort_ = modbusTcpPort_ = 0;
        for (const QByteArray& raw : stdout_.split('\n')) {
            const QByteArray line = raw.trimmed();
            const QList<QByteArray> parts = line.split(' ');
            if (line.startsWith("PTY ")) {
                pty_ = QString::fromLocal8Bit(line.mid(4));
            } else if (parts.size() == 3 && (parts[0] == "TCP" || parts[0] == "MODBUS-TCP")) {
                host_ = QString::fromLatin1(parts[1]);
                (parts[0] == "TCP" ? tcpPort_ : modbusTcpPort_) = parts[2].toInt();
            }
        }
        const bool ready = tcp || modbusTcp
                               ? (!tcp || tcpPort_ > 0) && (!modbusTcp || modbusTcpPort_ > 0)
                               : !pty_.isEmpty();
        if (!ready) {
            const QString why =
                proc_->state() == QProcess::NotRunning
                    ? QStringLiteral("kolva-sim exited (code %1): ").arg(proc_->exitCode())
                    : QStringLiteral("no PTY/TCP line from kolva-sim in time: ");
            kill();
            return fail(why + stderrText().trimmed());
        }
        return true;
    }

    // With --tcp / --modbus-tcp: the address the simulator listens on and its ports.
    QString host() const { return host_; }
    int tcpPort() const { return tcpPort_; }
    int modbusTcpPort() const { return modbusTcpPort_; }

    QString ptyPath() const { return pty_; }
    QString errorString() const { return error_; }
    QStringList arguments() const { return args_; }
    QString tempDir() const { return dir_ ? dir_->path() : QString(); }
    QString journalPath() const { return journal_; }
    QString dumpPath() const { return dump_; }
    bool isRunning() const { return proc_ && proc_->state() != QProcess::NotRunning; }
    qint64 pid() const { return proc_ ? proc_->processId() : 0; }

    // Writes `regs` as a register map file for --map ("register value" lines) into `dir`;
    // returns its path.
    static QString writeMap(const QString& dir, const QMap<int, quint16>& regs) {
        const QString path = QDir(dir).filePath(QStringLiteral("map.txt"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            for (auto it = regs.begin(); it != regs.end(); ++it)
                f.write(QStringLiteral("%1 %2\n").arg(it.key()).arg(it.value()).toLatin1());
        return path;
    }

    // Lines of the write journal so far (empty lines left out).
    QStringList journalLines() const {
        QFile f(journal_);
        if (journal_.isEmpty() || !f.open(QIODevice::ReadOnly)) return {};
        QStringList lines;
        for (const QByteArray& l : f.readAll().split('\n'))
            if (!l.trimmed().isEmpty()) lines << QString::fromLatin1(l.trimmed());
        return lines;
    }

    // Ends a stall of --hold-after: the device reads the line again (SIGUSR2).
    bool release() const { return proc_ && ::kill(pid_t(proc_->processId()), SIGUSR2) == 0; }

    // The registers the device holds now (non-zero ones), through --dump and SIGUSR1.
    // Empty map when the dump did not appear within timeoutMs.
    QMap<int, quint16> dumpRegisters(int timeoutMs = 5000) { return dumpOf(dump_, timeoutMs); }
    // With several devices on the line (--address 1,17,...): the registers of the one at
    // `address` (its dump file is the --dump file with ".<address>" added).
    QMap<int, quint16> dumpRegistersOf(int address, int timeoutMs = 5000) {
        return dumpOf(dump_ + u'.' + QString::number(address), timeoutMs);
    }

    // Reads a file in the register-file format ("REGISTER VALUE" lines, '#' comments).
    static QMap<int, quint16> readRegisterFile(const QString& path) {
        QMap<int, quint16> regs;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return regs;
        for (QByteArray line : f.readAll().split('\n')) {
            const int hash = line.indexOf('#');
            if (hash >= 0) line.truncate(hash);
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() != 2) continue;
            bool ok1 = false;
            bool ok2 = false;
            const int reg = parts[0].toInt(&ok1, 0);
            const uint value = parts[1].toUInt(&ok2, 0);
            if (ok1 && ok2) regs.insert(reg, static_cast<quint16>(value));
        }
        return regs;
    }

    // SIGKILL: the pty disappears at once, like a serial adapter pulled out.
    void kill() {
        if (!proc_) return;
        if (proc_->state() != QProcess::NotRunning) {
            proc_->kill();
            proc_->waitForFinished(5000);
        }
    }

    // SIGTERM and wait (bounded); SIGKILL when it does not end in time. True on a clean exit 0.
    bool stop(int timeoutMs = 5000) {
        if (!proc_) return false;
        if (proc_->state() != QProcess::NotRunning) {
            proc_->terminate();
            if (!proc_->waitForFinished(timeoutMs)) {
                kill();
                return false;
            }
        }
        return proc_->exitStatus() == QProcess::NormalExit && proc_->exitCode() == 0;
    }

    int exitCode() const { return proc_ ? proc_->exitCode() : -1; }
    QProcess::ExitStatus exitStatus() const {
        return proc_ ? proc_->exitStatus() : QProcess::CrashExit;
    }
    // Everything the simulator wrote to standard error so far.
    QString stderrText() const {
        QFile f(stderrFile_);
        if (stderrFile_.isEmpty() || !f.open(QIODevice::ReadOnly)) return {};
        return QString::fromLocal8Bit(f.readAll());
    }

private:
    QMap<int, quint16> dumpOf(const QString& path, int timeoutMs) {
        if (!isRunning() || dump_.isEmpty()) return {};
        QFile::remove(path);
        ::kill(static_cast<pid_t>(proc_->processId()), SIGUSR1);
        const QDeadlineTimer deadline(timeoutMs);
        while (!QFileInfo::exists(path) && !deadline.hasExpired() && isRunning())
            QThread::msleep(5);
        return readRegisterFile(path);
    }
    bool fail(const QString& why) {
        error_ = why;
        return false;
    }
    QString option(const QString& name) const {
        const int i = args_.indexOf(name);
        return i >= 0 && i + 1 < args_.size() ? args_[i + 1] : QString();
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> proc_;
    QStringList args_;
    QString pty_;
    QString host_;
    int tcpPort_ = 0;
    int modbusTcpPort_ = 0;
    QString journal_;
    QString dump_;
    QString error_;
    QString stderrFile_;
    QByteArray stdout_;
};

} // namespace kolva::test
