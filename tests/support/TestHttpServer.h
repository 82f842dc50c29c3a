// An HTTP/1.1 server on 127.0.0.1 for tests: a port the system picks, its own
// threads, gone when the object is destroyed.
//
//   TestHttpServer server;
//   server.AddFile("/install/a.txt", "hello");          // served with Content-Length
//   server.AddGeneratedFile("/big.bin", 64 << 20);       // streamed, never held in memory
//   server.AddProvidedFile("/line.txt", size, TestHttpServer::Repeated("", 'N', 100 << 20, ";x;y"));
//   server.SetFault("/broken", Fault::ResetMidBody(1000, 300));
//   server.SetFault("/old", Fault::Redirect("/install/a.txt"));
//   std::string url = server.BaseUrl() + "/install/a.txt";  // "http://127.0.0.1:PORT/..."
//   ... transfer ...
//   server.RequestedPaths();      // every request path, in arrival order
//   server.UserAgents();          // and the User-Agent each one sent
//   server.AcceptedConnections(); // TCP connections accepted so far
//
// A fault replaces whatever the path would serve. Every fault that holds a
// connection open (Stall, Drip, Endless) ends by itself when the client goes away,
// when the server stops, or after Fault::kHoldCap, so the destructor never
// hangs. Unknown paths answer 404. Stop() takes the server away early (later
// connections are refused, open ones are cut). A run of '/' in a request's
// path finds what one '/' finds, as most servers have it. The first server ignores
// SIGPIPE for the process, so a client that leaves cannot kill the test.
// Clients must not go through a proxy: set no_proxy=127.0.0.1 in tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct Fault {
    enum class Kind {
        Status,        // a complete reply with this status and a short body
        EmptyReply,    // the connection closes without a byte
        ResetMidBody,  // declares `declared` bytes, sends `sent`, then a TCP reset
        ShortBody,     // declares `declared` bytes, sends `sent`, then closes normally
        BrokenChunks,  // a chunked body whose second chunk size is not hex
        Stall,         // headers declaring `declared` bytes, then nothing
        Drip,          // headers, then one byte every `interval`
        Bursts,        // headers, then `sent` bytes at once every `interval`
        Redirect,      // status `status` with Location `location` (path or absolute)
        Endless,       // a chunked body without a declared length that does not end
        Raw,           // `bytes` as the whole reply, then the connection closes
    };

    // Longest a Stall or Drip keeps its connection.
    static constexpr std::chrono::seconds kHoldCap{15};
    // Most an Endless body sends before it gives up.
    static constexpr std::uint64_t kEndlessCap = 1ull << 30;

    static Fault Status(int status);
    static Fault EmptyReply();
    static Fault ResetMidBody(std::size_t declared, std::size_t sent);
    static Fault ShortBody(std::size_t declared, std::size_t sent);
    static Fault BrokenChunks();
    static Fault Endless();
    static Fault Stall(std::size_t declared = 1000);
    static Fault Drip(std::chrono::milliseconds interval, std::size_t declared = 100000);
    static Fault Bursts(std::chrono::milliseconds interval, std::size_t burst, std::size_t declared = 1000000);
    static Fault Redirect(std::string location, int status = 302);
    static Fault Raw(std::string bytes);

    Kind kind = Kind::Status;
    int status = 500;
    std::size_t declared = 0;
    std::size_t sent = 0;
    std::chrono::milliseconds interval{0};
    std::string location;
    std::string bytes;
};

// A certificate and its private key (PEM files) for an https server.
struct TlsFiles {
    std::string certificate;
    std::string privateKey;
};

class TestHttpServer {
public:
    TestHttpServer();
    // On a fixed port, for code whose server address is built in.
    explicit TestHttpServer(int port);
    // https with this certificate, on a port the system picks. Faults that
    // write raw bytes to the socket (resets, short bodies) are http only.
    explicit TestHttpServer(const TlsFiles& tls);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    void AddFile(const std::string& path, std::string bytes);
    // Served chunked, without a Content-Length.
    void AddChunkedFile(const std::string& path, std::string bytes);
    // Writes bytes [offset, offset + count) of a body to out.
    using ContentProvider = std::function<void(std::uint64_t offset, char* out, std::size_t count)>;
    // Serves `size` bytes from the provider with a Content-Length, a piece at
    // a time: a large body is never held in memory, nor copied whole.
    void AddProvidedFile(const std::string& path, std::uint64_t size, ContentProvider provider);
    // Serves GeneratedBytes(0, size) with a Content-Length.
    void AddGeneratedFile(const std::string& path, std::uint64_t size);
    // head, then `count` times `fill`, then tail; its size is RepeatedSize(...).
    static ContentProvider Repeated(std::string head, char fill, std::uint64_t count, std::string tail);
    // `unit` over and over, from the body's start.
    static ContentProvider Cycled(std::string unit);
    static std::uint64_t RepeatedSize(const std::string& head, std::uint64_t count, const std::string& tail)
    {
        return head.size() + count + tail.size();
    }
    void SetFault(const std::string& path, Fault fault);
    void ClearFault(const std::string& path);

    // The deterministic, non-repeating content of generated files.
    static std::string GeneratedBytes(std::uint64_t offset, std::size_t count);
    static void GenerateBytes(std::uint64_t offset, char* out, std::size_t count);

    std::string BaseUrl() const;  // "http://127.0.0.1:PORT", or https
    std::string HostPort() const; // "127.0.0.1:PORT"
    int Port() const { return m_port; }

    std::vector<std::string> RequestedPaths() const;
    // Each request's User-Agent ("" when it sent none), in the same order.
    std::vector<std::string> UserAgents() const;
    std::size_t AcceptedConnections() const;
    // Blocks until `path` has been requested at least once; false on timeout.
    bool WaitForRequest(const std::string& path, std::chrono::milliseconds timeout) const;

    void Stop();

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
};
