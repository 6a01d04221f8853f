/*
 * Plays scripted HTTP replies to a test's client from a background thread. The constructor
 * prepares TLS if it gets a certificate, binds and listens, and starts serve() last; serve()
 * accepts connections one at a time and passes them to answer(), which reads the request head,
 * records it, asks the script for a reply and sends it. The test's thread and the server's share
 * the recorded heads under a mutex, and the stop flag and connection count as atomics. The
 * destructor raises the flag and joins before it frees what the thread uses.
 */
#include "tests/appkit/LoopbackServer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace qdtest
{
namespace
{
// Checked before each read, so a head can end up to one buffer larger: 65535 bytes held plus a
// read of 4096 gives 69631.
constexpr int maxHeadBytes = 65536;
// Limits a single blocking read or write, not the whole exchange. The destructor's join may have
// to wait this long for a silent client.
constexpr int socketTimeoutSeconds = 5;

using Clock = std::chrono::steady_clock;

template <typename T, void (*release) (T*)>
struct Releaser
{
    void operator() (T* p) const { release (p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Releaser<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Releaser<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Releaser<BIO, BIO_free_all>>;

// The BIO owns the bytes and does not end them with a NUL, so they are copied by length while it
// still exists.
std::string bioText (BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data (bio, &data);
    return std::string (data, (std::size_t) size);
}

// Called during set-up on the caller's thread. Thrown out of serve() instead, the exception would
// end the process.
void fail (const char* what)
{
    throw std::runtime_error (std::string ("loopback server: ") + what);
}

// Whatever the client sends or does, the answer goes to this test's process and no further;
// the proxy variables would send plain HTTP through a proxy, so they are cleared.
void keepTrafficHere()
{
    for (const char* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
        ::unsetenv (name);
    ::setenv ("no_proxy", "*", 1);
    ::setenv ("NO_PROXY", "*", 1);
    // send() gets MSG_NOSIGNAL, but SSL_write() offers no such flag, so a vanished TLS client
    // could otherwise kill the test process. The setting is process-wide and stays.
    std::signal (SIGPIPE, SIG_IGN);
}
} // namespace

Certificate makeLoopbackCertificate()
{
    KeyPtr key (EVP_EC_gen ("P-256"));
    CertPtr cert (X509_new());
    if (key == nullptr || cert == nullptr)
        fail ("no key");

    // The stored number counts from zero: 2 means X.509 v3, the version that allows the extensions
    // added below.
    X509_set_version (cert.get(), 2);
    // The mask and the added 1 keep the serial number positive: 0 becomes 1.
    ASN1_INTEGER_set (X509_get_serialNumber (cert.get()), (long) (std::rand() & 0x7fffffff) + 1);
    X509_gmtime_adj (X509_getm_notBefore (cert.get()), -3600);
    X509_gmtime_adj (X509_getm_notAfter (cert.get()), 86400);
    X509_set_pubkey (cert.get(), key.get());

    // The name belongs to the certificate and is not freed here. Using it as issuer too makes the
    // certificate self-issued.
    auto* name = X509_get_subject_name (cert.get());
    X509_NAME_add_entry_by_txt (name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*> ("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name (cert.get(), name);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb (&ctx);
    X509V3_set_ctx (&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    // Clients match an IP address against the subject alternative name, so the common name alone
    // would not do.
    for (const auto& [nid, value] : { std::pair { NID_subject_alt_name, "IP:127.0.0.1" },
                                      std::pair { NID_basic_constraints, "critical,CA:FALSE" } })
    {
        auto* extension = X509V3_EXT_conf_nid (nullptr, &ctx, nid, value);
        if (extension == nullptr)
            fail ("no extension");
        // The certificate takes a copy, so the extension made here still has to be freed.
        X509_add_ext (cert.get(), extension, -1);
        X509_EXTENSION_free (extension);
    }

    // Signing comes last because the signature covers the fields and extensions set above.
    if (X509_sign (cert.get(), key.get(), EVP_sha256()) == 0)
        fail ("not signed");

    BioPtr certBio (BIO_new (BIO_s_mem()));
    BioPtr keyBio (BIO_new (BIO_s_mem()));
    PEM_write_bio_X509 (certBio.get(), cert.get());
    // Written without a cipher, so the constructor can read the key back with no passphrase.
    PEM_write_bio_PrivateKey (keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return { bioText (certBio.get()), bioText (keyBio.get()) };
}

std::string httpAnswer (int status, const std::string& body, const std::string& extraHeaders)
{
    std::string text = "HTTP/1.1 " + std::to_string (status) + " Scripted\r\n";
    // A first header line of no consequence: the framework's curl stream drops the first
    // header line it receives.
    text += "Server: loopback\r\n";
    // Inserted unchanged, so a non-empty value must end its lines with "\r\n", the last one
    // included.
    text += extraHeaders;
    // The search is case-sensitive. A caller's own length is kept even if it differs from the
    // body's; otherwise the body "ok" gives "Content-Length: 2".
    if (extraHeaders.find ("Content-Length:") == std::string::npos)
        text += "Content-Length: " + std::to_string (body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n";
    return text + body;
}

LoopbackServer::LoopbackServer (Script s, int maxCount, std::optional<Certificate> certificate)
    : script (std::move (s)), maxConnections (maxCount), tls (std::move (certificate))
{
    keepTrafficHere();

    if (tls)
    {
        auto* ctx = SSL_CTX_new (TLS_server_method());
        context = ctx;
        // These BIOs read straight from the strings in tls without copying them.
        BioPtr certBio (BIO_new_mem_buf (tls->certificatePem.data(), (int) tls->certificatePem.size()));
        BioPtr keyBio (BIO_new_mem_buf (tls->keyPem.data(), (int) tls->keyPem.size()));
        CertPtr cert (PEM_read_bio_X509 (certBio.get(), nullptr, nullptr, nullptr));
        KeyPtr key (PEM_read_bio_PrivateKey (keyBio.get(), nullptr, nullptr, nullptr));
        // The context takes its own references to the certificate and key, so the local pointers
        // may release theirs at the end of the block.
        if (ctx == nullptr || cert == nullptr || key == nullptr || SSL_CTX_use_certificate (ctx, cert.get()) != 1
            || SSL_CTX_use_PrivateKey (ctx, key.get()) != 1)
            fail ("no TLS context");
    }

    listener = ::socket (AF_INET, SOCK_STREAM, 0);
    if (listener < 0)
        fail ("no socket");

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    // With port 0 the system picks a free port at bind, and getsockname() reads it back. Listening
    // before the constructor returns lets a client connect at once, even if the thread has not run
    // yet.
    if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 || ::listen (listener, 8) != 0
        || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        fail ("cannot listen on 127.0.0.1");
    boundPort = ntohs (address.sin_port);

    // Started last, since serve() uses the listener and the TLS context at once.
    thread = std::thread ([this] { serve(); });
}

LoopbackServer::~LoopbackServer()
{
    stopping = true;
    // The listener and context may go only after the join, as the thread uses both until it ends.
    thread.join();
    ::close (listener);
    SSL_CTX_free (static_cast<SSL_CTX*> (context));
}

std::string LoopbackServer::origin() const
{
    return std::string (tls ? "https" : "http") + "://127.0.0.1:" + std::to_string (boundPort);
}

std::vector<std::string> LoopbackServer::requests() const
{
    // Returns a copy, so the caller can read it while the server adds more.
    const std::lock_guard<std::mutex> lock (mutex);
    return heads;
}

void LoopbackServer::serve()
{
    const auto end = Clock::now() + std::chrono::milliseconds (lifetimeMs);

    // index moves on only for an accepted connection. With maxConnections 2 the script can see 0
    // and 1, then the thread ends; the listener stays open, so later clients may still connect but
    // get no answer.
    for (int index = 0; index < maxConnections && ! stopping && Clock::now() < end;)
    {
        pollfd ready { listener, POLLIN, 0 };
        // The short wait lets the loop look at the stop flag and deadline about every 50 ms.
        if (::poll (&ready, 1, 50) <= 0)
            continue;

        const int socket = ::accept (listener, nullptr, nullptr);
        if (socket < 0)
            continue;

        // Counted before the TLS handshake. A failed one uses up an index but records no head and
        // does not reach the script, so connections() can exceed requests().size().
        ++accepted;
        answer (socket, index++);
        ::close (socket);
    }
}

void LoopbackServer::answer (int socket, int index)
{
    const timeval timeout { socketTimeoutSeconds, 0 };
    ::setsockopt (socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));
    ::setsockopt (socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));

    SSL* ssl = nullptr;
    if (tls)
    {
        ssl = SSL_new (static_cast<SSL_CTX*> (context));
        SSL_set_fd (ssl, socket);
        if (SSL_accept (ssl) != 1)
        {
            // A client that does not trust the certificate ends here.
            SSL_free (ssl);
            // OpenSSL keeps its error queue per thread, and the next connection runs on this one.
            ERR_clear_error();
            return;
        }
    }

    // Zero or less means closed, timed out or failed, for TLS and plain sockets alike.
    const auto receive = [&] (char* buffer, int size) {
        return ssl != nullptr ? SSL_read (ssl, buffer, size) : (int) ::recv (socket, buffer, (std::size_t) size, 0);
    };
    const auto sendAll = [&] (const std::string& bytes) {
        for (std::size_t sent = 0; sent < bytes.size();)
        {
            // A call may take part of the bytes: if 4096 of 10000 go out, the next starts at
            // offset 4096.
            const int n = ssl != nullptr ? SSL_write (ssl, bytes.data() + sent, (int) (bytes.size() - sent))
                                         : (int) ::send (socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += (std::size_t) n;
        }
    };

    std::string head;
    char buffer[4096];
    // The whole head is searched again after each read, because the blank line may be split
    // between two.
    while (head.find ("\r\n\r\n") == std::string::npos && head.size() < (std::size_t) maxHeadBytes)
    {
        const int n = receive (buffer, sizeof (buffer));
        if (n <= 0)
            break;
        head.append (buffer, (std::size_t) n);
    }
    if (const auto blank = head.find ("\r\n\r\n"); blank != std::string::npos)
        head.resize (blank + 4);

    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Recorded before the reply goes out, so a client that has its answer finds its request in
        // requests().
        heads.push_back (head);
    }

    // Runs on the server's thread without the mutex held. A script may therefore call requests(),
    // but must guard state it shares with the test.
    const auto reply = script (index, head);
    sendAll (reply.bytes);

    if (reply.stall)
    {
        // Silent until the client goes or the server stops.
        const auto end = Clock::now() + std::chrono::milliseconds (lifetimeMs);
        // The stall has its own full lifetimeMs, counted from here. The raw read suffices under
        // TLS too, since the bytes are dropped and only a result of 0, the client's close,
        // matters.
        while (! stopping && Clock::now() < end)
        {
            pollfd waiting { socket, POLLIN, 0 };
            if (::poll (&waiting, 1, 50) > 0 && ::recv (socket, buffer, sizeof (buffer), MSG_DONTWAIT) == 0)
                break; // whatever else the client sends is dropped
        }
    }

    if (ssl != nullptr)
    {
        // Tells the client that the TLS stream ended on purpose, so it has to come before the
        // socket's sending side is shut.
        SSL_shutdown (ssl);
        SSL_free (ssl);
    }
    ::shutdown (socket, SHUT_WR);
}
} // namespace qdtest
