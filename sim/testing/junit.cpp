/*
 * Writes a list of case results to a stream as one XML document. The results are first grouped by
 * file and added up, because an opening tag carries counts and times that must be known before its
 * children are written. Strings from the results go through the escaping functions on their way
 * out, while the markup around them is fixed.
 */
#include "testing/junit.h"

#include <cstdio>
#include <map>

#include "output/terminal_text.h"

namespace sim {

std::string xml_text(const std::string& bytes)
{
    std::string out;
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up are negative; the range tests below need the
        // unsigned value.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            if (u >= 0x80) {
                out += latin1_to_utf8(u);
            } else if (u < 0x20 && c != '\n' && c != '\t' && c != '\r') {
                // XML 1.0 forbids these bytes even as character references, so byte 0x07 becomes
                // the four plain characters \x07.
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", u);
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out;
}

namespace {

std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

// xml_text for an attribute's value, whose line ends a reader would turn into blanks.
std::string xml_attribute(const std::string& bytes)
{
    std::string out;
    // Escaping comes first: done after this step, it would turn the added &#10; into &amp;#10;.
    for (const char c : xml_text(bytes))
        out += c == '\n' ? "&#10;" : c == '\r' ? "&#13;" : c == '\t' ? "&#9;" : std::string(1, c);
    return out;
}

} // namespace

void write_junit(std::ostream& out, const std::vector<CaseResult>& results)
{
    // The files in the order their first case comes.
    std::vector<std::string> files;
    // Holds pointers into results, which must stay unchanged until the writing ends. The map sorts
    // by name, hence the separate list for order.
    std::map<std::string, std::vector<const CaseResult*>> by_file;
    for (const CaseResult& r : results) {
        // Must come before the [] below, which creates the entry.
        if (!by_file.count(r.file))
            files.push_back(r.file);
        by_file[r.file].push_back(&r);
    }
    size_t failures = 0;
    double time = 0;
    for (const CaseResult& r : results) {
        failures += !r.passed;
        time += r.wall_seconds;
    }
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<testsuites tests=\"" << results.size() << "\" failures=\"" << failures
        << "\" errors=\"0\" time=\"" << seconds(time) << "\">\n";
    for (const std::string& file : files) {
        const auto& cases = by_file[file];
        size_t file_failures = 0;
        double file_time = 0;
        for (const CaseResult* r : cases) {
            file_failures += !r->passed;
            file_time += r->wall_seconds;
        }
        out << "  <testsuite name=\"" << xml_text(file) << "\" tests=\"" << cases.size()
            << "\" failures=\"" << file_failures << "\" errors=\"0\" skipped=\"0\" time=\""
            << seconds(file_time) << "\">\n";
        for (const CaseResult* r : cases) {
            out << "    <testcase name=\"" << xml_text(r->name) << "\" classname=\""
                << xml_text(file) << "\" time=\"" << seconds(r->wall_seconds) << "\"";
            if (r->passed) {
                out << "/>\n";
                continue;
            }
            // The message appears twice: line ends become references in the attribute but stay as
            // they are in the element's body.
            out << ">\n      <failure message=\"" << xml_attribute(r->message) << "\">"
                << xml_text(r->message) << "</failure>\n    </testcase>\n";
        }
        out << "  </testsuite>\n";
    }
    out << "</testsuites>\n";
}

} // namespace sim
