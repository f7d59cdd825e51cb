/* The UART console, the runtime's system printf buffer, error blocks,
 * assertions and the board library. */
#include "HostKernel.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <ti/board/board.h>
#include <ti/drv/uart/UART_stdio.h>
#include <xdc/runtime/Assert.h>
#include <xdc/runtime/Error.h>
#include <xdc/runtime/System.h>

namespace {
constexpr size_t kSystemBufferSize = 65536; /* keeps the newest output, as a ring would */

/* The console has its own lock, never the kernel's: a slow terminal stalls
 * only the thread that prints, never the timer or a post. */
struct Console
{
    // Guards the three fields below. The capture flag is tested and the text stored under one
    // hold, so a switch of capture never splits a print.
    std::mutex  m;
    bool        uartCapture = false;
    std::string uartBuffer;
    /* the newest kSystemBufferSize bytes count; the older ones are dropped
     * once there are as many again, so that a print seldom moves the buffer */
    std::string systemBuffer;
};

Console& TheConsole()
{
    /* never destroyed: detached task threads may still print at exit */
    static Console* console = new Console();
    return *console;
}

// Erases from the front: with keep 65536 a buffer of 70000 bytes loses its first 4464, and one at
// or below keep stays as it is. The caller holds the console's lock.
void DropOldOutput(std::string& buffer, size_t keep)
{
    if (buffer.size() > keep) {
        buffer.erase(0, buffer.size() - keep);
    }
}

// Formats in two passes, measuring first on a copy because vsnprintf uses up the list it is given.
// Empty output and a formatting error both give an empty string. The caller keeps its duty to call
// va_end.
std::string Format(const char* fmt, va_list va)
{
    va_list copy;
    va_copy(copy, va);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) {
        return std::string();
    }
    std::vector<char> buf((size_t)n + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, va);
    return std::string(buf.data(), (size_t)n);
}
} // namespace

void UART_putc(char c)
{
    UART_puts(&c, 1);
}

void UART_puts(const char* str, int32_t length)
{
    // A negative length means a terminated string. Otherwise the length is an upper bound: "abc"
    // with 10 prints 3 bytes, with 2 it prints 2.
    const size_t n = length < 0 ? std::strlen(str) : strnlen(str, (size_t)length);
    Console& console = TheConsole();
    std::lock_guard<std::mutex> g(console.m);
    if (console.uartCapture) {
        console.uartBuffer.append(str, n);
        return;
    }
    std::fwrite(str, 1, n, stdout);
    // Output is flushed by line. Text with neither character stays in the C library's buffer until
    // a later flush.
    if (std::memchr(str, '\n', n) != nullptr || std::memchr(str, '\r', n) != nullptr) {
        std::fflush(stdout);
    }
}

void UART_printf(const char* fmt, ...)
{
    va_list va;
    va_start(va, fmt);
    const std::string text = Format(fmt, va);
    va_end(va);
    // The text is complete before UART_puts takes the console's lock, so formatting never holds up
    // another printing thread.
    UART_puts(text.c_str(), -1);
}

Int System_printf_va(CString fmt, VaList va)
{
    const std::string text = Format(fmt, va);
    Console& console = TheConsole();
    std::lock_guard<std::mutex> g(console.m);
    console.systemBuffer += text;
    // Trimming starts above 131072 bytes: at 131073 the oldest 65537 go, and as many bytes again
    // must arrive before the next trim.
    if (console.systemBuffer.size() > 2 * kSystemBufferSize) {
        DropOldOutput(console.systemBuffer, kSystemBufferSize);
    }
    return (Int)text.size();
}

Int System_printf(CString fmt, ...)
{
    va_list va;
    va_start(va, fmt);
    const Int n = System_printf_va(fmt, va);
    va_end(va);
    return n;
}

void Error_init(Error_Block* eb)
{
    if (eb != nullptr) {
        eb->raised = FALSE;
        eb->msg = nullptr;
    }
}

Bool Error_check(Error_Block* eb)
{
    return (eb != nullptr && eb->raised) ? TRUE : FALSE;
}

void Assert_raise(Types_ModuleId mod, CString file, Int line, Assert_Id id)
{
    (void)mod;
    // The handler is copied under the kernel's lock and called after its release, so it may itself
    // call functions that take the lock. If it returns, so does the assertion; with no handler the
    // process aborts.
    HostAssertHandler handler;
    {
        HostKernel& k = HostKernel::Get();
        std::lock_guard<std::mutex> g(k.m);
        handler = k.assertHandler;
    }
    if (handler) {
        handler(file, line, id);
        return;
    }
    std::fprintf(stderr, "assertion raised at %s:%d (id %u)\n", file != nullptr ? file : "?", line, (unsigned)id);
    std::fflush(stderr);
    std::abort();
}

Board_STATUS Board_init(Board_initCfg cfg)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    k.boardInitCfg = cfg;
    return BOARD_SOK;
}

Board_STATUS Board_getIDInfo(Board_IDInfo* info)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    // Clearing the field and copying at most one byte less than its size keeps the name
    // terminated; a longer one is cut.
    std::memset(info->boardName, 0, sizeof(info->boardName));
    std::strncpy(info->boardName, k.boardName.c_str(), sizeof(info->boardName) - 1);
    return BOARD_SOK;
}

void HostUartCapture(bool capture)
{
    Console& console = TheConsole();
    std::lock_guard<std::mutex> g(console.m);
    console.uartCapture = capture;
}

std::string HostUartTake()
{
    Console& console = TheConsole();
    std::lock_guard<std::mutex> g(console.m);
    std::string out;
    // The swap leaves the buffer empty, so the next take returns only what is printed later. The
    // capture flag stays as it was.
    out.swap(console.uartBuffer);
    return out;
}

std::string HostSystemPrintfTake()
{
    Console& console = TheConsole();
    std::lock_guard<std::mutex> g(console.m);
    // Between prints the buffer may hold up to twice the limit, so it is cut here before it is
    // handed out.
    DropOldOutput(console.systemBuffer, kSystemBufferSize);
    std::string out;
    out.swap(console.systemBuffer);
    return out;
}

void HostConsoleReset()
{
    Console& console = TheConsole();
    std::lock_guard<std::mutex> g(console.m);
    console.uartCapture = false;
    console.uartBuffer.clear();
    console.systemBuffer.clear();
}

void HostBoardSetName(const char* name)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    k.boardName = name != nullptr ? name : "";
}

uint32_t HostBoardInitConfig()
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    return k.boardInitCfg;
}

void HostSetAssertHandler(HostAssertHandler handler)
{
    HostKernel& k = HostKernel::Get();
    std::lock_guard<std::mutex> g(k.m);
    k.assertHandler = std::move(handler);
}
