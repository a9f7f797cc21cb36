// The board served to browsers and programs: the page (web/assets.h) over HTTP and the
// protocol of docs/protocol.md on a WebSocket at /ws. Any number of connections watch (up to
// MAX_CONNECTIONS): each gets the console's bytes, the LEDs, the seven segments, the screen's
// text, faults and the time as JSON events, and the LCD as binary frames of the rows that
// changed, at most once a display refresh. One of them drives: the first to ask, until it
// lets go or leaves; its commands are the control language's, run by the owner between its
// steps of the board (run_pending), one at a time.
//
// Nothing here waits on a peer or runs the board: poll() takes what arrived and sends what it
// can. A connection with more than FRAME_BACKLOG bytes unsent gets no LCD frame (it is sent
// the rows that differ from what it has once it catches up); one with more than MAX_QUEUED is
// dropped. A message that is not well-formed, too long or unknown closes that connection with
// the reason, and nothing else. The WebSocket takes only the page's own Origin, and on a
// loopback address only a Host that names this machine (against DNS rebinding); nothing a
// peer sends names a file: pictures and states come and go as messages.

#ifndef SIM_WEB_WEB_SERVER_H
#define SIM_WEB_WEB_SERVER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/controller.h"
#include "web/json.h"

namespace sim {

struct WebAddress {
    std::string host = "127.0.0.1"; // dotted IPv4
    uint16_t port = 0;              // 0: any free port
};

// "[ADDR:]PORT", ADDR dotted IPv4 or localhost; nothing, with error set, for anything else.
std::optional<WebAddress> parse_web_address(const std::string& text, std::string& error);

class WebServer {
public:
    static constexpr size_t MAX_CONNECTIONS = 16;
    static constexpr size_t MAX_TEXT_MESSAGE = 8192;
    static constexpr size_t MAX_UPLOAD = 16u << 20; // a state file
    static constexpr size_t MAX_QUEUED = 8u << 20;
    static constexpr size_t FRAME_BACKLOG = 64u << 10;
    static constexpr size_t MAX_PENDING = 64; // commands waiting for the board
    static constexpr size_t CONSOLE_HISTORY = 64u << 10; // what a new connection is sent
    static constexpr double FRAME_SECONDS = 1.0 / 60;
    static constexpr double TIME_SECONDS = 0.25;
    static constexpr double SCREEN_SECONDS = 0.125;
    static constexpr double SCREEN_SHARE = 0.05;
    // The longest a request's head may take to come, and a closing connection to take what
    // it was last sent.
    static constexpr double HTTP_SECONDS = 10;
    static constexpr double CLOSING_SECONDS = 5;

    explicit WebServer(Controller& control);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // "" or what went wrong.
    std::string listen(const WebAddress& address);
    uint16_t port() const { return port_; }
    std::string url() const;

    // The run's pacing, for the time events and the page's paced/unpaced switch.
    std::function<double()> speed;
    std::function<bool()> paced;
    std::function<void(bool)> set_paced;

    // A fault of the firmware, for the watchers (the console they get from the board itself).
    void fault(const std::string& report);

    // Accepts, reads, answers and sends, without waiting.
    void poll();
    // Runs the driver's commands that wait, in order; false after a quit. A command that
    // lets time pass runs the board through the controller's advance, which may poll() meanwhile
    // (commands that come then wait their turn).
    bool run_pending();

    size_t connections() const { return connections_.size(); }
    // The bytes waiting to be sent, to all connections.
    size_t queued_bytes() const;

private:
    struct Connection;
    struct Pending {
        uint64_t from = 0;  // the connection (0: the server's own releases)
        std::string id;     // as JSON, "" for none
        std::optional<Command> command;
        std::vector<uint8_t> state; // a load-state's file when no command
    };

    void serial_out(uint8_t byte);
    void accept_new();
    void read_from(Connection& c);
    void handle_http(Connection& c);
    void handle_message(Connection& c, const std::string& opcode_payload, bool binary);
    void handle_op(Connection& c, const Json& message);
    void send_text(Connection& c, const std::string& json);
    void send_binary(Connection& c, char kind, std::string_view bytes);
    void broadcast(const std::string& json);
    void close_with(Connection& c, uint16_t code, const std::string& reason);
    void answer(uint64_t to, const std::string& id, const char* op, bool ok,
                const std::string& output, const std::string& error = {});
    void set_driver(uint64_t serial);
    void release_held();
    void send_console();
    void send_events();
    void send_frames();
    std::string hello() const;
    std::string time_event() const;
    Connection* find(uint64_t serial);
    void flush(Connection& c);

    Controller& control_;
    Subscription serial_;
    int listener_ = -1;
    std::string host_;
    uint16_t port_ = 0;
    bool loopback_ = true;
    uint64_t next_serial_ = 1;
    std::vector<std::unique_ptr<Connection>> connections_;
    uint64_t driver_ = 0;
    std::deque<Pending> pending_;

    // What the watchers were last told.
    std::string console_;   // since the last poll
    std::string history_;   // the console's last CONSOLE_HISTORY bytes
    std::array<bool, 2> leds_{};
    uint8_t segments_ = 0xff;
    std::string screen_;    // the last screen event
    uint64_t screen_generation_ = 0; // the LCD's generation it was read from
    double next_frame_ = 0, next_time_ = 0, next_screen_ = 0;

    // What the driver holds down, let go when it goes; when its keys went down.
    bool touching_ = false;
    std::array<bool, 2> buttons_{};
    std::array<std::optional<Cycle>, 16> keys_down_{};
};

} // namespace sim

#endif
