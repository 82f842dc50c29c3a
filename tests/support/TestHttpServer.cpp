#include "TestHttpServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <csignal>
#include <optional>
#include <tuple>
#include <set>
#include <stdexcept>

Fault Fault::Status(int status)
{
    Fault f;
    f.kind = Kind::Status;
    f.status = status;
    return f;
}

// The connection is shut down without a byte of a reply.
Fault Fault::EmptyReply()
{
    Fault f;
    f.kind = Kind::EmptyReply;
    return f;
}

// The head promises `declared` bytes, the first `sent` follow, then a TCP reset. The client gets a
// connection error here, where ShortBody gives it an orderly end of stream.
Fault Fault::ResetMidBody(std::size_t declared, std::size_t sent)
{
    Fault f;
    f.kind = Kind::ResetMidBody;
    f.declared = declared;
    f.sent = sent;
    return f;
}

// With 1000 declared and 400 sent, the client reads 400 bytes and then the end of the stream, 600
// short of the Content-Length.
Fault Fault::ShortBody(std::size_t declared, std::size_t sent)
{
    Fault f;
    f.kind = Kind::ShortBody;
    f.declared = declared;
    f.sent = sent;
    return f;
}

// One valid chunk, then a size line that is not a hexadecimal number.
Fault Fault::BrokenChunks()
{
    Fault f;
    f.kind = Kind::BrokenChunks;
    return f;
}

Fault Fault::Endless()
{
    Fault f;
    f.kind = Kind::Endless;
    return f;
}

// The head arrives and no body byte follows until the client leaves, the server stops or the hold
// cap passes.
Fault Fault::Stall(std::size_t declared)
{
    Fault f;
    f.kind = Kind::Stall;
    f.declared = declared;
    return f;
}

// One body byte per interval: 10 bytes at 100 ms take about a second.
Fault Fault::Drip(std::chrono::milliseconds interval, std::size_t declared)
{
    Fault f;
    f.kind = Kind::Drip;
    f.interval = interval;
    f.declared = declared;
    return f;
}

// The burst size travels in `sent`. 2500 bytes in bursts of 1000 go out as 1000, 1000 and 500, the
// first one interval after the head.
Fault Fault::Bursts(std::chrono::milliseconds interval, std::size_t burst, std::size_t declared)
{
    Fault f;
    f.kind = Kind::Bursts;
    f.interval = interval;
    f.sent = burst;
    f.declared = declared;
    return f;
}

Fault Fault::Redirect(std::string location, int status)
{
    Fault f;
    f.kind = Kind::Redirect;
    f.status = status;
    f.location = std::move(location);
    return f;
}

// The bytes are the whole reply, status line and headers included; nothing is added to them.
Fault Fault::Raw(std::string bytes)
{
    Fault f;
    f.kind = Kind::Raw;
    f.bytes = std::move(bytes);
    return f;
}

