// The board's web server against peers of the test's own on real sockets, with the real
// firmware running: the handshake's checks, what closes a connection (and nothing else), one
// driver at a time, no file named from a peer, a peer that does not read; and the WebSocket
// framing, the JSON and the HTTP head the server reads.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "terminal.h"
#include "web/http.h"
#include "web/json.h"
#include "web/web_server.h"
#include "web/websocket.h"

namespace {

using sim::WebServer;
using sim::WsMessage;
using sim::WsOpcode;
using sim::WsReader;

// A peer's frame: masked, as a client sends it.
std::string client_frame(WsOpcode opcode, std::string_view payload, bool fin = true,
                         bool masked = true)
{
    // ws_frame() gives a final, unmasked frame as the server sends it; the steps below turn it
    // into a client's by editing the header bits and putting in a mask.
    std::string f = sim::ws_frame(opcode, payload);
    // The top bit of the first byte marks a message's last frame. Clearing it turns a text frame's
    // 0x81 into 0x01, so the reader has to wait for a continuation.
    if (!fin)
        f[0] = static_cast<char>(f[0] & 0x7f);
    if (!masked)
        return f;
    // The header is 2 bytes, or 4 or 10 when the length needs 16 or 64 bits. The mask goes right
    // behind it: a 17-byte payload has its mask at bytes 2 to 5 and its data from byte 6.
    const size_t head = payload.size() < 126 ? 2 : payload.size() < 65536 ? 4 : 10;
    f[1] = static_cast<char>(f[1] | 0x80);
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    std::string out = f.substr(0, head) + std::string(mask, 4);
    for (size_t i = 0; i < payload.size(); ++i)
        out += static_cast<char>(payload[i] ^ mask[i % 4]);
    return out;
}

// A client on a plain socket. It shares its thread with the server, so whatever waits for bytes
// here must keep calling server.poll(), or the answer would never be sent.
class Peer {
public:
    explicit Peer(uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes the connection from the listen queue, so connect() returns before
        // the server has polled.
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    ~Peer() { ::close(fd_); }
    // MSG_NOSIGNAL makes a write to a connection the server has closed fail quietly instead of
    // ending the test with SIGPIPE. The result is dropped because some tests write to peers about
    // to be closed.
    void send(const std::string& bytes) { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // The bytes that came within timeout_ms, the server served meanwhile.
    bool read_some(WebServer& server, int timeout_ms = 2000)
    {
        // Each turn serves the server once and then waits up to 1 ms for bytes, so the timeout
        // counts turns and is only roughly in milliseconds.
        for (int waited = 0; waited < timeout_ms; ++waited) {
            server.poll();
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 1) > 0) {
                char buf[65536];
                const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
                // Zero is the server's orderly close and a negative count an error such as a
                // reset; both end the reading.
                if (n <= 0) {
                    closed_ = true;
                    return false;
                }
                in_.append(buf, static_cast<size_t>(n));
                return true;
            }
        }
        return false;
    }
    // The response's head to an upgrade request.
    std::string upgrade(WebServer& server, const std::string& host,
                        std::optional<std::string> origin = std::nullopt)
    {
        // The key is fixed, so the accept value in the response is the same for each upgrade and
        // can be compared with a constant.
        send("GET /ws HTTP/1.1\r\nHost: " + host +
             "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
             (origin ? "Origin: " + *origin + "\r\n" : "") + "\r\n");
        while (in_.find("\r\n\r\n") == std::string::npos && read_some(server)) {
        }
        // Only the head is taken out of in_: frames the server sent right behind it stay there for
        // next(). Without a whole head, what has come so far is returned, so that a failed check
        // can show it.
        const size_t end = in_.find("\r\n\r\n");
        const std::string head = in_.substr(0, end == std::string::npos ? in_.size() : end + 4);
        in_.erase(0, head.size());
        return head;
    }
    // The next whole frame from the server, or nothing once the connection closed.
    std::optional<WsMessage> next(WebServer& server, int timeout_ms = 2000)
    {
        for (;;) {
            if (in_.size() >= 2) {
                // The low seven bits are the length itself up to 125; 126 says that it follows in
                // two bytes and 127 in eight, high byte first. Server frames carry no mask, so the
                // payload starts right after.
                uint64_t n = static_cast<uint8_t>(in_[1]) & 0x7f;
                size_t head = 2;
                if (n == 126 && in_.size() >= 4) {
                    n = (static_cast<uint8_t>(in_[2]) << 8) | static_cast<uint8_t>(in_[3]);
                    head = 4;
                } else if (n == 127 && in_.size() >= 10) {
                    n = 0;
                    for (int i = 2; i < 10; ++i)
                        n = (n << 8) | static_cast<uint8_t>(in_[i]);
                    head = 10;
                }
                // Keeps a frame waiting while its long length is incomplete. After the bytes 0x82
                // 0x7e alone, n is 126 and head still 2, so 126 must not be taken for the length;
                // once the two length bytes are in, head is 4 and the test passes.
                if (n < 126 || head > 2) {
                    if (in_.size() >= head + n) {
                        // Each frame is handed over as a message of its own; the final bit is not
                        // looked at and fragments are not joined.
                        WsMessage m{static_cast<WsOpcode>(in_[0] & 0x0f), in_.substr(head, n)};
                        in_.erase(0, head + n);
                        return m;
                    }
                }
            }
            // The timeout holds for each read and not for the whole frame, so a frame that
            // trickles in may take longer.
            if (!read_some(server, timeout_ms))
                return std::nullopt;
        }
    }
    // The next text event named event ("answer", "driver"), skipping the others.
    std::optional<sim::Json> event(WebServer& server, const std::string& name)
    {
        // The bound ends the search when other frames keep coming. Messages passed over are gone,
        // so a test must ask for events in the order in which they are sent.
        for (int n = 0; n < 1000; ++n) {
            const std::optional<WsMessage> m = next(server);
            if (!m || m->opcode == WsOpcode::Close)
                return std::nullopt;
            if (m->opcode != WsOpcode::Text)
                continue;
            std::string error;
            std::optional<sim::Json> j = sim::parse_json(m->payload, error);
            if (j && j->get("event") && j->get("event")->string == name)
                return j;
        }
        return std::nullopt;
    }
    // The close frame's code and reason, once it comes.
    std::optional<std::pair<int, std::string>> close_frame(WebServer& server)
    {
        // Frames before the close are thrown away. The payload starts with the code, high byte
        // first: 0x03 0xef is 1007, and the rest is the reason.
        for (std::optional<WsMessage> m; (m = next(server));)
            if (m->opcode == WsOpcode::Close && m->payload.size() >= 2)
                return std::make_pair((static_cast<uint8_t>(m->payload[0]) << 8) |
                                          static_cast<uint8_t>(m->payload[1]),
                                      m->payload.substr(2));
        return std::nullopt;
    }
    // Everything the server sends until it closes the connection.
    std::string until_closed(WebServer& server)
    {
        while (read_some(server)) {
        }
        return std::move(in_);
    }
    // With a small buffer the kernel soon stops taking in bytes for a peer that does not read, and
    // they back up into the server.
    void set_receive_buffer(int bytes) { ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }

private:
    int fd_ = -1;
    std::string in_;
    bool closed_ = false;
};

class WebServerTest : public systest::Terminal {
protected:
    WebServerTest() : server(*ctl)
    {
        // An empty string means that listening succeeded. The port is then read back from the
        // server, as host has to name it for the handshake to pass.
        EXPECT_EQ(server.listen(sim::WebAddress{}), "");
        host = "127.0.0.1:" + std::to_string(server.port());
        // Runs the board in slices of at most 5 ms and serves the sockets between them, so peers
        // are answered while the firmware runs. An advance of 12 ms goes as 5, 5 and 2.
        ctl->advance = [this](sim::Cycle until) {
            while (machine.now() < until) {
                machine.run_until(std::min(until, machine.now() + sim::cycles_from_ms(5)));
                server.poll();
            }
        };
    }
    // A peer past the handshake, without an Origin as a program would come. With drive set it also
    // asks to drive and returns only after the server's "driver" event, so later commands do not
    // race with the request.
    std::unique_ptr<Peer> socket_peer(bool drive = false)
    {
        auto p = std::make_unique<Peer>(server.port());
        EXPECT_NE(p->upgrade(server, host).find("101 Switching"), std::string::npos);
        if (drive) {
            p->send(client_frame(WsOpcode::Text, R"({"op":"drive"})"));
            const auto d = p->event(server, "driver");
            EXPECT_TRUE(d && d->get("you")->boolean);
        }
        return p;
    }
    // A command's answer, run the way the owner's loop runs it.
    std::optional<sim::Json> command(Peer& p, const std::string& line)
    {
        // json_text() quotes and escapes the line, so that quotes or backslashes in a command
        // leave the message valid JSON.
        std::string json = R"({"op":"command","id":7,"line":)" + sim::json_text(line) + "}";
        p.send(client_frame(WsOpcode::Text, json));
        // poll() takes the message in and run_pending() carries the command out. Both must run
        // before the answer is awaited, because event() only polls and would wait in vain for a
        // command still pending.
        for (int i = 0; i < 50; ++i) {
            server.poll();
            server.run_pending();
        }
        return p.event(server, "answer");
    }
    WebServer server;
    std::string host;
};

TEST_F(WebServerTest, HandshakeTakesOnlyThePagesOwnOriginAndThisMachinesNames)
{
    const std::string port = std::to_string(server.port());
    // Host and Origin are both checked. The fifth case has the right name but another port in its
    // origin; in the last the two agree with each other, yet the host is no name of this machine.
    struct Case {
        std::string host;
        std::optional<std::string> origin;
        const char* status;
    } cases[] = {
        {"127.0.0.1:" + port, "http://127.0.0.1:" + port, "101 Switching Protocols"},
        {"localhost:" + port, "http://localhost:" + port, "101 Switching Protocols"},
        {"127.0.0.1:" + port, std::nullopt, "101 Switching Protocols"}, // a program, no page
        {"127.0.0.1:" + port, "http://evil.example", "403 Forbidden"},
        {"127.0.0.1:" + port, "http://127.0.0.1:1", "403 Forbidden"},
        {"evil.example:" + port, "http://evil.example:" + port, "403 Forbidden"}, // rebinding
    };
    for (const Case& c : cases) {
        Peer p(server.port());
        const std::string head = p.upgrade(server, c.host, c.origin);
        EXPECT_NE(head.find(c.status), std::string::npos) << c.host << " " << head;
        if (head.find("101") != std::string::npos) {
            EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="),
                      std::string::npos);
        }
    }
}

