#pragma once

// A scripted HTTP server for the update checker's tests, plain or behind TLS. It binds
// 127.0.0.1 on a port the system picks, answers one connection at a time as the script says,
// takes at most a given number of connections and stops by itself after a bounded time, so no
// test can leave it running or send it anywhere but this machine.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qdtest
{
struct Certificate
{
    std::string certificatePem;
    std::string keyPem;
};

// A self-signed certificate for the address 127.0.0.1, valid from an hour ago for a day.
Certificate makeLoopbackCertificate();

class LoopbackServer
{
public:
    // What the server does with one connection, after reading its request head.
    struct Answer
    {
        std::string bytes;   // sent as they stand: status line, headers, body
        bool stall = false;  // then keep the connection open, silent, until the server stops
    };

    // index counts connections from 0; head is the request up to its blank line (empty when
    // the client sent none, as after a failed handshake).
    using Script = std::function<Answer (int index, const std::string& head)>;

    static constexpr int lifetimeMs = 60000;

    LoopbackServer (Script script, int maxConnections, std::optional<Certificate> tls = std::nullopt);
    ~LoopbackServer();

    LoopbackServer (const LoopbackServer&) = delete;
    LoopbackServer& operator= (const LoopbackServer&) = delete;

    int port() const noexcept { return boundPort; }
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
    std::string origin() const;

    // The request heads received so far, in order.
    std::vector<std::string> requests() const;
    int connections() const noexcept { return accepted.load(); }

private:
    void serve();
    void answer (int socket, int index);

    Script script;
    const int maxConnections;
    std::optional<Certificate> tls;
    void* context = nullptr; // the TLS server context, when tls is set
    int listener = -1;
    int boundPort = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> accepted { 0 };
    mutable std::mutex mutex;
    std::vector<std::string> heads;
    std::thread thread;
};

// An HTTP/1.1 answer with Content-Length (unless given among the headers) and Connection: close.
std::string httpAnswer (int status, const std::string& body, const std::string& extraHeaders = {});
} // namespace qdtest
