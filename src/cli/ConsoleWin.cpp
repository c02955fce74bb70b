#include <windows.h>
#include <winsock2.h>

#include "cli/Console.h"
#include "platform/WideText.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <memory>
#include <mutex>
#include <ostream>
#include <shellapi.h>
#include <streambuf>
#include <thread>

namespace console {

namespace {

// How many bytes a UTF-8 sequence that starts with `lead` has; 0 for a byte that starts none.
std::size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether the `len` bytes at `p` are one whole UTF-8 character (no overlong form, no
// surrogate, nothing past U+10FFFF).
bool wholeCharacter(const unsigned char* p, std::size_t len)
{
    for (std::size_t k = 1; k < len; ++k)
        if ((p[k] & 0xC0) != 0x80)
            return false;
    if (len == 3)
        return !(p[0] == 0xE0 && p[1] < 0xA0) && !(p[0] == 0xED && p[1] >= 0xA0);
    if (len == 4)
        return !(p[0] == 0xF0 && p[1] < 0x90) && !(p[0] == 0xF4 && p[1] >= 0x90);
    return true;
}

void appendUtf8(const char* from, std::size_t count, std::wstring& out)
{
    out += platform::WideFromUtf8(std::string_view(from, count));
}

void appendCodePage(const char* from, std::size_t count, std::wstring& out)
{
    out += platform::WideFromCodePage({std::string(from, count)});
}

// Appends the UTF-16 of `bytes`. The program's texts are UTF-8; bytes that are no UTF-8 are
// a list's own (a host), in the system's code page, and are shown as that code page reads
// them.
void appendWide(const char* bytes, std::size_t n, std::wstring& out)
{
    const auto* u = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t run = 0; // the start of the UTF-8 not yet converted
    for (std::size_t i = 0; i < n;) {
        const std::size_t len = sequenceLength(u[i]);
        if (len > 0 && i + len <= n && wholeCharacter(u + i, len)) {
            i += len;
            continue;
        }
        appendUtf8(bytes + run, i - run, out);
        // The code page's character: one byte, or a lead byte and its trail.
        const std::size_t width = ::IsDBCSLeadByte(u[i]) && i + 1 < n ? 2 : 1;
        appendCodePage(bytes + i, width, out);
        i += width;
        run = i;
    }
    appendUtf8(bytes + run, n - run, out);
}

// A standard handle as a stream: to a console as characters through WriteConsoleW, to a
// file or a pipe as the bytes themselves, with no line ends added.
class HandleBuffer final : public std::streambuf
{
public:
    explicit HandleBuffer(DWORD which) : m_handle(::GetStdHandle(which))
    {
        DWORD mode = 0;
        m_console = m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE &&
                    ::GetConsoleMode(m_handle, &mode) != 0;
        setp(m_buffer, m_buffer + sizeof m_buffer);
    }
    bool IsConsole() const { return m_console; }

protected:
    int_type overflow(int_type c) override
    {
        if (!writeOut())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return writeOut() ? 0 : -1; }

private:
    bool writeOut()
    {
        const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
        setp(m_buffer, m_buffer + sizeof m_buffer);
        if (n == 0)
            return m_good;
        if (m_console) {
            // A character may be cut between two writes: its first bytes wait for the rest.
            m_pending.append(m_buffer, n);
            std::size_t whole = m_pending.size();
            for (std::size_t back = 1; back <= 3 && back <= m_pending.size(); ++back) {
                const auto c = static_cast<unsigned char>(m_pending[m_pending.size() - back]);
                if ((c & 0xC0) != 0x80) {
                    if (sequenceLength(c) > back)
                        whole = m_pending.size() - back;
                    break;
                }
            }
            std::wstring wide;
            appendWide(m_pending.data(), whole, wide);
            m_pending.erase(0, whole);
            for (std::size_t at = 0; at < wide.size();) {
                DWORD written = 0;
                const DWORD chunk =
                    static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 8192));
                if (!::WriteConsoleW(m_handle, wide.data() + at, chunk, &written, nullptr) ||
                    written == 0)
                    return fail();
                at += written;
            }
            return m_good;
        }
        for (std::size_t at = 0; at < n;) {
            DWORD written = 0;
            if (!::WriteFile(m_handle, m_buffer + at, static_cast<DWORD>(n - at), &written,
                             nullptr) ||
                written == 0)
                return fail();
            at += written;
        }
        return m_good;
    }