TEST_F(WebServerTest, ServesThePageAndNothingElse)
{
    // The statuses are compared as prefixes of the response. A query does not keep /app.js from
    // being found, paths outside the page's own files get 404, and a known path with another
    // method gets 405.
    for (const auto& [request, status] : std::vector<std::pair<std::string, std::string>>{
             {"GET / HTTP/1.1", "HTTP/1.1 200 OK"},
             {"GET /app.js?v=1 HTTP/1.1", "HTTP/1.1 200 OK"},
             {"GET /xterm.js HTTP/1.1", "HTTP/1.1 200 OK"},
             {"GET /../etc/passwd HTTP/1.1", "HTTP/1.1 404"},
             {"GET /sim/main.cpp HTTP/1.1", "HTTP/1.1 404"},
             {"POST / HTTP/1.1", "HTTP/1.1 405"},
             {"GARBAGE", "HTTP/1.1 400"}}) {
        Peer p(server.port());
        p.send(request + "\r\nHost: " + host + "\r\n\r\n");
        EXPECT_EQ(p.until_closed(server).rfind(status, 0), 0u) << request;
    }
}

TEST_F(WebServerTest, BadMessageClosesOnlyItsConnectionWithTheReason)
{
    // Connected before the bad peers and kept to the end, to show that their closing leaves it
    // alone.
    auto watcher = socket_peer();
    // Text that cannot be decoded gives 1007, a well-framed message the server does not take 1008,
    // one byte over the text limit 1009, and broken framing 1002. Reasons are compared as
    // prefixes, since some go on with details.
    struct Case {
        const char* what;
        std::string bytes;
        int code;
        const char* reason;
    } cases[] = {
        {"not JSON", client_frame(WsOpcode::Text, "{\"op\": "), 1007, "not JSON"},
        {"not UTF-8", client_frame(WsOpcode::Text, "\"\xff\""), 1007, "a text message must be UTF-8"},
        {"no op", client_frame(WsOpcode::Text, "[1, 2]"), 1008, "a message is a JSON object"},
        {"unknown op", client_frame(WsOpcode::Text, R"({"op":"format"})"), 1008, "unknown op"},
        {"a command without its line", client_frame(WsOpcode::Text, R"({"op":"command"})"), 1008,
         "a command has its \"line\""},
        {"too long", client_frame(WsOpcode::Text, std::string(WebServer::MAX_TEXT_MESSAGE + 1, ' ')),
         1009, "a text message over"},
        {"unmasked", client_frame(WsOpcode::Text, R"({"op":"drive"})", true, false), 1002,
         "a client's frame must be masked"},
        {"binary, no state", client_frame(WsOpcode::Binary, "\x07"), 1008, "a binary message is a state"},
    };
    for (const Case& c : cases) {
        // Every case needs a fresh connection, as the one before ended with its close frame.
        auto p = socket_peer();
        p->send(c.bytes);
        const auto closed = p->close_frame(server);
        ASSERT_TRUE(closed) << c.what;
        EXPECT_EQ(closed->first, c.code) << c.what;
        EXPECT_EQ(closed->second.rfind(c.reason, 0), 0u) << c.what << ": " << closed->second;
    }
    ctl->wait(300);
    EXPECT_TRUE(watcher->event(server, "time")) << "the watcher is still served";
    // Of the nine connections only the watcher's is left, so the eight refused ones were really
    // let go.
    EXPECT_EQ(server.connections(), 1u);
}