namespace {

using Clock = std::chrono::steady_clock;

// A pure function of x with arithmetic that wraps at 64 bits, so the word for one position needs
// none of the words before it. The content of generated files follows from these constants.
std::uint64_t SplitMix64(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Counts accepted connections: httplib hands each one to the queue.
class CountingPool : public httplib::ThreadPool {
public:
    CountingPool(std::size_t threads, std::atomic<std::size_t>& accepted)
        : httplib::ThreadPool(threads), m_accepted(accepted)
    {
    }
    // Runs once per connection, not per request: several requests over one kept-alive connection
    // count as one. The count rises before a worker can see the connection.
    void enqueue(std::function<void()> fn) override
    {
        ++m_accepted;
        httplib::ThreadPool::enqueue(std::move(fn));
    }

private:
    std::atomic<std::size_t>& m_accepted;
};

int PortOf(const sockaddr_in& address) { return ntohs(address.sin_port); }

// httplib does not hand out the socket of a request; on loopback the port
// pair names it.
bool SocketMatches(int fd, int localPort, int remotePort)
{
    // Only IPv4 sockets can match. The local port must be the server's, which tells the two ends
    // apart when the client lives in this process too: with server port 8080 and client port
    // 50000, the server's end is 8080/50000 and the client's 50000/8080.
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET ||
        PortOf(local) != localPort)
        return false;
    sockaddr_in peer{};
    length = sizeof peer;
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && PortOf(peer) == remotePort;
}

// Tries descriptor numbers 0 to 4095; numbers that are closed or are no sockets fail in
// getsockname and are passed over. Returns -1 when none fits, which ServeFault answers with status
// 599.
int FindSocket(int localPort, int remotePort)
{
    for (int fd = 0; fd < 4096; ++fd) {
        if (SocketMatches(fd, localPort, remotePort))
            return fd;
    }
    return -1;
}

// Loops because send may take only part of the bytes. An interrupted call is repeated; false means
// the connection failed, and part of the bytes may already be out.
bool SendAll(int fd, const std::string& bytes)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::send(fd, data, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Looks without waiting and without consuming anything. Unread bytes from the client do not count
// as gone; a peek that returns 0 means the client closed its side.
bool PeerGone(int fd)
{
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))
        return true;
    char byte;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// The fields must each end in CRLF, because the Connection line is appended straight after them.
// Connection: close matches what the faults do, which is to end the connection after the reply.
std::string Head(const std::string& fields) { return "HTTP/1.1 200 OK\r\n" + fields + "Connection: close\r\n\r\n"; }

std::string LengthHead(std::size_t declared)
{
    return Head("Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(declared) + "\r\n");
}

} // namespace

class TestHttpServer::Impl {
public:
    // port 0: one the system picks. tls null: plain http.
    Impl(int port, const TlsFiles* tls)
        : m_serverStorage(tls ? std::make_unique<httplib::SSLServer>(tls->certificate.c_str(), tls->privateKey.c_str())
                              : std::make_unique<httplib::Server>()),
          m_server(*m_serverStorage), m_tls(tls != nullptr)
    {
        if (!m_server.is_valid())
            throw std::runtime_error("test server: cannot load the certificate or key");
        // Writes to a client that has gone must not kill the test process.
        std::signal(SIGPIPE, SIG_IGN);
        // httplib takes ownership of the pool. A worker stays with its connection until that
        // closes, so replies held by Stall, Drip or similar faults each occupy one of the 16
        // threads.
        m_server.new_task_queue = [this] { return new CountingPool(16, m_accepted); };
        m_server.set_tcp_nodelay(true);
        m_server.set_keep_alive_max_count(1000);
        m_server.set_keep_alive_timeout(5);
        m_server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); });
        if (port == 0)
            m_port = m_server.bind_to_any_port("127.0.0.1");
        else
            m_port = m_server.bind_to_port("127.0.0.1", port) ? port : -1;
        // Both ways of binding report failure as a port of zero or less. This is checked before
        // the thread starts, so the throw leaves no thread behind.
        if (m_port <= 0)
            throw std::runtime_error("test server: cannot bind to 127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() is a no-op until the accept loop runs, so wait for it.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        // Short sleeps, not yields: a spinning waiter takes a core from the server's thread.
        while (!m_server.is_running() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

    ~Impl() { Stop(); }

    void Stop()
    {
        // Held to the end, so a second caller returns only once the first has finished stopping;
        // after that the call does nothing.
        std::lock_guard stopLock(m_stopMutex);
        if (m_stopped)
            return;
        // The order matters. The flag ends the Hold loops, stop() ends accepting, and the cut
        // wakes workers waiting on a client. The server thread returns only after its workers are
        // done, so the join would otherwise wait for held replies and idle connections.
        m_stopping = true;
        m_server.stop();
        CutConnections();
        if (m_thread.joinable())
            m_thread.join();
        m_stopped = true;
    }

    int Port() const { return m_port; }
    bool Tls() const { return m_tls; }

    void AddFile(const std::string& path, std::string bytes)
    {
        std::lock_guard lock(m_mutex);
        // A shared pointer to constant bytes: replacing the file during a test leaves a reply that
        // already took the old one untouched.
        m_files[path] = std::make_shared<const std::string>(std::move(bytes));
        // A path holds either a plain or a provided file, and the later call wins.
        m_provided.erase(path);
    }

    void AddChunkedFile(const std::string& path, std::string bytes)
    {
        std::lock_guard lock(m_mutex);
        // Serve looks among the plain files first, so a plain file at the same path takes
        // precedence over this one.
        m_chunked[path] = std::make_shared<const std::string>(std::move(bytes));
    }

    void AddProvidedFile(const std::string& path, std::uint64_t size, ContentProvider provider)
    {
        std::lock_guard lock(m_mutex);
        // The provider is called without m_mutex held, and by several workers at once when
        // requests overlap, so it must not change shared state without a lock of its own.
        m_provided[path] = std::make_shared<const Provided>(Provided{size, std::move(provider)});
        m_files.erase(path);
    }

    void SetFault(const std::string& path, Fault fault)
    {
        std::lock_guard lock(m_mutex);
        m_faults[path] = std::move(fault);
    }

    void ClearFault(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        m_faults.erase(path);
    }

    std::vector<std::string> RequestedPaths() const
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }

    std::vector<std::string> UserAgents() const
    {
        std::lock_guard lock(m_mutex);
        return m_userAgents;
    }

    std::size_t AcceptedConnections() const { return m_accepted.load(); }

    bool WaitForRequest(const std::string& path, std::chrono::milliseconds timeout) const
    {
        std::unique_lock lock(m_mutex);
        // Searches the whole log, so a request that came before this call satisfies it at once.
        // The path must equal the one requested, repeated slashes included.
        return m_logged.wait_for(lock, timeout,
                                 [&] { return std::find(m_log.begin(), m_log.end(), path) != m_log.end(); });
    }

private:
    // The port is kept beside the descriptor because descriptor numbers are reused: the same
    // number with another port is another connection. Further requests on one connection add no
    // second entry.
    struct Connection {
        int fd;
        int remotePort;
        bool operator<(const Connection& o) const { return std::tie(fd, remotePort) < std::tie(o.fd, o.remotePort); }
    };

    void CutConnections()
    {
        std::set<Connection> connections;
        {
            std::lock_guard lock(m_mutex);
            // Taking the set out lets the shutdowns run without m_mutex held.
            connections.swap(m_connections);
        }
        for (const Connection& c : connections) {
            // The connection may have closed since it was noted and its number may now name
            // something else, so the port pair is checked again before the shutdown.
            if (SocketMatches(c.fd, m_port, c.remotePort))
                ::shutdown(c.fd, SHUT_RDWR);
        }
    }

    void Serve(const httplib::Request& req, httplib::Response& res)
    {
        const int fd = FindSocket(m_port, req.remote_port);
        std::shared_ptr<const std::string> file;
        std::shared_ptr<const std::string> chunked;
        std::shared_ptr<const Provided> provided;
        std::optional<Fault> fault;
        {
            std::lock_guard lock(m_mutex);
            // Logged before any reply goes out, so a test that has received an answer finds its
            // request here.
            m_log.push_back(req.path);
            m_userAgents.push_back(req.get_header_value("User-Agent"));
            if (fd >= 0)
                m_connections.insert({fd, req.remote_port});
            // As most servers do, a run of '/' finds what one '/' finds.
            std::string path;
            for (const char c : req.path)
                if (c != '/' || path.empty() || path.back() != '/')
                    path += c;
            // Faults come first and match the path exactly as requested, while content is looked
            // up with runs of slashes reduced: a request for /a//b finds the file /a/b but not a
            // fault set for /a/b.
            if (auto it = m_faults.find(req.path); it != m_faults.end())
                fault = it->second;
            else if (auto f = m_files.find(path); f != m_files.end())
                file = f->second;
            else if (auto c = m_chunked.find(path); c != m_chunked.end())
                chunked = c->second;
            else if (auto g = m_provided.find(path); g != m_provided.end())
                provided = g->second;
        }
        m_logged.notify_all();

        if (fault) {
            ServeFault(*fault, fd, res);
        } else if (file) {
            res.set_content(*file, "application/octet-stream");
        } else if (chunked) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [chunked](std::size_t offset, httplib::DataSink& sink) {
                                                 // 10000 bytes go out as 4096, 4096 and 1808. An
                                                 // empty file writes nothing and is done in the first
                                                 // call.
                                                 const std::size_t n =
                                                     std::min<std::size_t>(chunked->size() - offset, 4096);
                                                 if (n > 0 && !sink.write(chunked->data() + offset, n))
                                                     return false;
                                                 if (offset + n >= chunked->size())
                                                     sink.done();
                                                 return true;
                                             });
        } else if (provided) {
            res.set_content_provider(static_cast<std::size_t>(provided->size), "application/octet-stream",
                                     [provided, piece = std::string()](std::size_t offset, std::size_t length,
                                                                       httplib::DataSink& sink) mutable {
                                         // At most 256 KiB a call; httplib asks again with a
                                         // higher offset until the length is reached. The buffer
                                         // belongs to this one reply and is reused between its
                                         // calls.
                                         piece.resize(std::min<std::size_t>(length, 256 * 1024));
                                         provided->provider(offset, piece.data(), piece.size());
                                         return sink.write(piece.data(), piece.size());
                                     });
        } else {
            res.status = 404;
            res.set_content("not found", "text/plain");
        }
    }

    void ServeFault(const Fault& fault, int fd, httplib::Response& res)
    {
        switch (fault.kind) {
        case Fault::Kind::Status:
            res.status = fault.status;
            res.set_content("status " + std::to_string(fault.status), "text/plain");
            return;
        case Fault::Kind::Redirect:
            res.status = fault.status;
            res.set_header("Location", fault.location);
            res.set_content("moved", "text/plain");
            return;
        default:
            break;
        }
        // The remaining faults write the reply themselves and leave the
        // connection closed, so httplib's own reply goes nowhere.
        if (fd < 0) {
            // Without the socket the fault cannot be played, so the client gets a status that
            // stands out instead of a normal reply.
            res.status = 599;
            return;
        }
        switch (fault.kind) {
        case Fault::Kind::EmptyReply:
            break;
        case Fault::Kind::ShortBody:
            SendAll(fd, LengthHead(fault.declared) + GeneratedBytes(0, fault.sent));
            break;
        case Fault::Kind::ResetMidBody:
            if (SendAll(fd, LengthHead(fault.declared) + GeneratedBytes(0, fault.sent))) {
                // Returns instead of breaking: the descriptor now names the null device, or has
                // already been shut down.
                Reset(fd);
                return;
            }
            break;
        case Fault::Kind::Raw:
            SendAll(fd, fault.bytes);
            break;
        case Fault::Kind::BrokenChunks:
            SendAll(fd, Head("Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\nzz\r\nbroken\r\n");
            break;
        case Fault::Kind::Stall:
            // The step equals the hold cap, so the deadline arrives before a call falls due and
            // the loop does nothing but watch for the end.
            if (SendAll(fd, LengthHead(fault.declared)))
                Hold(fd, Fault::kHoldCap, [] { return true; });
            break;
        case Fault::Kind::Endless:
            if (SendAll(fd, Head("Content-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n"))) {
                std::uint64_t sent = 0;
                // The size line is hexadecimal: 10000 is 65536 bytes, the length of the filler
                // after it.
                const std::string chunk = "10000\r\n" + std::string(0x10000, 'E') + "\r\n";
                Hold(fd, std::chrono::milliseconds(0), [&] {
                    sent += 0x10000;
                    // Counted before sending, so a chunk that would pass the cap is not sent. No
                    // closing zero chunk follows, so the body never ends properly.
                    return sent <= Fault::kEndlessCap && SendAll(fd, chunk);
                });
            }
            break;
        case Fault::Kind::Drip:
            if (SendAll(fd, LengthHead(fault.declared))) {
                std::size_t sent = 0;
                const std::string bytes = GeneratedBytes(0, fault.declared);
                Hold(fd, fault.interval, [&] {
                    if (sent >= bytes.size() || !SendAll(fd, bytes.substr(sent, 1)))
                        return false;
                    ++sent;
                    return true;
                });
            }
            break;
        case Fault::Kind::Bursts:
            if (SendAll(fd, LengthHead(fault.declared))) {
                std::size_t sent = 0;
                const std::string bytes = GeneratedBytes(0, fault.declared);
                Hold(fd, fault.interval, [&] {
                    // The last burst is whatever remains; zero means the body is complete and ends
                    // the hold.
                    const std::size_t burst = std::min(fault.sent, bytes.size() - sent);
                    if (burst == 0 || !SendAll(fd, bytes.substr(sent, burst)))
                        return false;
                    sent += burst;
                    return true;
                });
            }
            break;
        default:
            break;
        }
        ::shutdown(fd, SHUT_RDWR);
    }

    // Every `step`, calls `next` until it returns false, the client leaves,
    // the server stops, or the hold cap is reached.
    template <class Next>
    void Hold(int fd, std::chrono::milliseconds step, Next next)
    {
        const auto deadline = Clock::now() + Fault::kHoldCap;
        auto due = Clock::now() + step;
        while (!m_stopping && Clock::now() < deadline && !PeerGone(fd)) {
            if (Clock::now() >= due) {
                if (!next())
                    return;
                // Advances from the due time, not from now, so delays do not add up: with a step
                // of 50 ms, a call made at 60 is followed by one due at 100.
                due += step;
            }
            // Waits up to 20 ms but wakes at once when the client hangs up. There is at most one
            // call a round, so steps shorter than this do not go faster, and Endless sends about
            // one chunk per 20 ms.
            pollfd p{fd, POLLRDHUP, 20};
            ::poll(&p, 1, 20);
        }
    }

    // Closing the last reference with a zero linger sends a TCP reset; a
    // null device takes the descriptor's place so httplib closes that later.
    static void Reset(int fd)
    {
        linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        // Without a null device to put in its place the descriptor stays open for httplib, and the
        // client sees an ordinary end instead of a reset.
        if (null < 0) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
        ::dup2(null, fd);
        ::close(null);
    }

    // Declared before m_server, which the constructor binds to the object held here; members are
    // initialised in the order of declaration.
    std::unique_ptr<httplib::Server> m_serverStorage;
    httplib::Server& m_server;
    const bool m_tls;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<std::size_t> m_accepted{0};
    // Atomic because the Hold loops read it on worker threads without a lock.
    std::atomic<bool> m_stopping{false};
    std::mutex m_stopMutex;
    bool m_stopped = false;

    // Guards the log, the connections and the content and fault maps below, which tests change
    // while workers read them.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_logged;
    std::vector<std::string> m_log;
    // A request without the header adds an empty string, so the indexes stay in step.
    std::vector<std::string> m_userAgents; // one per entry of m_log
    std::set<Connection> m_connections;
    std::map<std::string, std::shared_ptr<const std::string>> m_files;
    std::map<std::string, std::shared_ptr<const std::string>> m_chunked;
    struct Provided {
        std::uint64_t size;
        ContentProvider provider;
    };
    std::map<std::string, std::shared_ptr<const Provided>> m_provided;
    std::map<std::string, Fault> m_faults;
};

