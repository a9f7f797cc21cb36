/*
 * Cuts a request's head off the front of a connection's buffer once its blank line has arrived,
 * splits it into request line and headers, and builds whole responses as one string. The parser
 * stores header names in lower case and the lookups compare them exactly, so a caller must ask in
 * lower case too. Until the head is whole the buffer stays as it is, and the caller adds bytes and
 * calls again.
 */
#include "web/http.h"

#include <algorithm>
#include <cctype>

namespace sim {

namespace {

std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool token_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

} // namespace

const std::string* HttpRequest::header(std::string_view name) const
{
    const std::string* found = nullptr;
    for (const auto& [key, value] : headers)
        if (key == name)
            found = &value;
    return found;
}

bool HttpRequest::header_has(std::string_view name, std::string_view token) const
{
    const std::string wanted = lower(token);
    for (const auto& [key, value] : headers) {
        if (key != name)
            continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            // Without a comma substr() takes the whole rest and the loop ends below. In
            // "keep-alive, Upgrade" the comma at 10 gives "keep-alive", then " Upgrade", trimmed
            // before comparing.
            const size_t comma = rest.find(',');
            if (lower(trim(rest.substr(0, comma))) == wanted)
                return true;
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return false;
}

HeadResult read_request_head(std::string& in, HttpRequest& out, std::string& error)
{
    const size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos) {
        // With 8192 bytes and still no blank line the head could only end past the limit, so
        // waiting is pointless.
        if (in.size() < MAX_HTTP_HEAD)
            return HeadResult::More;
        error = "the request's head is over " + std::to_string(MAX_HTTP_HEAD) + " bytes";
        return HeadResult::Bad;
    }
    // One read can bring the blank line in together with too many bytes, so the size, blank line
    // included, is tested here too.
    if (end + 4 > MAX_HTTP_HEAD) {
        error = "the request's head is over " + std::to_string(MAX_HTTP_HEAD) + " bytes";
        return HeadResult::Bad;
    }
    // Keeps the last line's "\r\n", so that each find() below has an end to hit; bytes after the
    // head stay in the buffer.
    const std::string head = in.substr(0, end + 2);
    in.erase(0, end + 4);
    out = HttpRequest{};
    size_t pos = head.find("\r\n");
    const std::string_view line = std::string_view(head).substr(0, pos);
    // For "GET / HTTP/1.1" a is 3 and b is 5, so the target is 1 character long; further spaces
    // would fall into the target and are refused below.
    const size_t a = line.find(' '), b = line.rfind(' ');
    if (a == std::string_view::npos || b == a) {
        error = "a malformed request line";
        return HeadResult::Bad;
    }
    out.method = line.substr(0, a);
    out.target = line.substr(a + 1, b - a - 1);
    out.version = line.substr(b + 1);
    if (out.method.empty() || !std::all_of(out.method.begin(), out.method.end(), token_char) ||
        out.target.empty() || out.target.find(' ') != std::string::npos ||
        out.version.rfind("HTTP/1.", 0) != 0) {
        error = "a malformed request line";
        return HeadResult::Bad;
    }
    for (pos += 2; pos < head.size();) {
        const size_t next = head.find("\r\n", pos);
        const std::string_view field = std::string_view(head).substr(pos, next - pos);
        pos = next + 2;
        const size_t colon = field.find(':');
        // A space is no token character, so a folded line or a space before the colon is refused.
        if (colon == 0 || colon == std::string_view::npos ||
            !std::all_of(field.begin(), field.begin() + static_cast<long>(colon), token_char)) {
            error = "a malformed header line";
            return HeadResult::Bad;
        }
        out.headers.emplace_back(lower(field.substr(0, colon)),
                                 std::string(trim(field.substr(colon + 1))));
    }
    return HeadResult::Done;
}

std::string http_response(int status, std::string_view reason, std::string_view content_type,
                          std::string_view body, std::string_view extra_headers)
{
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    out += "Content-Type: " + std::string(content_type) + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
    out += "Connection: close\r\n";
    out += extra_headers;
    out += "\r\n";
    out += body;
    return out;
}

} // namespace sim