TEST_F(WebServerTest, FirstToAskDrivesTheOthersAreToldBusyUntilItLeaves)
{
    auto first = socket_peer(true);
    auto second = socket_peer();
    second->send(client_frame(WsOpcode::Text, R"({"op":"drive"})"));
    // Looking for "busy" uses up whatever was queued before it, including an earlier "driver"
    // event, so the one read after the first peer leaves is new.
    const auto busy = second->event(server, "busy");
    ASSERT_TRUE(busy);
    EXPECT_NE(busy->get("reason")->string.find("another connection drives"), std::string::npos);
    // A command from a peer that does not drive is answered with ok false; its connection stays
    // open and can drive later.
    const auto refused = command(*second, "key 3");
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->get("ok")->boolean);

    const auto leds = command(*first, "leds");
    ASSERT_TRUE(leds && leds->get("ok")->boolean);
    EXPECT_EQ(leds->get("output")->string.rfind("leds: left", 0), 0u);

    // Destroying the peer closes its socket. The server notices in a later poll, which the wait
    // for the next event makes.
    first.reset(); // leaves
    const auto free_now = second->event(server, "driver");
    ASSERT_TRUE(free_now);
    EXPECT_FALSE(free_now->get("driven")->boolean);
    second->send(client_frame(WsOpcode::Text, R"({"op":"drive"})"));
    const auto driving = second->event(server, "driver");
    ASSERT_TRUE(driving);
    EXPECT_TRUE(driving->get("you")->boolean);
}