// Port 0 lets the system pick a free port, so servers running side by side do not collide.
TestHttpServer::TestHttpServer() : TestHttpServer(0) {}

TestHttpServer::TestHttpServer(int port) : m_impl(std::make_unique<Impl>(port, nullptr)), m_port(m_impl->Port()) {}

TestHttpServer::TestHttpServer(const TlsFiles& tls) : m_impl(std::make_unique<Impl>(0, &tls)), m_port(m_impl->Port())
{
}

// Defined here because destroying m_impl needs the complete Impl.
TestHttpServer::~TestHttpServer() = default;

void TestHttpServer::AddFile(const std::string& path, std::string bytes) { m_impl->AddFile(path, std::move(bytes)); }

void TestHttpServer::AddChunkedFile(const std::string& path, std::string bytes)
{
    m_impl->AddChunkedFile(path, std::move(bytes));
}

void TestHttpServer::AddProvidedFile(const std::string& path, std::uint64_t size, ContentProvider provider)
{
    m_impl->AddProvidedFile(path, size, std::move(provider));
}

// Nothing is stored: the bytes are computed from their offset as they are sent, so a very large
// file costs no memory. GenerateBytes gives a test the same bytes to compare with.
void TestHttpServer::AddGeneratedFile(const std::string& path, std::uint64_t size)
{
    AddProvidedFile(path, size, [](std::uint64_t offset, char* out, std::size_t count) {
        GenerateBytes(offset, out, count);
    });
}

