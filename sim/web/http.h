// The little HTTP/1.1 the board's page is served with: a request's head read from a
// connection's bytes as they arrive (at most MAX_HEAD bytes), and whole responses, each on a
// connection of its own (Connection: close).

#ifndef SIM_WEB_HTTP_H
#define SIM_WEB_HTTP_H

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

struct HttpRequest {
    std::string method, target, version;
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case

    // The value of a header (its last line when repeated), or nullptr.
    const std::string* header(std::string_view lower_name) const;
    // Whether a comma-separated header holds token, in any case (Connection: keep-alive, Upgrade).
    bool header_has(std::string_view lower_name, std::string_view token) const;
};

constexpr size_t MAX_HTTP_HEAD = 8192;

enum class HeadResult { More, Done, Bad };
// Takes the head out of in once it is whole (through its blank line). Bad, with error set,
// for a head that is malformed or longer than MAX_HTTP_HEAD.
HeadResult read_request_head(std::string& in, HttpRequest& out, std::string& error);

// A whole response with a body; extra_headers are whole lines ending in "\r\n".
std::string http_response(int status, std::string_view reason, std::string_view content_type,
                          std::string_view body, std::string_view extra_headers = {});

} // namespace sim

#endif
