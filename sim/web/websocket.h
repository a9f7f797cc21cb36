// The WebSocket framing of RFC 6455 as a server speaks it: the handshake's accept key, frames
// read from a peer's bytes as they arrive (masked, as a client must send them; fragments put
// back together), and frames written (unmasked). The reader keeps at most one message of at
// most the size it is given: a longer one is refused from its header, before its payload
// arrives, so a peer cannot make the server hold more.

#ifndef SIM_WEB_WEBSOCKET_H
#define SIM_WEB_WEBSOCKET_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

// The Sec-WebSocket-Accept value for a Sec-WebSocket-Key.
std::string websocket_accept(std::string_view key);
// SHA-1 of data (20 bytes) and base64, which the accept key is made of.
std::string sha1(std::string_view data);
std::string base64(std::string_view data);

enum class WsOpcode : uint8_t {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xa,
};

// Close codes the server gives.
constexpr uint16_t WS_GOING_AWAY = 1001;
constexpr uint16_t WS_PROTOCOL_ERROR = 1002;
constexpr uint16_t WS_INVALID_DATA = 1007;
constexpr uint16_t WS_POLICY = 1008;
constexpr uint16_t WS_TOO_BIG = 1009;

struct WsMessage {
    WsOpcode opcode = WsOpcode::Text; // Text, Binary, Close, Ping or Pong
    std::string payload;
};

class WsReader {
public:
    // max_text, max_binary: the longest text and binary messages taken (control frames are
    // at most 125 bytes by the protocol).
    WsReader(size_t max_text, size_t max_binary) : max_text_(max_text), max_binary_(max_binary) {}

    enum class Result { More, Message, Error };
    // Takes the next whole message out of `in` (the peer's bytes so far; what it uses is
    // erased). More: `in` holds no whole message yet. Error: the peer broke the protocol or
    // a limit; error_code() and error_reason() say how, for the close frame.
    Result next(std::string& in, WsMessage& out);
    uint16_t error_code() const { return error_code_; }
    const std::string& error_reason() const { return error_reason_; }

private:
    Result fail(uint16_t code, std::string reason);

    size_t max_text_, max_binary_;
    bool in_message_ = false; // a fragmented message is being put together
    WsOpcode message_opcode_ = WsOpcode::Text;
    std::string message_;
    uint16_t error_code_ = 0;
    std::string error_reason_;
};

// A whole unmasked frame.
std::string ws_frame(WsOpcode opcode, std::string_view payload);
// A close frame with its code and reason (cut to the 123 bytes a close frame has room for).
std::string ws_close_frame(uint16_t code, std::string_view reason);

// Whether bytes are well-formed UTF-8 (a text message must be).
bool valid_utf8(std::string_view bytes);

} // namespace sim

#endif