TestHttpServer::ContentProvider TestHttpServer::Cycled(std::string unit)
{
    // Whole units up to 64 KiB, so a piece is a few large copies even when
    // the unit is one byte.
    std::string block;
    // The unit must not be empty, as the block grows by it and offsets are taken modulo its size.
    // For "abc" the block is 21846 units, 65538 bytes; offset 65540 then gives 2, the letter c.
    while (block.size() < (64u << 10))
        block += unit;
    return [block = std::move(block), unitSize = unit.size()](std::uint64_t offset, char* out, std::size_t n) {
        // The block ends where a unit ends: after the first run, each starts at a unit's start.
        std::size_t at = static_cast<std::size_t>(offset % unitSize);
        while (n > 0) {
            const std::size_t run = std::min(n, block.size() - at);
            std::memcpy(out, block.data() + at, run);
            out += run;
            n -= run;
            at = 0;
        }
    };
}

TestHttpServer::ContentProvider TestHttpServer::Repeated(std::string head, char fill, std::uint64_t count,
                                                         std::string tail)
{
    return [head = std::move(head), fill, count, tail = std::move(tail)](std::uint64_t offset, char* out,
                                                                         std::size_t n) {
        // Three runs one after another: copy what of each falls in [offset, offset + n).
        const std::uint64_t fillEnd = head.size() + count;
        // With head "ab", three x and tail "yz", five bytes from offset 1 are b, xxx and y. The
        // range must lie within the three runs together, so a file registered with this provider
        // may be no larger than their sum.
        while (n > 0) {
            std::size_t run;
            if (offset < head.size()) {
                run = std::min<std::size_t>(n, head.size() - offset);
                std::memcpy(out, head.data() + offset, run);
            } else if (offset < fillEnd) {
                run = static_cast<std::size_t>(std::min<std::uint64_t>(n, fillEnd - offset));
                std::memset(out, fill, run);
            } else {
                run = std::min<std::size_t>(n, tail.size() - (offset - fillEnd));
                std::memcpy(out, tail.data() + (offset - fillEnd), run);
            }
            out += run;
            offset += run;
            n -= run;
        }
    };
}