TEST_F(WebServerTest, NothingAPeerSendsNamesAFileOnTheServer)
{
    // The process id keeps test runs at the same time out of each other's directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("web-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto driver = socket_peer(true);
    // Each command is sent by the driver, so a refusal comes from the file name and not from a
    // missing right to drive.
    for (const std::string op : {"screenshot", "save-state", "load-state"}) {
        const std::string file = (dir / (op + ".file")).string();
        const auto a = command(*driver, op + " " + file);
        ASSERT_TRUE(a) << op;
        EXPECT_FALSE(a->get("ok")->boolean) << op;
        EXPECT_FALSE(std::filesystem::exists(file)) << op;
    }
    std::filesystem::remove_all(dir);

    // The screenshot comes as a message: a PNG file's bytes.
    driver->send(client_frame(WsOpcode::Text, R"({"op":"screenshot","id":"s"})"));
    // A binary message's first byte tells its kind. Others may come before the one awaited, so
    // they are read and dropped until 0x02 turns up.
    std::optional<WsMessage> m;
    while ((m = driver->next(server)) && !(m->opcode == WsOpcode::Binary && m->payload[0] == 0x02)) {
    }
    ASSERT_TRUE(m);
    // The file starts behind the kind byte, and its first eight bytes are the PNG signature.
    EXPECT_EQ(m->payload.substr(1, 8), "\x89PNG\r\n\x1a\n");
}

