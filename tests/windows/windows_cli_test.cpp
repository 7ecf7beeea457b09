// `kestra.exe` as a Windows script runs it: exit codes for a closed pipe and for Ctrl+C and
// Ctrl+Break, against the simulated sensor over loopback TCP.
#include "tools/sim/sensor_sim.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <windows.h>

namespace {

std::wstring cliPath()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self);
    dir.resize(dir.find_last_of(L'\\'));
    return dir.substr(0, dir.find_last_of(L'\\')) + L"\\bin\\" +
           std::wstring(KESTRA_CLI_EXE, KESTRA_CLI_EXE + sizeof KESTRA_CLI_EXE - 1);
}

struct Child {
    PROCESS_INFORMATION info{};
    HANDLE out = nullptr; // our end of its standard output, when kept
    HANDLE err = nullptr; // our end of its standard error, when kept apart

    ~Child()
    {
        if (info.hProcess) {
            TerminateProcess(info.hProcess, 99);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
        if (out)
            CloseHandle(out);
        if (err)
            CloseHandle(err);
    }

    // Its exit code, or -1 when it has not ended within `ms`.
    int wait(DWORD ms) const
    {
        if (WaitForSingleObject(info.hProcess, ms) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        return static_cast<int>(code);
    }

    std::string readAll(HANDLE from = nullptr) const
    {
        std::string text;
        char buf[4096];
        DWORD n = 0;
        while (ReadFile(from ? from : out, buf, sizeof buf, &n, nullptr) && n > 0)
            text.append(buf, n);
        return text;
    }
};

// Starts `kestra.exe ARGS` in `dir` (its settings and change log go there). With keepOutput its
// standard output is a pipe this end reads; without, a pipe whose reading end is already closed.
bool start(Child &c, const std::wstring &args, const QTemporaryDir &dir, bool keepOutput,
           DWORD flags = 0, bool withErrors = false)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16))
        return false;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    if (keepOutput)
        c.out = readEnd;
    else
        CloseHandle(readEnd);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = writeEnd;
    si.hStdError = withErrors ? writeEnd : GetStdHandle(STD_ERROR_HANDLE);
    HANDLE errorEnd = nullptr;
    // Without its output kept, its errors come through a pipe of their own.
    if (withErrors && !keepOutput && CreatePipe(&c.err, &errorEnd, &inherit, 1 << 16)) {
        SetHandleInformation(c.err, HANDLE_FLAG_INHERIT, 0);
        si.hStdError = errorEnd;
    }
    std::wstring line = L"\"" + cliPath() + L"\" " + args;
    const std::wstring cwd = QDir::toNativeSeparators(dir.path()).toStdWString();
    const bool ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                   cwd.c_str(), &si, &c.info);
    CloseHandle(writeEnd);
    if (errorEnd)
        CloseHandle(errorEnd);
    return ok;
}

std::wstring tcpArgs(kestra::sim::SensorSim &sim)
{
    return L" --tcp 127.0.0.1:" + std::to_wstring(sim.startTcp(0));
}

TEST(WindowsCli, OutputToAClosedPipeIsExitFour)
{
    QTemporaryDir dir;
    kestra::sim::SensorSim sim;
    const std::wstring link = tcpArgs(sim);
    for (const std::wstring &args :
         {std::wstring(L"--version"), L"identify" + link, L"monitor --count 5" + link}) {
        Child c;
        ASSERT_TRUE(start(c, args, dir, false, 0, true));
        EXPECT_EQ(4, c.wait(60000)) << QString::fromStdWString(args).toStdString();
        const std::string text = c.readAll(c.err);
        EXPECT_NE(std::string::npos, text.find("Broken pipe")) << text;
    }
}

// What `kestra.exe ARGS` printed on both streams, and its exit code (-1: no end in time).
std::pair<int, std::string> run(const std::wstring &args, const QTemporaryDir &dir)
{
    Child c;
    if (!start(c, args, dir, true, 0, true))
        return {-2, "not started"};
    std::string text;
    std::thread reader([&] { text = c.readAll(); });
    const int code = c.wait(60000);
    if (code == -1)
        TerminateProcess(c.info.hProcess, 99);
    reader.join();
    return {code, text};
}

std::wstring nativeIn(const QTemporaryDir &dir, const wchar_t *name)
{
    return QDir::toNativeSeparators(dir.path()).toStdWString() + L"\\" + name;
}