void TestHttpServer::SetFault(const std::string& path, Fault fault) { m_impl->SetFault(path, std::move(fault)); }

void TestHttpServer::ClearFault(const std::string& path) { m_impl->ClearFault(path); }

std::string TestHttpServer::GeneratedBytes(std::uint64_t offset, std::size_t count)
{
    std::string out(count, '\0');
    GenerateBytes(offset, out.data(), count);
    return out;
}

void TestHttpServer::GenerateBytes(std::uint64_t offset, char* out, std::size_t count)
{
    // Byte i is byte (i % 8) of SplitMix64(i / 8): one mix per eight bytes.
    std::size_t i = 0;
    while (i < count) {
        const std::uint64_t at = offset + i;
        const std::uint64_t word = SplitMix64(at >> 3);
        const unsigned first = static_cast<unsigned>(at & 7);
        // Offset 5 with count 12 takes bytes 5 to 7 of word 0 in the lower loop, all of word 1
        // here, then one byte of word 2 below. Bytes come lowest first by shifting, so neither the
        // machine's byte order nor the way a file is split into pieces changes the result.
        if (first == 0 && count - i >= 8) {
            for (unsigned b = 0; b < 8; ++b)
                out[i + b] = static_cast<char>(word >> (b * 8));
            i += 8;
            continue;
        }
        for (unsigned b = first; b < 8 && i < count; ++b, ++i)
            out[i] = static_cast<char>(word >> (b * 8));
    }
}

std::string TestHttpServer::BaseUrl() const { return (m_impl->Tls() ? "https://" : "http://") + HostPort(); }

std::string TestHttpServer::HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }

std::vector<std::string> TestHttpServer::RequestedPaths() const { return m_impl->RequestedPaths(); }
std::vector<std::string> TestHttpServer::UserAgents() const { return m_impl->UserAgents(); }

std::size_t TestHttpServer::AcceptedConnections() const { return m_impl->AcceptedConnections(); }

bool TestHttpServer::WaitForRequest(const std::string& path, std::chrono::milliseconds timeout) const
{
    return m_impl->WaitForRequest(path, timeout);
}

// The port number and the log stay readable afterwards, so a test can still form the address of a
// server that is gone.
void TestHttpServer::Stop() { m_impl->Stop(); }