TEST_F(WebServerTest, APeerThatDoesNotReadNeitherStopsTheBoardNorGrowsTheQueue)
{
    auto slow = std::make_unique<Peer>(server.port());
    // Made by hand instead of with socket_peer(), because the receive buffer has to be small
    // before the upgrade, when the server may start sending.
    slow->set_receive_buffer(4096);
    ASSERT_NE(slow->upgrade(server, host).find("101"), std::string::npos);
    auto fast = socket_peer();
    // The largest amount seen waiting in the server. The fixture's advance is replaced below so
    // that it is sampled after each poll and a short peak is not missed.
    size_t most = 0;
    // The start-up draws the calibration screens: many frames, none read by the slow peer.
    ctl->advance = [&](sim::Cycle until) {
        while (machine.now() < until) {
            machine.run_until(std::min(until, machine.now() + sim::cycles_from_ms(5)));
            server.poll();
            most = std::max(most, server.queued_bytes());
            fast->read_some(server, 0);
        }
    };
    ASSERT_TRUE(console("VERSION 1.0"));
    ASSERT_TRUE(screen("Pulse la pantalla para calibrar"));
    // Forty turns cover 400 ms of board time and at least 200 ms of wall time. Without the sleep
    // the board could be through in far less, and few frames would be sent.
    for (int i = 0; i < 40; ++i) { // frames are sent at most once a refresh of the wall clock
        ctl->wait(10);
        ::usleep(5000);
    }
    // Above the backlog there is room for two messages of 1 + 4 + 240 * 160 = 38405 bytes and
    // 65536 bytes more, 142346 in all. The limit does not depend on how many frames were drawn.
    EXPECT_LE(most, WebServer::FRAME_BACKLOG + 2 * (1 + 4 + 240 * 160) + 65536);
    // Not reading does not cost the slow peer its connection.
    EXPECT_EQ(server.connections(), 2u);
}

