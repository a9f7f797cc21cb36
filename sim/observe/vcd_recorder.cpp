/*
 * Records line changes in time order although some are learnt late. sample() compares each probe
 * of the board with the one before, and frame() reconstructs a finished serial frame backwards
 * from its end; both put their changes in held_, sorted by time. write_until() moves the old
 * enough ones to the file, dropping those that change nothing. finish() drains the rest before
 * committing the file.
 */
#include "observe/vcd_recorder.h"

#include <cinttypes>

namespace sim {
namespace {

// VCD identifiers: printable characters from '!' on, one or more.
std::string vcd_id(size_t n)
{
    // There are 94 digits, written lowest first: 0 gives !, 93 gives ~, and 94 gives ! followed by
    // a double quote. The do loop gives 0 its one character.
    constexpr size_t BASE = '~' - '!' + 1;
    std::string id;
    do {
        id += static_cast<char>('!' + n % BASE);
        n /= BASE;
    } while (n > 0);
    return id;
}

} // namespace

std::unique_ptr<VcdRecorder> VcdRecorder::open(const std::string& path, Machine& machine,
                                               std::string& error)
{
    try {
        // The constructor is private, out of make_unique's reach.
        return std::unique_ptr<VcdRecorder>(
            new VcdRecorder(std::make_unique<OutputFile>(path), machine));
    } catch (const OutputError& e) {
        error = e.what();
        return nullptr;
    }
}

VcdRecorder::VcdRecorder(std::unique_ptr<OutputFile> file, Machine& machine)
    : file_(std::move(file)), out_(file_->stream()), machine_(machine)
{
    std::vector<std::string> names = Board::probe_names();
    // One index serves names, ids_ and written_, and its first part is also the index into a
    // probe; the UART lines must therefore come after the probed ones.
    txd_ = names.size();
    rxd_ = txd_ + 1;
    names.insert(names.end(), {"uart0_txd", "uart0_rxd"});
    std::fprintf(out_, "$version s3cev40-sim $end\n$timescale 10 ns $end\n"
                        "$scope module s3cev40 $end\n");
    for (size_t i = 0; i < names.size(); ++i) {
        ids_.push_back(vcd_id(i));
        std::fprintf(out_, "$var wire 1 %s %s $end\n", ids_[i].c_str(), names[i].c_str());
    }
    std::fprintf(out_, "$upscope $end\n$enddefinitions $end\n");

    machine_.board().probe(probed_);
    written_ = probed_;
    written_.insert(written_.end(), {1, 1}); // the lines idle high
    last_time_ = latest_ = machine_.now();
    std::fprintf(out_, "#%" PRIu64 "\n$dumpvars\n", vcd_time(last_time_));
    for (size_t i = 0; i < written_.size(); ++i)
        std::fprintf(out_, "%u%s\n", written_[i], ids_[i].c_str());
    std::fprintf(out_, "$end\n");

    machine_.on_activity = [this](Cycle when) { sample(when); };
    frames_ = machine_.board().on_uart0_frame.add(
        [this](bool sent, const SerialFrame& f) { frame(sent, f, machine_.scheduler().now()); });
}

VcdRecorder::~VcdRecorder()
{
    release();
}

void VcdRecorder::release()
{
    machine_.on_activity = nullptr;
    frames_.reset();
}

bool VcdRecorder::finish()
{
    if (finished_)
        return file_->commit();
    finished_ = true;
    release();
    // Never earlier than latest_, so a last difference cannot be put before changes already seen.
    // Writing until NEVER then empties held_, and a closing time mark keeps a quiet end of the
    // run.
    sample(std::max(latest_, machine_.now()));
    write_until(NEVER);
    if (vcd_time(latest_) > vcd_time(last_time_))
        std::fprintf(out_, "#%" PRIu64 "\n", vcd_time(latest_));
    return file_->commit();
}

void VcdRecorder::sample(Cycle when)
{
    machine_.board().probe(sampled_);
    for (size_t i = 0; i < sampled_.size(); ++i)
        if (sampled_[i] != probed_[i])
            change(when, i, sampled_[i]);
    probed_.swap(sampled_);
    latest_ = std::max(latest_, when);
    // Until more than HOLD has gone by, there is nothing old enough to write and the subtraction
    // would fall below zero.
    if (latest_ > HOLD)
        write_until(latest_ - HOLD);
}

// Works back from the frame's end, lowest data bit first. With 8 data bits, no parity, 1 stop bit
// and f.bit = 100, the frame has 10 bits: ending at 5000 it starts at 4000, its data bits begin at
// 4100 to 4800 and the stop bit at 4900.
void VcdRecorder::frame(bool sent, const SerialFrame& f, Cycle end)
{
    const size_t line = sent ? txd_ : rxd_;
    const unsigned bits = 1 + f.data_bits + (f.parity >= 0 ? 1 : 0) + f.stop_bits;
    // The first test keeps the subtraction from wrapping when the frame would have begun before
    // time 0.
    if (end < bits * f.bit || end - bits * f.bit < last_time_)
        return; // began before what is written already: slower than HOLD
    Cycle at = end - bits * f.bit;
    change(at, line, 0); // the start bit
    for (unsigned i = 0; i < f.data_bits; ++i)
        change(at += f.bit, line, (f.byte >> i) & 1);
    if (f.parity >= 0)
        change(at += f.bit, line, static_cast<uint8_t>(f.parity));
    change(at + f.bit, line, 1); // the stop bits, and the idle line after them
}

void VcdRecorder::change(Cycle when, size_t line, uint8_t value)
{
    held_.emplace(when, std::make_pair(line, value));
}

void VcdRecorder::write_until(Cycle when)
{
    auto it = held_.begin();
    for (; it != held_.end() && it->first <= when; ++it) {
        const auto [line, value] = it->second;
        // Compared with the file's value, not the last probe, so equal neighbouring bits of a
        // character produce no output.
        if (written_[line] == value)
            continue;
        written_[line] = value;
        // Changes falling in the same time unit share one time mark.
        if (vcd_time(it->first) != vcd_time(last_time_))
            std::fprintf(out_, "#%" PRIu64 "\n", vcd_time(it->first));
        last_time_ = it->first;
        std::fprintf(out_, "%u%s\n", value, ids_[line].c_str());
    }
    held_.erase(held_.begin(), it);
}

} // namespace sim