bool fileExists(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The arguments reach kestra.exe as the shell gave them, not through the ANSI code page: a name
// outside it (Greek, Cyrillic) would otherwise turn into question marks, and even a German one
// into a replacement character.
TEST(WindowsCli, FileNamesOutsideAsciiAreKept)
{
    QTemporaryDir dir;
    kestra::sim::SensorSim sim;
    const std::wstring link = tcpArgs(sim);
    for (const wchar_t *name : {L"Messung_\u00e4.dat", L"\u0394\u0438\u20ac.dat"}) {
        const std::wstring out = nativeIn(dir, name);
        const auto [code, text] = run(L"record --count 3 --out \"" + out + L"\"" + link, dir);
        EXPECT_EQ(0, code) << text;
        EXPECT_TRUE(fileExists(out)) << QString::fromStdWString(out).toStdString();
    }
    const std::wstring ini = nativeIn(dir, L"Einstellung_\u00f6\u0394.ini");
    const auto [code, text] = run(L"save \"" + ini + L"\"" + link, dir);
    EXPECT_EQ(0, code) << text;
    EXPECT_TRUE(fileExists(ini));
}

// A folder that is not there is said as on Linux, for the record file and a parameter file.
TEST(WindowsCli, AMissingFolderIsTheReasonGiven)
{
    QTemporaryDir dir;
    kestra::sim::SensorSim sim;
    const std::wstring link = tcpArgs(sim);
    for (const std::wstring &command :
         {std::wstring(L"record --count 3 --out "), std::wstring(L"save ")}) {
        const auto [code, text] =
            run(command + L"\"" + nativeIn(dir, L"missing\\file.dat") + L"\"" + link, dir);
        EXPECT_EQ(4, code) << text;
        EXPECT_NE(std::string::npos, text.find("No such file or directory")) << text;
    }
}

// A record file another program holds without sharing (a spreadsheet) is said so, and --force,
// which cannot help, is not offered.
TEST(WindowsCli, ARecordFileHeldByAnotherProgramIsSaidSo)
{
    QTemporaryDir dir;
    kestra::sim::SensorSim sim;
    const std::wstring link = tcpArgs(sim);
    const std::wstring path = nativeIn(dir, L"held.dat");
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(held, "x\r\n", 3, &written, nullptr));
    for (const wchar_t *force : {L"", L" --force"}) {
        const auto [code, text] =
            run(L"record --count 3 --out \"" + path + L"\"" + force + link, dir);
        EXPECT_EQ(4, code) << text;
        EXPECT_NE(std::string::npos, text.find("another program holds it open")) << text;
        EXPECT_EQ(std::string::npos, text.find("--force")) << text;
    }
    CloseHandle(held);
}

// The help names the folders as Windows does.
TEST(WindowsCli, HelpNamesTheFoldersOfWindows)
{
    QTemporaryDir dir;
    for (const wchar_t *args : {L"--help", L"record --help", L"send --help", L"log --help"}) {
        const auto [code, text] = run(args, dir);
        EXPECT_EQ(0, code) << text;
        EXPECT_NE(std::string::npos, text.find("%APPDATA%\\KestraDuzuv")) << text;
        EXPECT_EQ(std::string::npos, text.find("~/")) << text;
    }
    const auto [code, text] = run(L"record --help", QTemporaryDir());
    EXPECT_NE(std::string::npos, text.find("Documents\\KestraDuzuv")) << text;
}

// The stop ends the run after the row in hand: every row whole, exit 130, as SIGINT on Linux.
// Ctrl+Break reaches a process group of its own; Ctrl+C reaches every process of the console, so
// this test holds it off itself.
// Wine's GenerateConsoleCtrlEvent reaches no program started without a terminal (a SIGINT does:
// ctrl_c_test.sh).
bool underWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(WindowsCli, CtrlBreakAndCtrlCEndACountedRunWithWholeRows)
{
    if (underWine())
        GTEST_SKIP() << "Wine's GenerateConsoleCtrlEvent fails here; runs on Windows";
    // Run from a pipe (ctest, CI) the test has no console: the events need one to travel in.
    if (!GetConsoleWindow())
        AllocConsole();
    QTemporaryDir dir;
    kestra::sim::SensorSim sim;
    const std::wstring link = tcpArgs(sim);
    for (const DWORD event : {DWORD(CTRL_BREAK_EVENT), DWORD(CTRL_C_EVENT)}) {
        const char *name = event == CTRL_C_EVENT ? "Ctrl+C" : "Ctrl+Break";
        Child c;
        ASSERT_TRUE(start(c, L"monitor --count 1000000" + link, dir, true,
                          event == CTRL_BREAK_EVENT ? CREATE_NEW_PROCESS_GROUP : 0));
        std::string text;
        std::thread reader([&] { text = c.readAll(); });
        const bool running = sim.waitForRequests(20, std::chrono::seconds(30));
        if (event == CTRL_C_EVENT)
            SetConsoleCtrlHandler(nullptr, TRUE);
        const bool sent = running && GenerateConsoleCtrlEvent(
                                         event, event == CTRL_C_EVENT ? 0 : c.info.dwProcessId);
        const int code = c.wait(sent ? 30000 : 0);
        if (event == CTRL_C_EVENT)
            SetConsoleCtrlHandler(nullptr, FALSE);
        if (code == -1)
            TerminateProcess(c.info.hProcess, 99);
        reader.join();
        ASSERT_TRUE(running) << name;
        ASSERT_TRUE(sent) << name << ": GenerateConsoleCtrlEvent failed, error " << GetLastError();
        EXPECT_EQ(130, code) << name;
        ASSERT_FALSE(text.empty()) << name;
        EXPECT_EQ('\n', text.back()) << name;
        // Eight fields a row: raw, reference, temperature, output and the four threshold lines.
        std::istringstream rows(text);
        for (std::string row; std::getline(rows, row);)
            EXPECT_EQ(7, std::count(row.begin(), row.end(), '\t')) << name << ": " << row;
        sim.clearRequests();
    }
}

} // namespace