TEST(WebFraming, AcceptKeyAndDigests)
{
    EXPECT_EQ(sim::websocket_accept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(sim::base64(sim::sha1("")), "2jmj7l5rSw0yVb/vlWAYkK/YBwk=");
    EXPECT_EQ(sim::base64(sim::sha1("abc")), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
    // A thousand bytes need sixteen 64-byte blocks, the last with 40 bytes of data and the
    // padding, so this checks the state carried between blocks, which the short inputs do not.
    EXPECT_EQ(sim::base64(sim::sha1(std::string(1000, 'a'))), "KR6abGaZSUm1e6XmUDYemPw2sbo=");
    // Two bytes fill only three base64 digits, so one "=" completes the group of four.
    EXPECT_EQ(sim::base64("ab"), "YWI=");
}

TEST(WebFraming, ReaderPutsFragmentsTogetherAndRefusesWhatBreaksTheRules)
{
    WsReader reader(16, 64);
    // A ping may stand between the fragments of a message. The reader has to deliver it at once
    // and still join "hel" and "lo".
    std::string in = client_frame(WsOpcode::Text, "hel", false) +
                     client_frame(WsOpcode::Ping, "p") +
                     client_frame(WsOpcode::Continuation, "lo");
    WsMessage m;
    // Fed a byte at a time: nothing before a frame is whole.
    std::string fed;
    std::vector<WsMessage> got;
    // next() takes a frame out of fed only when it is whole, so the rest stays for the following
    // bytes. The inner loop empties fed of finished messages each time.
    for (const char c : in) {
        fed += c;
        while (reader.next(fed, m) == WsReader::Result::Message)
            got.push_back(m);
    }
    ASSERT_EQ(got.size(), 2u);
    // The ping comes first, being complete before the text's last fragment arrives.
    EXPECT_EQ(got[0].opcode, WsOpcode::Ping);
    EXPECT_EQ(got[1].payload, "hello");

    // The first case keeps only 2 header and 4 mask bytes, so a length of 17 is refused before any
    // payload comes; in the second, 10 + 10 passes 16 though neither fragment does. 0xc1 is a text
    // frame with a reserved bit set. The explicit length 6 keeps the zero bytes, at which a plain
    // literal would end.
    struct Case {
        const char* what;
        std::string bytes;
        uint16_t code;
    } cases[] = {
        {"over the text limit, from its header", client_frame(WsOpcode::Text, std::string(17, 'x')).substr(0, 6), 1009},
        {"fragments over the limit", client_frame(WsOpcode::Text, std::string(10, 'x'), false) +
                                         client_frame(WsOpcode::Continuation, std::string(10, 'x')), 1009},
        {"continuation first", client_frame(WsOpcode::Continuation, "x"), 1002},
        {"ping over 125", client_frame(WsOpcode::Ping, std::string(126, 'x')), 1002},
        {"reserved bits", std::string("\xc1\x80\0\0\0\0", 6), 1002},
        {"opcode 3", std::string("\x83\x80\0\0\0\0", 6), 1002},
    };
    for (const Case& c : cases) {
        // A new reader for each case, so that no half-joined message or error carries over.
        WsReader r(16, 64);
        std::string bytes = c.bytes;
        WsReader::Result result;
        while ((result = r.next(bytes, m)) == WsReader::Result::Message) {
        }
        EXPECT_EQ(result, WsReader::Result::Error) << c.what;
        EXPECT_EQ(r.error_code(), c.code) << c.what;
    }
}

TEST(WebFraming, Utf8AndLatin1)
{
    EXPECT_TRUE(sim::valid_utf8("A\xc3\xb1o \xe2\x82\xac \xf0\x9f\x8d\x93"));
    // In order: a byte never used in UTF-8, a lead byte alone, a slash in an overlong form, a
    // surrogate, a value above U+10FFFF, and a three-byte sequence cut short.
    for (const char* bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"})
        EXPECT_FALSE(sim::valid_utf8(bad)) << sim::excerpt(bad);
    // The input is Latin-1: 0xf1 becomes the two bytes 0xc3 0xb1, while the newline, the control
    // character and the quote are escaped.
    EXPECT_EQ(sim::json_latin1("A\xf1o\n\x01\""), "\"A\xc3\xb1o\\n\\u0001\\\"\"");
    EXPECT_EQ(sim::latin1_from_utf8("A\xc3\xb1o"), std::optional<std::string>("A\xf1o"));
    EXPECT_FALSE(sim::latin1_from_utf8("\xe2\x82\xac")); // the euro sign is no Latin-1
}

TEST(WebJson, ReadsValuesAndRefusesTheMalformed)
{
    std::string error;
    const auto v = sim::parse_json(
        R"( {"op":"command","id":7,"line":"type \"22\\n\"","x":[1,-2.5e1,true,null],"s":"\u00f1\ud83c\udf53"} )",
        error);
    ASSERT_TRUE(v) << error;
    EXPECT_EQ(v->get("op")->string, "command");
    EXPECT_EQ(v->get("id")->number, 7);
    EXPECT_EQ(v->get("line")->string, "type \"22\\n\"");
    EXPECT_EQ(v->get("x")->items[1].number, -25);
    EXPECT_EQ(v->get("s")->string, "\xc3\xb1\xf0\x9f\x8d\x93");
    // The lone surrogate and the raw newline are refused inside otherwise complete strings, "{}
    // {}" for what follows the first value, and the last, which is well formed, for its depth.
    for (const char* bad : {"", "{", "{\"a\"}", "{\"a\":1,}", "[1 2]", "01", "1.", "\"\\x\"",
                            "\"\\ud800\"", "\"a\nb\"", "{} {}", "tru", "[[[[[[[[[[1]]]]]]]]]]"})
        EXPECT_FALSE(sim::parse_json(bad, error)) << bad;
}

TEST(WebHttp, ReadsAHeadOnceWholeAndRefusesTheMalformedOrTooLong)
{
    sim::HttpRequest r;
    std::string error;
    std::string in = "GET /ws HTTP/1.1\r\nHost: a:1\r\nConnection: keep-alive, Upgrade\r\n";
    // Without the blank line the head is unfinished: the reader asks for more and leaves the input
    // to be added to.
    EXPECT_EQ(sim::read_request_head(in, r, error), sim::HeadResult::More);
    in += "\r\nafter";
    ASSERT_EQ(sim::read_request_head(in, r, error), sim::HeadResult::Done);
    EXPECT_EQ(r.target, "/ws");
    // Header names are found whatever their case, and header_has() looks for one item of a
    // comma-separated list, also without regard to case.
    EXPECT_EQ(*r.header("host"), "a:1");
    EXPECT_TRUE(r.header_has("connection", "upgrade"));
    // Only the head is consumed; bytes behind it, such as a first frame, remain for the next
    // reader.
    EXPECT_EQ(in, "after");
    // Each is copied because the reader may change its input. The last has no end in sight but is
    // already over the limit, so it is refused instead of waited for.
    for (std::string bad : {std::string("GET\r\n\r\n"), std::string("GET / FTP/1\r\n\r\n"),
                            std::string("GET / HTTP/1.1\r\nNo colon\r\n\r\n"),
                            "GET / HTTP/1.1\r\nX: " + std::string(sim::MAX_HTTP_HEAD, 'x')})
        EXPECT_EQ(sim::read_request_head(bad, r, error), sim::HeadResult::Bad) << sim::excerpt(bad);
}

} // namespace
