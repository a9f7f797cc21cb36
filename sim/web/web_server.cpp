/*
 * Lets browsers and programs watch and drive a board over non-blocking sockets, with poll() as the
 * heartbeat. A poll accepts peers, reads their bytes as HTTP or WebSocket frames, queues what
 * changed on the board, then flushes and drops finished connections. Output is first appended to a
 * connection's out buffer, so a slow peer holds up nobody else. Commands are not run while
 * reading: they wait in pending_ until the owner calls run_pending(), which answers by connection
 * serial because the asker may be gone by then. driver_ holds the serial of the one connection
 * allowed to change the board, 0 for none.
 */
#include "web/web_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "machine/snapshot.h"
#include "net/loopback.h"
#include "web/assets.h"
#include "web/http.h"
#include "web/websocket.h"

namespace sim {

namespace {

// The first byte of a binary message says what it holds.
constexpr char LCD_ROWS = 0x01;
constexpr char SCREENSHOT = 0x02;
constexpr char STATE = 0x03;
constexpr int ROW_BYTES = LCD_WIDTH / 2; // two pixels a byte, the left one high
constexpr int PROTOCOL_VERSION = 1;

// Taken from the steady clock, so a change of the system's date cannot stretch or cut a deadline.
// The value has no meaning by itself; it is for comparing with other values from here.
double wall_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string json_bool(bool v)
{
    return v ? "true" : "false";
}

// Ten significant digits without trailing zeros: 3 gives "3" and 0.25 gives "0.25", so whole
// numbers look whole in the JSON.
std::string number_text(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// Changes ASCII letters alone and so does not depend on the locale, which is enough for comparing
// host names and origins.
std::string lower_case(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Low byte first: 0x0140 goes out as 40 01. The value must fit 16 bits, as the cast drops what
// lies above.
void put_u16(std::string& out, unsigned v)
{
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

} // namespace

std::optional<WebAddress> parse_web_address(const std::string& text, std::string& error)
{
    WebAddress address;
    std::string port = text;
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        // The name is turned into its address here because the check below, and listen() later,
        // take dotted IPv4 and resolve no names.
        address.host = text.substr(0, colon) == "localhost" ? "127.0.0.1" : text.substr(0, colon);
        port = text.substr(colon + 1);
        // Filled in just to test the text; the address is kept as a string.
        in_addr probe{};
        if (::inet_pton(AF_INET, address.host.c_str(), &probe) != 1) {
            error = "--web wants [ADDR:]PORT with ADDR an IPv4 address, not \"" + text + "\"";
            return std::nullopt;
        }
    }
    char* end = nullptr;
    const long value = std::strtol(port.c_str(), &end, 10);
    // strtol gives 0 for text without digits, so the empty string and leftover characters need
    // their own tests: "80x" stops at the x and is refused, while "0" passes as a request for any
    // free port.
    if (port.empty() || *end != '\0' || value < 0 || value > 65535) {
        error = "--web wants [ADDR:]PORT with PORT 0-65535, not \"" + text + "\"";
        return std::nullopt;
    }
    address.port = static_cast<uint16_t>(value);
    return address;
}

struct WebServer::Connection {
    // Http until a whole request head is in, Socket after a successful upgrade, Closing once the
    // last bytes are queued. Nothing goes back to an earlier phase, and a Closing connection is no
    // longer read.
    enum class Phase { Http, Socket, Closing };
    int fd = -1;
    // Other state refers to a connection by this number, not by pointer, so an entry in pending_
    // may outlive its connection. Numbers start at 1 and are not reused, which leaves 0 free to
    // mean nobody.
    uint64_t serial = 0;
    Phase phase = Phase::Http;
    std::string in, out;
    WsReader reader{MAX_TEXT_MESSAGE, MAX_UPLOAD};
    // Kept per connection because each may have skipped different frames; send_frames() compares
    // the board's picture with this one to find the rows to send.
    LcdFrame shown{};       // the LCD as this connection has it
    bool has_frame = false; // shown holds a whole frame
    uint64_t generation = 0; // the LCD's generation shown holds
    // Setting this does not close anything at once: poll() closes and erases the connection at its
    // end, so references held further up the call chain stay valid.
    bool dead = false;      // to be closed now, unsent bytes dropped
    // A request's head or a closing handshake that takes longer than this is given up.
    double deadline = 0;
};

// The subscribed callback holds this object's address, so the server must stay where it is while
// serial_ lives. The controller is held by reference and must outlive the server.
WebServer::WebServer(Controller& control)
    : control_(control),
      serial_(control.machine().board().on_serial_out.add([this](uint8_t b) { serial_out(b); }))
{
}

// One non-blocking flush is tried for each connection, so ending the run does not wait on a peer;
// what the socket does not take then is lost.
WebServer::~WebServer()
{
    for (auto& c : connections_) {
        if (c->phase == Connection::Phase::Socket)
            c->out += ws_close_frame(WS_GOING_AWAY, "the run has ended");
        flush(*c);
        ::close(c->fd);
    }
    if (listener_ >= 0)
        ::close(listener_);
}

// On failure listener_ stays negative, which makes poll() do nothing.
std::string WebServer::listen(const WebAddress& address)
{
    std::string error;
    listener_ = listen_on_address(address.host, address.port, 16, port_, error);
    if (listener_ < 0)
        return error;
    host_ = address.host;
    in_addr a{};
    ::inet_pton(AF_INET, host_.c_str(), &a);
    loopback_ = (ntohl(a.s_addr) >> 24) == 127;
    next_frame_ = next_time_ = wall_seconds();
    return "";
}

std::string WebServer::url() const
{
    return "http://" + (host_ == "0.0.0.0" ? std::string("127.0.0.1") : host_) + ":" +
           std::to_string(port_) + "/";
}

// A dead connection counts as gone even before poll() erases it, so callers get null for it and
// must allow for that.
WebServer::Connection* WebServer::find(uint64_t serial)
{
    for (auto& c : connections_)
        if (c->serial == serial && !c->dead)
            return c.get();
    return nullptr;
}

// Runs for each byte the board prints, so it only stores; sending is left to send_console(). The
// history may grow to twice CONSOLE_HISTORY before it is cut back to the newest CONSOLE_HISTORY
// bytes, which spares moving the whole string for every byte once it is full.
void WebServer::serial_out(uint8_t byte)
{
    console_ += static_cast<char>(byte);
    history_ += static_cast<char>(byte);
    if (history_.size() > 2 * CONSOLE_HISTORY)
        history_.erase(0, history_.size() - CONSOLE_HISTORY);
}

void WebServer::fault(const std::string& report)
{
    broadcast("{\"event\":\"fault\",\"report\":" + json_latin1(report) + "}");
}

void WebServer::accept_new()
{
    // Takes every peer that waits, until accept4 fails; with a non-blocking listener that is
    // normally because none is left.
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // The refusal is sent once and straight to the socket, as there is no Connection to queue
        // it on. A failed or partial send is ignored, since the socket is closed next either way.
        if (connections_.size() >= MAX_CONNECTIONS) {
            const std::string busy = http_response(503, "Service Unavailable", "text/plain",
                                                   "too many connections to the board\n");
            (void)!::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL);
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->serial = next_serial_++;
        c->deadline = wall_seconds() + HTTP_SECONDS;
        connections_.push_back(std::move(c));
    }
}

// Drops the message silently unless the WebSocket is open, which lets broadcast() and set_driver()
// call it for every connection without checking.
void WebServer::send_text(Connection& c, const std::string& json)
{
    if (c.phase != Connection::Phase::Socket || c.dead)
        return;
    // The limit applies only when something is already queued. A single message larger than
    // MAX_QUEUED therefore still goes to a peer that has kept up, while one that lags is cut off.
    if (!c.out.empty() && c.out.size() + json.size() > MAX_QUEUED) {
        c.dead = true; // it reads too slowly to follow the board
        return;
    }
    c.out += ws_frame(WsOpcode::Text, json);
}

void WebServer::send_binary(Connection& c, char kind, std::string_view bytes)
{
    if (c.phase != Connection::Phase::Socket || c.dead)
        return;
    // The kind byte comes first in the payload, so the receiver can tell rows, screenshots and
    // states apart.
    std::string payload(1, kind);
    payload += bytes;
    if (!c.out.empty() && c.out.size() + payload.size() > MAX_QUEUED) {
        c.dead = true;
        return;
    }
    c.out += ws_frame(WsOpcode::Binary, payload);
}

void WebServer::broadcast(const std::string& json)
{
    for (auto& c : connections_)
        send_text(*c, json);
}

// The phase changes before set_driver(), so the driver event that follows is not queued behind the
// close frame. Unread input is thrown away, and the deadline bounds how long the peer may take to
// accept the last bytes.
void WebServer::close_with(Connection& c, uint16_t code, const std::string& reason)
{
    if (c.phase == Connection::Phase::Socket)
        c.out += ws_close_frame(code, reason);
    c.phase = Connection::Phase::Closing;
    c.deadline = wall_seconds() + CLOSING_SECONDS;
    c.in.clear();
    if (driver_ == c.serial)
        set_driver(0);
}

// Takes a serial and looks it up afresh, because the connection may have been erased while its
// command ran. For serial 0, the server's own releases, nothing is found and nothing is sent.
void WebServer::answer(uint64_t to, const std::string& id, const char* op, bool ok,
                       const std::string& output, const std::string& error)
{
    Connection* c = find(to);
    if (!c)
        return;
    send_console(); // what the board printed before the answer comes before it
    std::string json = "{\"event\":\"answer\",\"op\":\"" + std::string(op) + "\"";
    // The id is already JSON text, quotes included where it was a string, so it is pasted in
    // unescaped.
    if (!id.empty())
        json += ",\"id\":" + id;
    json += ",\"ok\":" + json_bool(ok);
    if (ok)
        json += ",\"output\":" + json_latin1(output);
    else
        json += ",\"error\":" + json_latin1(error);
    send_text(*c, json + "}");
}

// The old driver's held inputs are queued for release before the new serial is stored, so they
// come ahead of any command the next driver sends. Each connection is then told whether it drives
// and whether anyone does.
void WebServer::set_driver(uint64_t serial)
{
    if (driver_ == serial)
        return;
    if (driver_ != 0)
        release_held();
    driver_ = serial;
    for (auto& c : connections_)
        send_text(*c, "{\"event\":\"driver\",\"you\":" + json_bool(c->serial == serial) +
                          ",\"driven\":" + json_bool(serial != 0) + "}");
}

// What the driver that went held down is let go, by the server's own commands, in turn.
void WebServer::release_held()
{
    // Built from what run_pending() recorded as held, not from what was asked for: commands of the
    // old driver still waiting are refused there, so they press nothing that would need a release.
    std::vector<std::string> lines;
    if (touching_)
        lines.push_back("release");
    for (int k = 0; k < 16; ++k)
        if (keys_down_[k])
            lines.push_back("key " + std::to_string(k) + " up");
    for (int b = 0; b < 2; ++b)
        if (buttons_[b])
            lines.push_back(std::string("button ") + (b ? "right" : "left") + " up");
    for (const std::string& line : lines)
        pending_.push_back(Pending{0, "", parse_command(line), {}});
}

// The time is cut to whole microseconds, so 1234.5678 ms is sent as 1234.567. The owner may leave
// speed and paced unset; they then read as 0 and false.
std::string WebServer::time_event() const
{
    const double ms = static_cast<double>(control_.machine().now()) * 1000.0 / MCLK_HZ;
    return "{\"event\":\"time\",\"ms\":" + number_text(std::floor(ms * 1000) / 1000) +
           ",\"speed\":" + number_text(speed ? std::round(speed() * 100) / 100 : 0) +
           ",\"paused\":" + json_bool(control_.paused()) +
           ",\"paced\":" + json_bool(paced && paced()) + "}";
}

std::string WebServer::hello() const
{
    // history_ can hold up to twice the promised length between trims, so just its tail is sent.
    const size_t from = history_.size() > CONSOLE_HISTORY ? history_.size() - CONSOLE_HISTORY : 0;
    return "{\"event\":\"hello\",\"protocol\":" + std::to_string(PROTOCOL_VERSION) +
           ",\"width\":" + std::to_string(LCD_WIDTH) + ",\"height\":" +
           std::to_string(LCD_HEIGHT) + ",\"driven\":" + json_bool(driver_ != 0) +
           ",\"console\":" + json_latin1(std::string_view(history_).substr(from)) + "}";
}

// Called again after each read until the head is complete. Whatever the outcome then, the
// connection leaves the Http phase: to Socket on an upgrade, otherwise to Closing, so one
// connection serves one request.
void WebServer::handle_http(Connection& c)
{
    HttpRequest request;
    std::string error;
    const HeadResult head = read_request_head(c.in, request, error);
    if (head == HeadResult::More)
        return;
    auto refuse = [&](int status, const char* reason, const std::string& why,
                      const std::string& extra = {}) {
        c.out += http_response(status, reason, "text/plain; charset=utf-8", why + "\n", extra);
        c.phase = Connection::Phase::Closing;
        c.deadline = wall_seconds() + CLOSING_SECONDS;
    };
    if (head == HeadResult::Bad)
        return refuse(400, "Bad Request", error);
    const std::string* host = request.header("host");
    const std::string port = ":" + std::to_string(port_);
    // On loopback only this machine's names: a page of another site that a DNS name sends
    // here (rebinding) does not reach the board.
    if (!host || (loopback_ && *host != host_ + port && lower_case(*host) != "localhost" + port))
        return refuse(403, "Forbidden", "this server answers to " + host_ + port +
                                            " and localhost" + port + " only");
    if (request.method != "GET")
        return refuse(405, "Method Not Allowed", "only GET", "Allow: GET\r\n");
    // Without a "?" find gives npos and substr keeps the whole target.
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (path != "/ws") {
        for (const WebAsset& asset : web_assets()) {
            if (asset.path == path) {
                c.out += http_response(
                    200, "OK", asset.content_type, asset.bytes,
                    "Content-Security-Policy: default-src 'self'; style-src 'self' "
                    "'unsafe-inline'; img-src 'self' data: blob:; frame-ancestors 'none'\r\n");
                c.phase = Connection::Phase::Closing;
                c.deadline = wall_seconds() + CLOSING_SECONDS;
                return;
            }
        }
        return refuse(404, "Not Found", "no such page here: " + path);
    }
    // A browser always names the page that opens the socket: only this server's own. A
    // program that names none is no page.
    const std::string* origin = request.header("origin");
    if (origin && lower_case(*origin) != "http://" + lower_case(*host))
        return refuse(403, "Forbidden", "the board's socket takes only its own page's origin, "
                                        "not " + *origin);
    const std::string* key = request.header("sec-websocket-key");
    const std::string* version = request.header("sec-websocket-version");
    // The key is 16 bytes in base64, which is always 24 characters.
    if (!request.header_has("upgrade", "websocket") || !request.header_has("connection", "upgrade") ||
        !key || key->size() != 24)
        return refuse(400, "Bad Request", "/ws is a WebSocket: an Upgrade request");
    if (!version || *version != "13")
        return refuse(426, "Upgrade Required", "WebSocket version 13 only",
                      "Sec-WebSocket-Version: 13\r\n");
    c.out += "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Accept: " +
             websocket_accept(*key) + "\r\n\r\n";
    c.phase = Connection::Phase::Socket;
    // Ends the time limit for the head, which would otherwise close the open socket after
    // HTTP_SECONDS.
    c.deadline = 0;
    send_text(c, hello());
    // Gives the values last broadcast, not the board's current ones. send_events() reports
    // differences from these same fields, so the newcomer starts level with the others and misses
    // no later change.
    send_text(c, "{\"event\":\"leds\",\"left\":" + json_bool(leds_[0]) + ",\"right\":" +
                     json_bool(leds_[1]) + "}");
    send_text(c, "{\"event\":\"segments\",\"value\":" + std::to_string(segments_) + "}");
    if (!screen_.empty())
        send_text(c, screen_);
    send_text(c, time_event());
}

// Reads until the socket has nothing more, the peer leaves or the connection is closing. Each
// chunk is handled before the next recv, and a message may end the connection, so the phase is
// tested again on every turn.
void WebServer::read_from(Connection& c)
{
    char buf[65536];
    for (;;) {
        if (c.phase == Connection::Phase::Closing || c.dead)
            return;
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        // Zero bytes means the peer has closed its side. dead is set before set_driver(), so the
        // driver event is not queued for the peer that just left.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            c.dead = true;
            if (driver_ == c.serial)
                set_driver(0);
            return;
        }
        if (n < 0)
            return;
        c.in.append(buf, static_cast<size_t>(n));
        if (c.phase == Connection::Phase::Http) {
            handle_http(c);
            // Either the head is still incomplete and more must be read, or the answer is queued
            // and the test at the top of the loop returns. After an upgrade control falls through,
            // so frames already buffered behind the request are handled at once and not left until
            // more bytes arrive.
            if (c.phase != Connection::Phase::Socket)
                continue;
        }
        // A chunk may hold several messages or part of one; the unfinished rest stays in the input
        // buffer for the next read. The loop also stops when a message has moved the connection to
        // Closing.
        for (WsMessage m; c.phase == Connection::Phase::Socket;) {
            const WsReader::Result r = c.reader.next(c.in, m);
            if (r == WsReader::Result::More)
                break;
            if (r == WsReader::Result::Error) {
                close_with(c, c.reader.error_code(), c.reader.error_reason());
                break;
            }
            switch (m.opcode) {
            case WsOpcode::Text:
            case WsOpcode::Binary:
                handle_message(c, m.payload, m.opcode == WsOpcode::Binary);
                break;
            case WsOpcode::Ping:
                c.out += ws_frame(WsOpcode::Pong, m.payload);
                break;
            case WsOpcode::Close:
                close_with(c, 1000, "");
                break;
            default:
                break;
            }
        }
    }
}

// A malformed message closes the connection, but a well-formed one that cannot be obeyed now, for
// want of the driver's seat or room in the queue, gets an answer and the connection stays.
void WebServer::handle_message(Connection& c, const std::string& payload, bool binary)
{
    if (binary) {
        if (payload.empty() || payload[0] != STATE)
            return close_with(c, WS_POLICY, "a binary message is a state to load (0x03, then "
                                            "the file)");
        if (c.serial != driver_)
            return answer(c.serial, "", "load-state", false, "",
                          "another connection drives the board (ask with drive)");
        if (pending_.size() >= MAX_PENDING)
            return answer(c.serial, "", "load-state", false, "", "too many commands waiting");
        // An entry with no command marks a state to load. The kind byte is left out, so the state
        // begins at the second byte.
        pending_.push_back(Pending{c.serial, "", std::nullopt,
                                   std::vector<uint8_t>(payload.begin() + 1, payload.end())});
        return;
    }
    if (!valid_utf8(payload))
        return close_with(c, WS_INVALID_DATA, "a text message must be UTF-8");
    std::string error;
    const std::optional<Json> message = parse_json(payload, error);
    if (!message)
        return close_with(c, WS_INVALID_DATA, "not JSON: " + error);
    handle_op(c, *message);
}

void WebServer::handle_op(Connection& c, const Json& m)
{
    const Json* op = m.type == Json::Type::Object ? m.get("op") : nullptr;
    if (!op || op->type != Json::Type::String)
        return close_with(c, WS_POLICY, "a message is a JSON object with an \"op\"");
    std::string id;
    // Kept as JSON text ready to paste into the answer: 7 comes back as 7 and "7" as "7", quotes
    // included. No id leaves the string empty, and the answer then has none.
    if (const Json* v = m.get("id")) {
        if (v->type == Json::Type::Number)
            id = number_text(v->number);
        else if (v->type == Json::Type::String)
            id = json_text(v->string);
        else
            return close_with(c, WS_POLICY, "an \"id\" is a number or a string");
    }
    const bool driving = c.serial == driver_;
    const std::string busy = "another connection drives the board; watch until it lets go";
    if (op->string == "drive") {
        // The seat goes to the first who asks. Asking again while driving changes nothing and
        // sends nothing.
        if (driver_ == 0)
            set_driver(c.serial);
        else if (!driving)
            send_text(c, "{\"event\":\"busy\",\"reason\":" + json_text(busy) + "}");
    } else if (op->string == "let-go") {
        if (driving)
            set_driver(0);
    } else if (op->string == "command") {
        const Json* line = m.get("line");
        if (!line || line->type != Json::Type::String)
            return close_with(c, WS_POLICY, "a command has its \"line\" as a string");
        if (!driving)
            return answer(c.serial, id, "command", false, "", busy + " (ask with drive)");
        const std::optional<std::string> bytes = latin1_from_utf8(line->string);
        if (!bytes)
            return answer(c.serial, id, "command", false, "",
                          "the line holds a character that is not Latin-1");
        std::optional<Command> command;
        try {
            command = parse_command(*bytes);
        } catch (const ScriptError& e) {
            return answer(c.serial, id, "command", false, "", e.what());
        }
        // A line may parse to no command at all. It is answered as done here and must not be
        // queued, where an entry without a command means a state to load.
        if (!command)
            return answer(c.serial, id, "command", true, "");
        using Op = Command::Op;
        if (command->op == Op::Screenshot || command->op == Op::SaveState ||
            command->op == Op::LoadState)
            return answer(c.serial, id, "command", false, "",
                          "no file on the server is named from here: the screenshot and "
                          "save-state messages send the file, and a binary message loads one");
        if (pending_.size() >= MAX_PENDING)
            return answer(c.serial, id, "command", false, "", "too many commands waiting");
        pending_.push_back(Pending{c.serial, id, command, {}});
    } else if (op->string == "screenshot") {
        // Taken at once during the read, not queued behind waiting commands, and open to watchers
        // too since it changes nothing on the board. The picture is queued before its answer, so a
        // client has it when the answer comes. save-state works the same way.
        const std::vector<uint8_t> png = control_.screenshot_png();
        send_binary(c, SCREENSHOT, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
        answer(c.serial, id, "screenshot", true, "");
    } else if (op->string == "save-state") {
        const std::vector<uint8_t> state = control_.machine().save_state();
        send_binary(c, STATE,
                    std::string_view(reinterpret_cast<const char*>(state.data()), state.size()));
        answer(c.serial, id, "save-state", true, "");
    } else if (op->string == "pace") {
        const Json* on = m.get("paced");
        if (!on || on->type != Json::Type::Bool)
            return close_with(c, WS_POLICY, "pace has \"paced\" true or false");
        if (!driving)
            return answer(c.serial, id, "pace", false, "", busy + " (ask with drive)");
        if (set_paced)
            set_paced(on->boolean);
        answer(c.serial, id, "pace", true, "");
        // Tells all watchers at once, without waiting for the next regular time event.
        broadcast(time_event());
    } else {
        close_with(c, WS_POLICY, "unknown op " + excerpt(op->string));
    }
}

// False means a command asked to quit; entries behind it stay unrun.
bool WebServer::run_pending()
{
    while (!pending_.empty()) {
        // Moved out and popped before it runs, because running it may call poll(), which can add
        // entries to pending_.
        Pending p = std::move(pending_.front());
        pending_.pop_front();
        const char* op = p.command ? "command" : "load-state";
        // The driver may have changed since this was queued. Checking here keeps a former driver's
        // leftovers off the board, while serial 0, the server's own releases, always passes.
        if (p.from != 0 && p.from != driver_) {
            answer(p.from, p.id, op, false, "", "the connection no longer drives the board");
            continue;
        }
        if (!p.command) {
            try {
                control_.machine().load_state(p.state);
                answer(p.from, p.id, op, true, "");
            } catch (const StateError& e) {
                answer(p.from, p.id, op, false, "", e.what());
            }
            continue;
        }
        Command& c = *p.command;
        std::ostringstream out;
        bool go_on = true;
        try {
            // A key let go is held at least the shortest press the firmware reads, as in the
            // window.
            if (c.op == Command::Op::Key && c.press == false && keys_down_[c.key]) {
                const Cycle until = *keys_down_[c.key] + cycles_from_ms(MIN_KEY_HOLD_MS);
                const Cycle now = control_.machine().now();
                if (now < until)
                    control_.wait(static_cast<uint32_t>((until - now + MCLK_HZ / 1000 - 1) /
                                                        (MCLK_HZ / 1000)));
            }
            go_on = control_.execute(c, out);
            // Updated only after execute() has returned, so a command that throws leaves the
            // record as it was. A touch given with ms, or a key or button command without a press
            // value, leaves nothing for release_held() to let go.
            if (c.op == Command::Op::Touch)
                touching_ = !c.ms;
            else if (c.op == Command::Op::Release)
                touching_ = false;
            else if (c.op == Command::Op::Key && c.press)
                keys_down_[c.key] = *c.press ? std::optional<Cycle>(control_.machine().now())
                                             : std::nullopt;
            else if (c.op == Command::Op::Button && c.press)
                buttons_[c.button == Button::Right] = *c.press;
            answer(p.from, p.id, op, true, out.str());
        } catch (const ControlError& e) {
            answer(p.from, p.id, op, false, out.str(), e.what());
        }
        if (!go_on)
            return false;
    }
    return true;
}

// Also called by answer(), so text the board printed during a command reaches the watchers ahead
// of that command's answer.
void WebServer::send_console()
{
    if (!console_.empty()) {
        broadcast("{\"event\":\"console\",\"text\":" + json_latin1(console_) + "}");
        console_.clear();
    }
}

// Compares the board with what was last broadcast, so a light that goes on and off again between
// two calls is not reported.
void WebServer::send_events()
{
    send_console();
    const Board& board = control_.machine().board();
    const std::array<bool, 2> leds{board.led(0), board.led(1)};
    if (leds != leds_) {
        leds_ = leds;
        broadcast("{\"event\":\"leds\",\"left\":" + json_bool(leds[0]) + ",\"right\":" +
                  json_bool(leds[1]) + "}");
    }
    if (board.segments() != segments_) {
        segments_ = board.segments();
        broadcast("{\"event\":\"segments\",\"value\":" + std::to_string(segments_) + "}");
    }
}

// The screen's text when it changed, at most SCREEN_SECONDS apart and, since reading it
// is the dearest look at the board (tens of milliseconds), no more often than keeps its
// reading to SCREEN_SHARE of the time; and at most once a refresh, to each connection that keeps up, the rows
// that differ from the picture it has.
void WebServer::send_frames()
{
    const double wall = wall_seconds();
    if (wall >= next_time_) {
        next_time_ = wall + TIME_SECONDS;
        broadcast(time_event());
    }
    const uint64_t generation = control_.machine().board().lcd_generation();
    // watched keeps the costly text reading from running for nobody; behind does the same for the
    // picture when each connection already has the current generation.
    bool watched = false, behind = false;
    for (const auto& c : connections_) {
        if (c->phase == Connection::Phase::Socket && !c->dead) {
            watched = true;
            behind = behind || c->generation != generation;
        }
    }
    if (watched && wall >= next_screen_ && generation != screen_generation_) {
        screen_generation_ = generation;
        std::string runs = "{\"event\":\"screen\",\"runs\":[";
        bool first = true;
        for (const TextRun& run : control_.screen().runs()) {
            runs += std::string(first ? "" : ",") + "{\"x\":" + std::to_string(run.at.x) +
                    ",\"y\":" + std::to_string(run.at.y) + ",\"size\":" +
                    std::to_string(static_cast<int>(run.at.size)) +
                    ",\"text\":" + json_latin1(run.text) + "}";
            first = false;
        }
        runs += "]}";
        // The time just spent is divided by the share: a reading of 10 ms puts the next one 0.01 /
        // 0.05 = 0.2 s on, while one of 5 ms gives 0.1 s and so the minimum of 0.125 s applies.
        next_screen_ = wall + std::max(SCREEN_SECONDS, (wall_seconds() - wall) / SCREEN_SHARE);
        // The picture can change without its text changing, for instance in a drawing; then
        // nothing is sent.
        if (runs != screen_) {
            screen_ = runs;
            broadcast(screen_);
        }
    }
    if (!behind || wall < next_frame_)
        return;
    next_frame_ = wall + FRAME_SECONDS;
    const LcdFrame& frame = control_.frame();
    for (auto& c : connections_) {
        if (c->phase != Connection::Phase::Socket || c->dead || c->generation == generation ||
            c->out.size() > FRAME_BACKLOG)
            continue; // a slow one catches up later, from what it has
        std::string rows;
        for (int y = 0; y < LCD_HEIGHT;) {
            const auto row = [&](int r) { return frame.begin() + r * LCD_WIDTH; };
            const auto same = [&](int r) {
                // Without a whole frame to compare with, no row counts as the same, so a new
                // connection gets the full picture as one run.
                return c->has_frame && std::equal(row(r), row(r) + LCD_WIDTH,
                                                  c->shown.begin() + r * LCD_WIDTH);
            };
            if (same(y)) {
                ++y;
                continue;
            }
            int end = y + 1;
            while (end < LCD_HEIGHT && !same(end))
                ++end;
            // Each run of changed rows is its first row, its number of rows, then the pixels. If
            // rows 3 to 5 differ, the run starts 03 00 03 00 and three packed rows follow.
            put_u16(rows, static_cast<unsigned>(y));
            put_u16(rows, static_cast<unsigned>(end - y));
            for (int r = y; r < end; ++r)
                for (int x = 0; x < LCD_WIDTH; x += 2)
                    rows += static_cast<char>((row(r)[x] << 4) | (row(r)[x + 1] & 0xf));
            y = end;
        }
        c->shown = frame;
        c->has_frame = true;
        c->generation = generation;
        // The picture may have changed and changed back since this connection's last frame. The
        // new generation is still noted above, so the rows are not compared again for nothing.
        if (!rows.empty())
            send_binary(*c, LCD_ROWS, rows);
    }
}

// Sends until the buffer is empty or the socket takes no more; the rest waits for the next poll.
// An interrupted send is tried again.
void WebServer::flush(Connection& c)
{
    while (!c.out.empty() && !c.dead) {
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.out.erase(0, static_cast<size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else if (n < 0 && errno != EINTR) {
            // Only marked here: poll() looks at the flag right after flushing, gives up the
            // driver's seat if need be, and closes the socket.
            c.dead = true;
        }
    }
}

size_t WebServer::queued_bytes() const
{
    size_t n = 0;
    for (const auto& c : connections_)
        n += c->out.size();
    return n;
}

// The order matters: input is read first, then board changes are queued, then everything is
// flushed, so replies and news leave in the same pass. Connections are erased only in the last
// loop, which keeps the references used by the earlier steps valid.
void WebServer::poll()
{
    if (listener_ < 0)
        return;
    accept_new();
    for (size_t i = 0; i < connections_.size(); ++i)
        read_from(*connections_[i]);
    send_events();
    send_frames();
    const double wall = wall_seconds();
    for (auto it = connections_.begin(); it != connections_.end();) {
        Connection& c = **it;
        flush(c);
        // A connection ends when it has failed, when its last bytes are out, or when its time is
        // up. The test for a deadline above 0 spares open WebSockets, which have none.
        if (c.dead || (c.phase == Connection::Phase::Closing && c.out.empty()) ||
            (c.deadline > 0 && wall > c.deadline)) {
            if (driver_ == c.serial)
                set_driver(0);
            ::close(c.fd);
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace sim