    // The reason goes where the checker's report of a failed write looks for it.
    bool fail()
    {
        const DWORD error = ::GetLastError();
        errno = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? ENOSPC
                : error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA      ? EPIPE
                                                                            : EIO;
        m_good = false;
        return false;
    }

    HANDLE m_handle;
    bool m_console = false;
    bool m_good = true;
    std::string m_pending;
    char m_buffer[4096];
};

HandleBuffer& outBuffer()
{
    static HandleBuffer buffer(STD_OUTPUT_HANDLE);
    return buffer;
}
HandleBuffer& errBuffer()
{
    static HandleBuffer buffer(STD_ERROR_HANDLE);
    return buffer;
}

void (*g_onInterrupt)() = nullptr;
std::atomic<int> g_interrupts{0};

// What a read of standard input on a thread of its own has brought so far.
struct InputRead
{
    std::mutex mutex;
    std::condition_variable changed;
    std::string bytes;
    bool ended = false, failed = false;
};

BOOL WINAPI onConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    // The second ends the program at once, for a run that does not end soon enough.
    if (g_interrupts.fetch_add(1) > 0)
        ::TerminateProcess(::GetCurrentProcess(), 130);
    if (g_onInterrupt)
        g_onInterrupt();
    return TRUE;
}

} // namespace

void Start()
{
    // A list from standard input is read as the bytes it is, CR LF and a byte-order mark
    // included, as a list file is.
    _setmode(_fileno(stdin), _O_BINARY);
}

bool Arguments(int, char**, std::vector<std::string>& out, std::string& error)
{
    // The command line as the system holds it, in UTF-16, taken into the program's bytes (the
    // code page). A character the code page lacks is refused rather than replaced by a
    // look-alike that could name another file or option.
    int count = 0;
    LPWSTR* const args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!args) {
        error = "the command line cannot be read";
        return false;
    }
    out.clear();
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        bool lossless = true;
        std::string arg = platform::CodePageFromWide(args[i], &lossless).bytes;
        if (!lossless) {
            error = "the argument '" + platform::Utf8FromWide(args[i]) +
                    "' holds characters that this system's code page cannot hold";
            ok = false;
        }
        out.push_back(std::move(arg));
    }
    ::LocalFree(args);
    return ok;
}

bool ReadAll(std::FILE* in, std::string& into)
{
    // A read that waits for a pipe is not ended by Ctrl+C here, so it waits on a thread of
    // its own while this one waits for its end or for Ctrl+C. A thread left waiting ends
    // with the process.
    auto read = std::make_shared<InputRead>();
    // Read by what each read gives, not by whole buffers, so that what came before Ctrl+C
    // is there when it comes.
    const int fd = _fileno(in);
    std::thread([read, fd] {
        char buffer[64 * 1024];
        for (;;) {
            const int n = _read(fd, buffer, sizeof buffer);
            const std::lock_guard<std::mutex> lock(read->mutex);
            if (n > 0) {
                read->bytes.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            read->failed = n < 0;
            read->ended = true;
            read->changed.notify_all();
            return;
        }
    }).detach();
    // Ctrl+C is looked for at short intervals: the handler runs on a thread of the system's.
    constexpr std::chrono::milliseconds kLook{50};
    std::unique_lock<std::mutex> lock(read->mutex);
    while (!read->changed.wait_for(lock, kLook,
                                   [&] { return read->ended || g_interrupts.load() > 0; })) {
    }
    into += read->bytes;
    return read->ended && !read->failed;
}

std::ostream& Out()
{
    static std::ostream stream(&outBuffer());
    return stream;
}

std::ostream& Err()
{
    static std::ostream stream(&errBuffer());
    return stream;
}

bool ErrIsTerminal() { return errBuffer().IsConsole(); }

void HandleInterrupts(void (*onInterrupt)())
{
    g_onInterrupt = onInterrupt;
    ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

} // namespace console
